// The calls of sys.h on POSIX systems that read: names, descriptors,
// identity, memory; and the record of each name that is saved.
#include "unix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

namespace varnock {

using saving::idof;
using saving::statfd;

namespace saving {

namespace {
osname records[maxlanes];
} // namespace

osname *osrecord(size_t k)
{
	return &records[k];
}

bool identify(FILE *f, fileid &id)
{
	struct stat st;
	return statfd(fileno(f), st) == 0 && (id = idof(st), true);
}

} // namespace saving

void utf8console() {}

void *alloczeroed(size_t n)
{
	void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	return p == MAP_FAILED ? nullptr : p;
}

void freezeroed(void *p, size_t n)
{
	munmap(p, n);
}

namespace {

// A piece's size rounded up to whole pages of the system, so that each
// piece starts a page and can be unmapped alone.
size_t piecestride(size_t size)
{
	size_t pagesize = size_t(sysconf(_SC_PAGESIZE));
	return (size + pagesize - 1) / pagesize * pagesize;
}

} // namespace

// One mapping for all: a mapping each cost more than the threads that
// take the pieces gain, and each piece can still be unmapped alone.
bool allocpieces(void **pieces, size_t n, size_t size)
{
	size_t stride = piecestride(size);
	if (n && stride > SIZE_MAX / n)
		return false;
	auto *base = static_cast<unsigned char *>(alloczeroed(n * stride));
	for (size_t i = 0; base && i < n; i++)
		pieces[i] = base + i * stride;
	return base != nullptr;
}

void freepieces(void *const *pieces, size_t n, size_t size)
{
	size_t stride = piecestride(size);
	for (size_t i = 0, run; i < n; i += run) {
		auto *from = static_cast<unsigned char *>(pieces[i]);
		for (run = 1; i + run < n && pieces[i + run] == from + run * stride; run++) {
		}
		munmap(from, run * stride);
	}
}

bool holdable(const char *)
{
	return true;
}

FILE *openinput(const char *name)
{
	FILE *f = fopen(name, "rb");
	// Standard input named again, as /dev/stdin or by its own name, opens
	// the file anew from its start: the typed names before the HEX text
	// are not read again as records.
	struct stat a, s;
	if (f && statfd(fileno(f), a) == 0 && statfd(0, s) == 0 && S_ISREG(a.st_mode) && idof(a) == idof(s)) {
		// Where stdio has it, a character read past the names and put
		// back being the file's.  Typed names stand well within a long;
		// the stream is unread, and its descriptor is moved at once.
		off_t at = ftello(stdin);
		if (at > 0 && (at > LONG_MAX || fseek(f, long(at), SEEK_SET) != 0)) {
			if (at > LONG_MAX)
				errno = EOVERFLOW;
			int err = errno;
			fclose(f);
			errno = err;
			return nullptr;
		}
	}
	return f;
}

long readstart(const char *name, void *buf, size_t n)
{
	int fd = openat(AT_FDCWD, name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t k;
	while ((k = read(fd, buf, n)) < 0 && errno == EINTR)
		;
	int err = errno;
	close(fd);
	errno = err;
	return long(k);
}

bool nameisregularfile(const char *name)
{
	struct stat st;
	return fstatat(AT_FDCWD, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

long readsome(FILE *f, void *buf, size_t n)
{
	ssize_t k;
	while ((k = read(fileno(f), buf, n)) < 0 && errno == EINTR)
		;
	return long(k);
}

bool isregularfile(FILE *f)
{
	struct stat st;
	return statfd(fileno(f), st) == 0 && S_ISREG(st.st_mode);
}

bool wholefile(FILE *f, uint64_t &size)
{
	struct stat st;
	// Where the stream stands: its descriptor's place where nothing was
	// read through it, as the one thread reads it.
	if (statfd(fileno(f), st) != 0 || !S_ISREG(st.st_mode) || ftello(f) != 0)
		return false;
	size = uint64_t(st.st_size);
	return true;
}

long readat(FILE *f, void *buf, size_t n, uint64_t at)
{
	ssize_t k;
	while ((k = pread(fileno(f), buf, n, off_t(at))) < 0 && errno == EINTR)
		;
	return long(k);
}

unsigned processors()
{
#ifdef __linux__
	// Those it may run on, where it is pinned to a few.
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof set, &set) == 0) {
		// Counted here: CPU_COUNT() is a call into the C library, and a
		// popcount one into the compiler's, where the target has none.
		uint64_t w[sizeof set / 8];
		memcpy(w, &set, sizeof w);
		unsigned n = 0;
		for (uint64_t x : w) {
			x -= x >> 1 & 0x5555555555555555u;
			x = (x & 0x3333333333333333u) + (x >> 2 & 0x3333333333333333u);
			n += unsigned(((x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu) * 0x0101010101010101u >> 56);
		}
		return n > 1 ? n : 1;
	}
#endif
	long n = sysconf(_SC_NPROCESSORS_ONLN);
	return n > 1 ? unsigned(n) : 1;
}

namespace {

struct job {
	void (*f)(void *, unsigned);
	void *ctx;
	unsigned k;
};

void *startjob(void *p)
{
	const job *j = static_cast<const job *>(p);
	j->f(j->ctx, j->k);
	return nullptr;
}

} // namespace

void onthreads(unsigned n, void (*f)(void *ctx, unsigned k), void *ctx)
{
	constexpr unsigned most = 64;
	// Every stack in one mapping made before the first thread starts,
	// each below a page left unmapped: a mapping of its own for each, as
	// the C library makes it, held each start up while the threads
	// already started were reading.
	constexpr size_t stack = size_t(1) << 20;
	pthread_t th[most];
	job jobs[most];
	bool started[most] = {};
	n = n < most ? n : most;
	size_t guard = size_t(sysconf(_SC_PAGESIZE)), stride = stack + guard, room = n > 1 ? (n - 1) * stride : 0;
	void *map = room ? mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) : nullptr;
	auto *base = map == MAP_FAILED ? nullptr : static_cast<unsigned char *>(map);
	pthread_attr_t attr;
	bool own = base && pthread_attr_init(&attr) == 0;
	bool usable[most] = {};
	for (unsigned k = 1; own && k < n; k++)
		usable[k] = mprotect(base + (k - 1) * stride + guard, stack, PROT_READ | PROT_WRITE) == 0;
	for (unsigned k = 1; k < n; k++) {
		bool mine = usable[k] && pthread_attr_setstack(&attr, base + (k - 1) * stride + guard, stack) == 0;
		jobs[k] = {f, ctx, k};
		if (!(started[k] = pthread_create(&th[k], mine ? &attr : nullptr, startjob, &jobs[k]) == 0))
			f(ctx, k);
	}
	f(ctx, 0);
	for (unsigned k = 1; k < n; k++)
		if (started[k])
			pthread_join(th[k], nullptr);
	if (own)
		pthread_attr_destroy(&attr);
	if (base)
		munmap(base, room);
}

bool isterminal(FILE *f)
{
	return isatty(fileno(f)) == 1;
}

bool hassuffix(const char *name, const char *suffix)
{
	size_t n = strlen(name), k = strlen(suffix);
	return n >= k && strcmp(name + n - k, suffix) == 0;
}

FILE *openstdin()
{
	return stdin;
}

bool samefile(FILE *f, const char *name)
{
	struct stat si, so;
	return statfd(fileno(f), si) == 0 && fstatat(AT_FDCWD, name, &so, 0) == 0 && idof(si) == idof(so);
}

bool isstdout(const char *name)
{
	struct stat o, n;
	return statfd(1, o) == 0 && !S_ISREG(o.st_mode) && fstatat(AT_FDCWD, name, &n, 0) == 0 && idof(o) == idof(n);
}

bool isdevicename(const char *name)
{
	struct stat st;
	return fstatat(AT_FDCWD, name, &st, 0) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

} // namespace varnock
