// Preloaded into the programs by cli_test: close() of a descriptor whose
// file name holds FAILCLOSE_MARK fails with EIO, as on a file system that
// reports a lost write only then; or, with SWAP_FROM and SWAP_TO set, it
// succeeds but first makes SWAP_TO another name of SWAP_FROM.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int close(int fd)
{
	using closefn = int (*)(int);
	static closefn real = reinterpret_cast<closefn>(dlsym(RTLD_NEXT, "close"));
	char link[64], path[4096];
	snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, path, sizeof path - 1);
	const char *mark = getenv("FAILCLOSE_MARK");
	if (n > 0)
		path[n] = '\0';
	if (n <= 0 || !mark || !strstr(path, mark))
		return real(fd);
	const char *from = getenv("SWAP_FROM"), *to = getenv("SWAP_TO");
	if (from && to) {
		char tmp[4096];
		snprintf(tmp, sizeof tmp, "%s.swap", to);
		if (::link(from, tmp) != 0 || rename(tmp, to) != 0)
			abort();
		return real(fd);
	}
	real(fd);
	errno = EIO;
	return -1;
}
