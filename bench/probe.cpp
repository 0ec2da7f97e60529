// The reading a converter on threads cannot do without, as a floor to
// time it against: IN cut into THREADS equal stretches (8), each read on
// a thread of its own with pread in 256 KiB blocks, and nothing done
// with the bytes.
//   probe IN [THREADS]
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

constexpr size_t block = size_t(1) << 18;
constexpr unsigned most = 64;

struct stretch {
	int fd;
	off_t from, to;
	bool ok;
};

void *readstretch(void *p)
{
	auto *s = static_cast<stretch *>(p);
	auto *buf = static_cast<unsigned char *>(malloc(block));
	s->ok = buf != nullptr;
	for (off_t at = s->from; s->ok && at < s->to;) {
		size_t n = s->to - at < off_t(block) ? size_t(s->to - at) : block;
		ssize_t k = pread(s->fd, buf, n, at);
		s->ok = k > 0;
		at += k;
	}
	free(buf);
	return nullptr;
}

} // namespace

} // namespace varnock

int main(int argc, char *argv[])
{
	using namespace varnock;
	if (argc < 2 || argc > 3)
		return 2;
	unsigned n = argc == 3 ? unsigned(atoi(argv[2])) : 8;
	int fd = open(argv[1], O_RDONLY);
	struct stat st;
	if (n < 1 || n > most || fd < 0 || fstat(fd, &st) != 0)
		return 1;
	stretch s[most];
	pthread_t th[most];
	for (unsigned k = 0; k < n; k++)
		s[k] = {fd, st.st_size / n * k, k + 1 < n ? st.st_size / n * (k + 1) : st.st_size, false};
	for (unsigned k = 1; k < n; k++)
		if (pthread_create(&th[k], nullptr, readstretch, &s[k]) != 0)
			return 1;
	readstretch(&s[0]);
	bool ok = s[0].ok;
	for (unsigned k = 1; k < n; k++)
		ok = pthread_join(th[k], nullptr) == 0 && s[k].ok && ok;
	return close(fd) == 0 && ok ? 0 : 1;
}
