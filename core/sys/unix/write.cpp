// The writing of a file on POSIX systems: the temporary file made and
// filled, a file written in place with the old content safe, standard
// output, and the signals that end us caught or held meanwhile.
#include "unix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace varnock::saving {

int writeout(int fd, const bytesource &b, uint64_t from, uint64_t to, bool at, bool holes)
{
	auto out = [fd, at](const unsigned char *p, uint64_t n, uint64_t from) -> long {
		ssize_t k;
		do
			k = at ? pwrite(fd, p, size_t(n), off_t(from)) : write(fd, p, size_t(n));
		while (k < 0 && errno == EINTR);
		return k < 0 ? -long(errno) : long(k);
	};
	uint64_t end = from;
	int err = writepieces(out, b, from, to, holes, &end);
	to = to < b.size ? to : b.size;
	// A hole at the end: the length, which no write set.
	if (!err && holes && end < to && ftruncate(fd, off_t(to)) != 0)
		err = errno;
	return err;
}

namespace {

// The signals that end us: while a temporary file is filled one removes
// it and ends us, as a 4 GiB image takes seconds and Ctrl-C must be
// answered; from the first write over an old file to the last rename it
// waits.  SIGXFSZ is held all along: a write past the file size limit
// fails with EFBIG, which is told.
constexpr int stops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction caughtwas[sizeof stops / sizeof *stops];
sigset_t maskwas;
bool caught;

void removetemps(int sig)
{
	int err = errno;
	for (size_t i = 0; i < maxlanes; i++)
		if (osrecord(i)->temp[0])
			unlinkat(osrecord(i)->dir, osrecord(i)->temp, 0);
	errno = err;
	raise(sig); // the handler was reset: this one ends us
}

} // namespace

void catchstops(outname *, size_t)
{
	sigset_t xfsz;
	sigemptyset(&xfsz);
	sigaddset(&xfsz, SIGXFSZ);
	sigprocmask(SIG_BLOCK, &xfsz, &maskwas);
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = removetemps;
	sigemptyset(&sa.sa_mask);
	for (int sig : stops)
		sigaddset(&sa.sa_mask, sig);
	sa.sa_flags = SA_RESETHAND | SA_NODEFER;
	// One the caller ignores, as nohup ignores SIGHUP, stays ignored.
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		if (sigaction(stops[i], nullptr, &caughtwas[i]) == 0 && caughtwas[i].sa_handler != SIG_IGN)
			sigaction(stops[i], &sa, nullptr);
	caught = true;
}

void holdstops()
{
	sigset_t s;
	sigemptyset(&s);
	for (int sig : stops)
		sigaddset(&s, sig);
	sigprocmask(SIG_BLOCK, &s, nullptr);
}

void releasestops()
{
	if (!caught)
		return;
	caught = false;
	// The handlers as they were first, so that a signal that waited ends
	// us as it would have, with no temporary file left to remove.
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		sigaction(stops[i], &caughtwas[i], nullptr);
	// Ignoring a pending SIGXFSZ discards it: the EFBIG it came with is
	// told, and it would only end us before that.
	sigset_t p;
	if (sigpending(&p) == 0 && sigismember(&p, SIGXFSZ) == 1 && !sigismember(&maskwas, SIGXFSZ)) {
		struct sigaction ign, dfl;
		memset(&ign, 0, sizeof ign);
		ign.sa_handler = SIG_IGN;
		sigemptyset(&ign.sa_mask);
		if (sigaction(SIGXFSZ, &ign, &dfl) == 0)
			sigaction(SIGXFSZ, &dfl, nullptr);
	}
	sigprocmask(SIG_SETMASK, &maskwas, nullptr);
}

namespace {

// A regular file overwritten through fd, old bytes long: the room first,
// then the part past the old end, and only then the old bytes, so that a
// full disk, a quota or a size limit leaves the file as it was.
int overwrite(int fd, const bytesource &b, uint64_t old)
{
	int err = 0;
#if defined(__linux__) || defined(__FreeBSD__)
	// EINVAL and EOPNOTSUPP: the file system cannot, and the writes
	// below find out the hard way.  A signal's handler may cut it.
	while (b.size > old && (err = posix_fallocate(fd, 0, off_t(b.size))) == EINTR)
		;
	if (b.size > old && err != 0 && err != EINVAL && err != EOPNOTSUPP) {
		if (ftruncate(fd, off_t(old)) != 0) {
			// Whatever it kept of the room is past the old bytes.
		}
		return err;
	}
#endif
	if (b.size > old && (err = writeout(fd, b, old, b.size, true)) != 0) {
		if (ftruncate(fd, off_t(old)) != 0) {
			// The old bytes are whole all the same; the write's error is the one to tell.
		}
		return err;
	}
	if ((err = writeout(fd, b, 0, old, true)) != 0)
		return err;
	if (old > b.size && ftruncate(fd, off_t(b.size)) != 0)
		return errno;
	return 0;
}

} // namespace

int openinplace(outname &o, const inputids &in)
{
	osname &s = *o.os;
	// Through the link as it stands, or by its name in the folder opened
	// before.  O_CREAT only where there is no file: a sticky folder may
	// refuse it on another user's file that we may write all the same.
	int dir = !s.throughlink && s.dir >= 0 ? s.dir : AT_FDCWD;
	const char *name = s.throughlink ? o.name : dir == AT_FDCWD ? s.path : s.base;
	const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
	s.fd = openat(dir, name, flags);
	if (s.fd < 0 && errno == ENOENT && (s.fd = openat(dir, name, flags | O_CREAT, 0666)) >= 0)
		o.made = !s.throughlink || realpath(o.name, s.path);
	if (s.fd < 0)
		return errno;
	o.open = true;
	if (statfd(s.fd, s.st) != 0)
		return errno;
	o.knownid = true;
	o.id = idof(s.st);
	return in.has(o.id) ? nameisinput : 0;
}

