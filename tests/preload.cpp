// Preloaded into the programs by cli_test, to make the system misbehave
// for the files whose names hold a mark, and for no other:
// - close() with FAILCLOSE_MARK fails with EIO, as on a file system that
//   reports a lost write only then; or, with SWAP_FROM and SWAP_TO set, it
//   succeeds but first makes SWAP_TO another name of SWAP_FROM;
// - read() with FAILREAD_MARK fails with EIO past the file's first byte;
// - fsync() and fdatasync() with FAILSYNC_MARK fail with EIO, as where a
//   write back to the disk is lost;
// - write() and pwrite() with WRITE_MARK: with WRITE_EINTR, the first one
//   is cut by a signal before it writes anything (EINTR); with
//   WRITE_SIGNAL=N, the first one writes half its bytes and raises N;
// - posix_fallocate() with FALLOCATE=unsupported fails as on a file
//   system that cannot (EOPNOTSUPP), with FALLOCATE=eintr is cut once;
// - renameat() with RENAME_SIGNAL=N raises N right after the first rename;
//   with RENAME_REFUSE=EPERM or EACCES it renames nothing and fails so, as
//   a sticky folder refuses a rename over another user's file;
// - fsync() with SYNC_LOG=FILE adds "file" or "folder" to FILE, a line for
//   each call, as what it syncs is;
// - openat() that makes a file whose name holds TEMP_TAKEN_MARK finds, the
//   first time, a symbolic link to TEMP_TAKEN under that name, as another
//   user could plant one there; the link goes again once the call fails.
// Both names of each call hooked, whatever the build's file offset bits
// make the programs call.
#undef _FILE_OFFSET_BITS
// The fortified headers define read() inline themselves, which clang takes
// for a second definition of ours.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether fd's file name holds the mark named by the variable env.
bool marked(int fd, const char *env)
{
	const char *mark = getenv(env);
	if (!mark)
		return false;
	char link[64], path[4096];
	snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, path, sizeof path - 1);
	if (n <= 0)
		return false;
	path[n] = '\0';
	return strstr(path, mark) != nullptr;
}

template <class F> F real(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool firstwrite = true;

// What the first marked write does instead; -2: nothing, write on.
ssize_t cut(int fd, size_t &n)
{
	if (!firstwrite || !marked(fd, "WRITE_MARK"))
		return -2;
	firstwrite = false;
	if (getenv("WRITE_EINTR")) {
		errno = EINTR;
		return -1;
	}
	if (const char *sig = getenv("WRITE_SIGNAL")) {
		n = n > 1 ? n / 2 : n;
		raise(atoi(sig));
	}
	return -2;
}

} // namespace

extern "C" int close(int fd)
{
	static auto next = real<int (*)(int)>("close");
	if (!marked(fd, "FAILCLOSE_MARK"))
		return next(fd);
	const char *from = getenv("SWAP_FROM"), *to = getenv("SWAP_TO");
	struct stat a, b;
	if (from && to && stat(from, &a) == 0 && stat(to, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
		return next(fd); // made so before
	if (from && to) {
		char tmp[4096];
		snprintf(tmp, sizeof tmp, "%s.swap", to);
		if (::link(from, tmp) != 0 || rename(tmp, to) != 0)
			abort();
		return next(fd);
	}
	next(fd);
	errno = EIO;
	return -1;
}

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
	static auto next = real<ssize_t (*)(int, void *, size_t)>("read");
	if (marked(fd, "FAILREAD_MARK") && lseek(fd, 0, SEEK_CUR) > 0) {
		errno = EIO;
		return -1;
	}
	return next(fd, buf, n);
}

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
	static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
	ssize_t k = cut(fd, n);
	return k == -2 ? next(fd, buf, n) : k;
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t at)
{
	static auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
	ssize_t k = cut(fd, n);
	return k == -2 ? next(fd, buf, n, at) : k;
}

extern "C" ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at)
{
	static auto next = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
	ssize_t k = cut(fd, n);
	return k == -2 ? next(fd, buf, n, at) : k;
}

extern "C" int fsync(int fd)
{
	static auto next = real<int (*)(int)>("fsync");
	struct stat st;
	if (const char *log = getenv("SYNC_LOG"); log && fstat(fd, &st) == 0) {
		FILE *f = fopen(log, "a");
		if (!f || fputs(S_ISDIR(st.st_mode) ? "folder\n" : "file\n", f) < 0 || fclose(f) != 0)
			abort();
	}
	if (!marked(fd, "FAILSYNC_MARK"))
		return next(fd);
	errno = EIO;
	return -1;
}

extern "C" int fdatasync(int fd)
{
	static auto next = real<int (*)(int)>("fdatasync");
	if (!marked(fd, "FAILSYNC_MARK"))
		return next(fd);
	errno = EIO;
	return -1;
}

namespace {

template <class T> int alloc(int fd, T at, T n, const char *name)
{
	static bool first = true;
	const char *how = getenv("FALLOCATE");
	if (how && !strcmp(how, "unsupported"))
		return EOPNOTSUPP;
	if (how && !strcmp(how, "eintr") && first) {
		first = false;
		return EINTR;
	}
	return real<int (*)(int, T, T)>(name)(fd, at, n);
}

} // namespace

extern "C" int posix_fallocate(int fd, off_t at, off_t n)
{
	return alloc(fd, at, n, "posix_fallocate");
}

extern "C" int posix_fallocate64(int fd, off64_t at, off64_t n)
{
	return alloc(fd, at, n, "posix_fallocate64");
}

extern "C" int renameat(int fromdir, const char *from, int todir, const char *to)
{
	static auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
	static bool first = true;
	if (const char *how = getenv("RENAME_REFUSE")) {
		errno = !strcmp(how, "EACCES") ? EACCES : EPERM;
		return -1;
	}
	int r = next(fromdir, from, todir, to);
	if (const char *sig = getenv("RENAME_SIGNAL"); sig && r == 0 && first) {
		first = false;
		raise(atoi(sig));
	}
	return r;
}

namespace {

template <class F> int opened(const char *name, int dir, const char *path, int flags, mode_t mode)
{
	static bool first = true;
	const char *victim = getenv("TEMP_TAKEN");
	const char *mark = getenv("TEMP_TAKEN_MARK");
	bool plant = victim && mark && first && (flags & O_CREAT) && strstr(path, mark);
	if (plant) {
		first = false;
		if (symlinkat(victim, dir, path) != 0)
			abort();
	}
	int fd = real<F>(name)(dir, path, flags, mode);
	if (plant && fd < 0)
		unlinkat(dir, path, 0);
	return fd;
}

} // namespace

extern "C" int openat(int dir, const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
	va_end(ap);
	return opened<int (*)(int, const char *, int, ...)>("openat", dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
	va_end(ap);
	return opened<int (*)(int, const char *, int, ...)>("openat64", dir, path, flags, mode);
}
