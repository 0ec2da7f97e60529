// The calls of sys.h on POSIX systems: descriptors, stat() for identity,
// and a file replaced by a rename in its folder.
#include "out.h"
#include "sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool same(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The inputs, which are never written: what each of them is.
struct inputs {
	struct stat st[maxin];
	size_t n;
};

bool isin(const inputs *in, const struct stat &st)
{
	for (size_t i = 0; in && i < in->n; i++)
		if (same(in->st[i], st))
			return true;
	return false;
}

} // namespace

void utf8console() {}

void *zeroed(size_t n)
{
	void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	return p == MAP_FAILED ? nullptr : p;
}

void unzeroed(void *p, size_t n)
{
	munmap(p, n);
}

FILE *openin(const char *name)
{
	FILE *f = fopen(name, "rb");
	// Standard input named again, as /dev/stdin or by its own name, opens
	// the file anew from its start: the typed names before the HEX text
	// are not read again as records.
	struct stat a, s;
	if (f && fstat(fileno(f), &a) == 0 && fstat(0, &s) == 0 && S_ISREG(a.st_mode) && same(a, s)) {
		// Where stdio has it, a character read past the names and put
		// back being the file's.
		off_t at = ftello(stdin);
		if (at > 0 && lseek(fileno(f), at, SEEK_SET) != at) {
			int err = errno;
			fclose(f);
			errno = err;
			return nullptr;
		}
	}
	return f;
}

bool isfile(const char *name)
{
	struct stat st;
	return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

long rdsome(FILE *f, void *buf, size_t n)
{
	ssize_t k;
	while ((k = read(fileno(f), buf, n)) < 0 && errno == EINTR)
		;
	return long(k);
}

bool isregular(FILE *f)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

bool isterminal(FILE *f)
{
	return isatty(fileno(f)) == 1;
}

FILE *openstdin()
{
	return stdin;
}

bool samefile(FILE *f, const char *name)
{
	struct stat si, so;
	return fstat(fileno(f), &si) == 0 && stat(name, &so) == 0 && same(si, so);
}

bool isstdout(const char *name)
{
	struct stat o, n;
	return fstat(1, &o) == 0 && !S_ISREG(o.st_mode) && stat(name, &n) == 0 && same(o, n);
}

namespace {

// Bytes [from, to) of the image, b up to len and fill past it: at their
// own offsets in a regular file (at), one after the other to a device or
// a pipe.
int put(int fd, const content &ct, uint64_t from, uint64_t to,
	bool at)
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
void hold(sigset_t *was, bool stop = true)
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
int tmpdir = -1;
char tmpname[namemax + 16];

void removetmp(int sig)
{
	int err = errno;
	if (tmpname[0])
		unlinkat(tmpdir, tmpname, 0);
	errno = err;
	raise(sig); // the handler was reset: this one ends us
}

// The handlers set for the signals not ignored, the old ones kept in was.
void catchstops(struct sigaction *was)
{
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
int inplace(int dir, const char *name, const content &ct,
	    const inputs *in, bool reg)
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
constexpr int dirflags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int dirflags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int dirflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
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

// A new file beside path, renamed over it once it is whole.  old: what
// stands there now, or null.
int replace(const char *path, const struct stat *old, const content &ct, const inputs *in)
{
	// The folder is opened once, and every later step names the file in
	// it: nothing is looked up from the top again.
	char folder[namemax];
	const char *slash = strrchr(path, '/');
	const char *base = slash ? slash + 1 : path;
	if (*base == '\0')
		return EISDIR;
	size_t dn = slash == path ? 1 : slash ? size_t(slash - path) : 0;
	if (dn == 0)
		strcpy(folder, ".");
	else if (dn < sizeof folder) {
		memcpy(folder, path, dn);
		folder[dn] = '\0';
	} else {
		return ENAMETOOLONG;
	}
	int dir = open(folder, dirflags);
	if (dir < 0)
		return errno;

	mode_t mode;
	if (old) {
		mode = old->st_mode & 07777;
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}

	// While the temporary file is filled a signal removes it and ends us;
	// from the last write to the rename it waits.
	sigset_t was, during;
	struct sigaction acts[sizeof stops / sizeof *stops];
	char *tmp = tmpname;
	tmp[0] = '\0';
	tmpdir = dir;
	hold(&was, false);
	catchstops(acts);
	int fd = maketemp(dir, base, tmp, sizeof tmpname);
	int err = fd < 0 ? errno : 0;
	// A folder that takes no new file, or a sticky one that refuses the
	// rename over another owner's file: the old one is written over.  No
	// room, no inode, no quota, a read-only file system: an error, and
	// never a reason to write over the old image.
	bool over = err == EACCES || err == EPERM;
	if (fd >= 0) {
		err = put(fd, ct, 0, ct.size, false);
		// Owner and group only where we may set them; then the mode,
		// which a change of owner can clear bits of.
		if (!err && old && fchown(fd, old->st_uid, old->st_gid) != 0) {
		}
		if (!err && fchmod(fd, mode) != 0)
			err = errno;
		// On the disk before its name is: a power loss after the rename
		// must not leave the name holding an empty or partial file.
		if (!err && fsync(fd) != 0)
			err = errno;
		if (close(fd) != 0 && !err)
			err = errno;
		hold(&during);
		// The name may have been made another name of the input meanwhile.
		struct stat now;
		if (!err && fstatat(dir, base, &now, AT_SYMLINK_NOFOLLOW) == 0 && isin(in, now))
			err = sameinput;
		if (!err && renameat(dir, tmp, dir, base) != 0) {
			err = errno;
			over = err == EPERM || err == EACCES;
		}
		// The rename itself, where the folder can be synced; where it
		// cannot, the image is in place all the same.
		int d = err ? -1 : openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (d >= 0) {
			fsync(d);
			close(d);
		}
		if (err)
			unlinkat(dir, tmp, 0);
	}
	tmp[0] = '\0';
	uncatch(acts);
	release(&was);
	if (over)
		err = inplace(dir, base, ct, in, true);
	close(dir);
	return err;
}

} // namespace

int save(const char *name, const content &ct, FILE *const *in, size_t nin)
{
	static inputs is;
	is.n = 0;
	for (size_t i = 0; i < nin && i < maxin; i++)
		if (fstat(fileno(in[i]), &is.st[is.n]) == 0)
			is.n++;
	const inputs *inp = &is;
	char real[namemax];
	const char *path = name;
	struct stat st;
	bool old = lstat(name, &st) == 0;
	if (!old && errno != ENOENT)
		return errno;
	if (old && S_ISLNK(st.st_mode)) {
		// Written through, by replacing the file it leads to: the link
		// stays as it is.
		if (!realpath(name, real)) {
			if (errno != ENOENT)
				return errno;
			// It leads to no file yet: one is made there.
			return inplace(AT_FDCWD, name, ct, inp, true);
		}
		path = real;
		if (lstat(path, &st) != 0)
			return errno;
	}
	if (old && S_ISDIR(st.st_mode))
		return EISDIR;
	if (old && !S_ISREG(st.st_mode))
		return inplace(AT_FDCWD, path, ct, inp, false);
	if (old && st.st_nlink != 1)
		return inplace(AT_FDCWD, path, ct, inp, true);
	if (old) {
		// A file we may not write is not ours to replace either.
		int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
		if (fd < 0)
			return errno;
		close(fd);
	}
	return replace(path, old ? &st : nullptr, ct, inp);
}

int emit(const content &ct)
{
	return put(1, ct, 0, ct.size, false);
}