int writeinplace(outname &o)
{
	osname &s = *o.os;
	bool reg = S_ISREG(s.st.st_mode);
	int err = reg ? overwrite(s.fd, *o.bytes, uint64_t(s.st.st_size))
		      : writeout(s.fd, *o.bytes, 0, o.bytes->size, false);
	// On the disk before the image is said to be written.
	if (!err && reg && fsync(s.fd) != 0)
		err = errno;
	if (close(s.fd) != 0 && !err)
		err = errno;
	s.fd = -1;
	o.open = false;
	return err;
}

namespace {

// A name for the temporary file, different each time.
unsigned long tag()
{
	// The places of the stack and of this program, which the system
	// moves at every start, set each run apart; two that meet all the
	// same take the next name in turn, as O_EXCL refuses the taken one.
	static unsigned long long x;
	if (x == 0) {
		unsigned char here;
		x = uint64_t(reinterpret_cast<uintptr_t>(&x)) << 20 ^ uint64_t(reinterpret_cast<uintptr_t>(&here));
	}
	x = x * 6364136223846793005u + 1442695040888963407u;
	return (unsigned long)(x >> 40);
}

// .NAME.XXXXXX of base, or .varnockXXXXXX where base is null, the six
// hex digits those of t, in temp of n bytes; false where it does not
// fit.  By hand: a printf costs a thousand instructions of every run.
bool tempname(char *temp, size_t n, const char *base, unsigned long t)
{
	size_t b = base ? strlen(base) + 2 : 8; // ".NAME." or ".varnock"
	if (b + 7 > n)
		return false;
	if (base) {
		temp[0] = '.';
		memcpy(temp + 1, base, b - 2);
		temp[b - 1] = '.';
	} else {
		memcpy(temp, ".varnock", 8);
	}
	for (size_t i = b + 6; i-- > b; t >>= 4)
		temp[i] = "0123456789ABCDEF"[t & 15];
	temp[b + 6] = '\0';
	return true;
}

} // namespace

// A new file of ours in the folder dir, as .NAME.XXXXXX, or a short name
// where the folder takes no name that long: the system says so when it is
// tried.  O_EXCL: a name already taken, by a link to another file too, is
// never opened.
int opentemp(int dir, const char *base, char *temp, size_t n, mode_t mode)
{
	bool shortname = false;
	int fd = -1;
	for (int k = 0; fd < 0 && k < 100; k++) {
		if (!tempname(temp, n, shortname ? nullptr : base, tag())) {
			errno = ENAMETOOLONG;
			if (shortname)
				break;
			shortname = true;
			continue;
		}
		fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
		if (fd < 0 && errno == ENAMETOOLONG && !shortname)
			shortname = true;
		else if (fd < 0 && errno != EEXIST)
			break;
	}
	return fd;
}

int maketemp(outname &o)
{
	osname &s = *o.os;
	// A new image has the mode every new file has here; the old one's
	// is given to it once it is whole.
	s.fd = opentemp(s.dir, s.base, s.temp, sizeof s.temp, o.old ? 0600 : 0666);
	if (s.fd >= 0) {
		o.staged = true;
		return 0;
	}
	s.temp[0] = '\0';
	// A folder that takes no new file: the old one is written over.  No
	// room, no inode, no quota, a read-only file system: an error, and
	// never a reason to write over the old image.
	return errno == EACCES || errno == EPERM ? notemp : errno;
}

int filltemp(outname &o)
{
	osname &s = *o.os;
	// Each piece at its offset: a gap of zeros is passed over, and the
	// new file holds a hole there, where its file system has them.
	int err = writeout(s.fd, *o.bytes, 0, o.bytes->size, true, true);
	// Owner and group only where we may set them; then the mode, which a
	// change of owner can clear bits of.
	if (!err && o.old && fchown(s.fd, s.st.st_uid, s.st.st_gid) != 0) {
	}
	if (!err && o.old && fchmod(s.fd, s.st.st_mode & 07777) != 0)
		err = errno;
	// On the disk before its name is: a power loss after the rename must
	// not leave the name holding an empty or partial file.
	if (!err && fsync(s.fd) != 0)
		err = errno;
	if (close(s.fd) != 0 && !err)
		err = errno;
	s.fd = -1;
	return err;
}

void removetemp(outname &o)
{
	if (o.os->temp[0])
		unlinkat(o.os->dir, o.os->temp, 0);
	o.os->temp[0] = '\0';
	o.staged = false;
}

void unmake(outname &o)
{
	unlinkat(AT_FDCWD, o.os->path, 0);
	o.made = false;
}

void closeup(outname &o)
{
	osname &s = *o.os;
	if (s.fd >= 0)
		close(s.fd);
	if (s.dir >= 0)
		close(s.dir);
	s.fd = s.dir = -1;
	o.open = false;
}

} // namespace varnock::saving

namespace varnock {

int writestdout(const bytesource &b, FILE *const *in, size_t nin)
{
	struct stat st;
	saving::fileid id;
	for (size_t i = 0; saving::statfd(1, st) == 0 && S_ISREG(st.st_mode) && i < nin; i++)
		if (saving::identify(in[i], id) && id == saving::idof(st))
			return nameisinput;
	return saving::writeout(1, b, 0, b.size, false);
}

} // namespace varnock
