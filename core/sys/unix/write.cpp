// The writing of a file on POSIX systems: in order or at its offsets, in
// place with the old content safe, the signals held or caught, and the
// temporary name.
#include "unix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace unixsys {


int put(int fd, const content &ct, uint64_t from, uint64_t to, bool at)
{
	auto out = [fd, at](const unsigned char *p, uint64_t n, uint64_t from) -> long {
		ssize_t k;
		do
			k = at ? pwrite(fd, p, size_t(n), off_t(from)) : write(fd, p, size_t(n));
		while (k < 0 && errno == EINTR);
		return k < 0 ? -long(errno) : long(k);
	};
	return sysout::put(out, ct, from, to);
}

// The signals that stop us, held off while a regular file is written, so
// that one comes after the write and not inside it, and no temporary file
// outlives us.  Never around a device or pipe: Ctrl-C must still end a
// write that waits for a reader.
constexpr int stops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// stop: the signals that end us too, not only SIGXFSZ.
void hold(sigset_t *was, bool stop)
{
	sigset_t s;
	sigemptyset(&s);
	for (int sig : stops)
		if (stop)
			sigaddset(&s, sig);
	sigaddset(&s, SIGXFSZ);
	sigprocmask(SIG_BLOCK, &s, was);
}

// A temporary file being filled is removed by a signal that ends us: a
// 4 GiB image takes seconds, and Ctrl-C must be answered.  Its folder and
// name, for the handler.
tempfile tmps[maxout];

void removetmp(int sig)
{
	int err = errno;
	for (auto &t : tmps)
		if (t.name[0])
			unlinkat(t.dir, t.name, 0);
	errno = err;
	raise(sig); // the handler was reset: this one ends us
}

// The handlers set for the signals not ignored, the old ones kept in was.
void catchstops(struct sigaction *was)
{
	static_assert(sizeof stops / sizeof *stops == nstops);
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = removetmp;
	sigemptyset(&sa.sa_mask);
	for (int sig : stops)
		sigaddset(&sa.sa_mask, sig);
	sa.sa_flags = SA_RESETHAND | SA_NODEFER;
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		if (sigaction(stops[i], nullptr, &was[i]) == 0 && was[i].sa_handler != SIG_IGN)
			sigaction(stops[i], &sa, nullptr);
}

void uncatch(const struct sigaction *was)
{
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		sigaction(stops[i], &was[i], nullptr);
}

void release(const sigset_t *was)
{
	// A write past the file size limit failed with EFBIG, which is
	// reported; the signal it raised would only end us before that.
	// Ignoring a pending signal discards it.
	sigset_t p;
	if (sigpending(&p) == 0 && sigismember(&p, SIGXFSZ) == 1 && !sigismember(was, SIGXFSZ)) {
		struct sigaction ign, dfl;
		memset(&ign, 0, sizeof ign);
		ign.sa_handler = SIG_IGN;
		sigemptyset(&ign.sa_mask);
		if (sigaction(SIGXFSZ, &ign, &dfl) == 0)
			sigaction(SIGXFSZ, &dfl, nullptr);
	}
	sigprocmask(SIG_SETMASK, was, nullptr);
}

// A regular file overwritten through fd, old bytes long: the room first,
// then the part past the old end, and only then the old bytes, so that a
// full disk, a quota or a size limit leaves the file as it was.
int overwrite(int fd, const content &ct, uint64_t old)
{
	int err = 0;
#if defined(__linux__) || defined(__FreeBSD__)
	// EINVAL and EOPNOTSUPP: the file system cannot, and the writes
	// below find out the hard way.  A signal's handler may cut it.
	while (ct.size > old && (err = posix_fallocate(fd, 0, off_t(ct.size))) == EINTR)
		;
	if (ct.size > old && err != 0 && err != EINVAL && err != EOPNOTSUPP) {
		if (ftruncate(fd, off_t(old)) != 0) {
			// Whatever it kept of the room is past the old bytes.
		}
		return err;
	}
#endif
	if (ct.size > old && (err = put(fd, ct, old, ct.size, true)) != 0) {
		if (ftruncate(fd, off_t(old)) != 0) {
			// The old bytes are whole all the same; the write's error is the one to tell.
		}
		return err;
	}
	if ((err = put(fd, ct, 0, old, true)) != 0)
		return err;
	if (old > ct.size && ftruncate(fd, off_t(ct.size)) != 0)
		return errno;
	return 0;
}

// Through the name as it stands in folder dir: a file every hard link
// sees, a device or a pipe, or a file in a folder that takes no new one.
// reg: a regular file is expected, and the signals are held.
int inplace(int dir, const char *name, const content &ct, const inputs *in, bool reg)
{
	sigset_t was;
	if (reg)
		hold(&was);
	// O_CREAT only where there is no file: a sticky folder may refuse it
	// on another user's file that we may write all the same.
	int fd = openat(dir, name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
	if (fd < 0 && errno == ENOENT)
		fd = openat(dir, name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
	int err = fd < 0 ? errno : 0;
	struct stat st;
	if (!err && fstat(fd, &st) != 0)
		err = errno;
	if (!err && isin(in, st))
		err = sameinput;
	if (!err)
		err = S_ISREG(st.st_mode) ? overwrite(fd, ct, uint64_t(st.st_size))
					  : put(fd, ct, 0, ct.size, false);
	// On the disk before the image is said to be written.
	if (!err && S_ISREG(st.st_mode) && fsync(fd) != 0)
		err = errno;
	if (fd >= 0 && close(fd) != 0 && !err)
		err = errno;
	if (reg)
		release(&was);
	return err;
}

// A name for the temporary file, different each time.
unsigned long tag()
{
	static unsigned long long x;
	if (x == 0) {
		struct timespec t;
		clock_gettime(CLOCK_REALTIME, &t);
		x = uint64_t(getpid()) << 32 ^ uint64_t(t.tv_nsec) ^ uint64_t(t.tv_sec);
	}
	x = x * 6364136223846793005u + 1442695040888963407u;
	return (unsigned long)(x >> 40);
}

#ifdef O_PATH
extern const int dirflags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
extern const int dirflags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
extern const int dirflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A new file of ours in the folder dir, as .NAME.XXXXXX, or a short name
// where the folder takes no name that long; its name in tmp.  -1 (errno)
// where none can be made.
int maketemp(int dir, const char *base, char *tmp, size_t n)
{
	long most = fpathconf(dir, _PC_NAME_MAX);
	bool shortname = most > 0 && strlen(base) + 8 > size_t(most);
	int fd = -1;
	for (int k = 0; fd < 0 && k < 100; k++) {
		if (shortname)
			snprintf(tmp, n, ".varnock%06lX", tag() & 0xFFFFFF);
		else
			snprintf(tmp, n, ".%s.%06lX", base, tag() & 0xFFFFFF);
		fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
		if (fd < 0 && errno == ENAMETOOLONG && !shortname)
			shortname = true;
		else if (fd < 0 && errno != EEXIST)
			break;
	}
	return fd;
}

} // namespace unixsys

using namespace unixsys;

int emit(const content &ct)
{
	return put(1, ct, 0, ct.size, false);
}
