// A file, or the lanes of an EPROM set, put under their names as one on
// POSIX systems: each through a temporary file renamed over it, or in
// place where that cannot be.
#include "unix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace unixsys;

namespace {

// One name to write, and how: through a temporary file beside it renamed
// over it, or in place, through the name as it stands.
struct target {
	const content *ct;
	const char *name;   // as given, for a dangling link
	char path[namemax]; // the file it leads to
	bool old;           // a file stands there, st
	struct stat st;
	enum { viatemp, inplace, devinplace, linkinplace } how;
	int dir;            // the folder, for viatemp
	const char *base;   // the name in it
	tempfile *tmp;       // the temporary file once made
	bool late;          // in place after all: the rename was refused
};
target targets[maxout];

// How t is to be written, or the errno that stops it before anything is:
// an input under its name, a folder, a file or device we may not write.
int classify(target &t, const inputs *in)
{
	t.dir = -1;
	t.tmp = nullptr;
	t.late = false;
	size_t len = strlen(t.name);
	if (len >= sizeof t.path)
		return ENAMETOOLONG;
	memcpy(t.path, t.name, len + 1);
	t.old = lstat(t.name, &t.st) == 0;
	if (!t.old && errno != ENOENT)
		return errno;
	if (t.old && S_ISLNK(t.st.st_mode)) {
		// Written through, by replacing the file it leads to: the link
		// stays as it is.
		if (!realpath(t.name, t.path)) {
			if (errno != ENOENT)
				return errno;
			// It leads to no file yet: one is made there, before any
			// rename, so that a link into no folder fails in time.
			t.how = target::linkinplace;
			return 0;
		}
		if (lstat(t.path, &t.st) != 0)
			return errno;
	}
	if (t.old && S_ISDIR(t.st.st_mode))
		return EISDIR;
	if (t.old && isin(in, t.st))
		return sameinput;
	if (t.old && !S_ISREG(t.st.st_mode)) {
		t.how = target::devinplace;
		// A FIFO is opened when it is written: it waits for a reader.
		if (S_ISFIFO(t.st.st_mode) || S_ISSOCK(t.st.st_mode))
			return 0;
	}
	if (t.old) {
		// A file we may not write is not ours to replace either.
		int fd = open(t.path, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
		if (fd < 0)
			return errno;
		close(fd);
	}
	if (t.old && !S_ISREG(t.st.st_mode))
		return 0;
	if (t.old && t.st.st_nlink != 1) {
		t.how = target::inplace;
		return 0;
	}
	// The folder is opened once, and every later step names the file in
	// it: nothing is looked up from the top again.
	char folder[namemax];
	const char *slash = strrchr(t.path, '/');
	t.base = slash ? slash + 1 : t.path;
	if (*t.base == '\0')
		return EISDIR;
	size_t dn = slash == t.path ? 1 : slash ? size_t(slash - t.path) : 0;
	if (dn == 0)
		memcpy(folder, ".", 2);
	else if (dn < sizeof folder) {
		memcpy(folder, t.path, dn);
		folder[dn] = '\0';
	} else {
		return ENAMETOOLONG;
	}
	if ((t.dir = open(folder, dirflags)) < 0)
		return errno;
	t.how = target::viatemp;
	return 0;
}

// The temporary file of t made and filled, with the mode of the file it
// replaces; 0 or the errno.  A folder that takes no new file: in place.
int stage(target &t, tempfile &tf)
{
	mode_t mode;
	if (t.old) {
		mode = t.st.st_mode & 07777;
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	tf.dir = t.dir;
	int fd = maketemp(t.dir, t.base, tf.name, sizeof tf.name);
	if (fd < 0) {
		int err = errno;
		tf.name[0] = '\0';
		// A folder that takes no new file: the old one is written over.
		// No room, no inode, no quota, a read-only file system: an error,
		// and never a reason to write over the old image.
		if (err == EACCES || err == EPERM) {
			t.how = target::inplace;
			return 0;
		}
		return err;
	}
	t.tmp = &tf;
	int err = put(fd, *t.ct, 0, t.ct->size, false);
	// Owner and group only where we may set them; then the mode, which a
	// change of owner can clear bits of.
	if (!err && t.old && fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
	}
	if (!err && fchmod(fd, mode) != 0)
		err = errno;
	// On the disk before its name is: a power loss after the rename must
	// not leave the name holding an empty or partial file.
	if (!err && fsync(fd) != 0)
		err = errno;
	if (close(fd) != 0 && !err)
		err = errno;
	return err;
}

void unstage(target &t)
{
	if (t.tmp && t.tmp->name[0])
		unlinkat(t.dir, t.tmp->name, 0);
	if (t.tmp)
		t.tmp->name[0] = '\0';
	t.tmp = nullptr;
}

// The folder made to keep the rename, where it can be synced; where it
// cannot, the image is in place all the same.
void syncdir(int dir)
{
	int d = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (d >= 0) {
		fsync(d);
		close(d);
	}
}

// What cannot be replaced in one step, written in place.
int overall(target &t, const inputs *in)
{
	if (t.how == target::linkinplace)
		return inplace(AT_FDCWD, t.name, *t.ct, in, true);
	if (t.how == target::devinplace)
		return inplace(AT_FDCWD, t.path, *t.ct, in, false);
	return t.dir >= 0 ? inplace(t.dir, t.base, *t.ct, in, true) : inplace(AT_FDCWD, t.path, *t.ct, in, true);
}

// Every temporary file made whole, then what is written in place (which
// keeps its old content where it fails), and only then every rename, after
// the last check: a failure on the way leaves every old file.
int commit(target *ts, size_t n, const inputs *in, size_t &bad)
{
	int err = 0;
	for (size_t i = 0; i < n && !err; i++)
		if (ts[i].how == target::viatemp && (err = stage(ts[i], tmps[i])) != 0)
			bad = i;
	for (size_t i = 0; i < n && !err; i++)
		if (ts[i].how != target::viatemp && (err = overall(ts[i], in)) != 0)
			bad = i;
	// From here on a signal waits for the renames, all of them.
	sigset_t during;
	hold(&during);
	// The names may have been made other names of an input meanwhile.
	for (size_t i = 0; i < n && !err; i++) {
		struct stat now;
		if (ts[i].tmp && fstatat(ts[i].dir, ts[i].base, &now, AT_SYMLINK_NOFOLLOW) == 0 && isin(in, now)) {
			err = sameinput;
			bad = i;
		}
	}
	for (size_t i = 0; i < n && !err; i++) {
		target &t = ts[i];
		if (!t.tmp)
			continue;
		if (renameat(t.dir, t.tmp->name, t.dir, t.base) == 0) {
			t.tmp->name[0] = '\0';
			t.tmp = nullptr;
			syncdir(t.dir);
		} else if (errno == EPERM || errno == EACCES) {
			// A sticky folder that refuses the rename over another
			// owner's file: the old one is written over.
			unstage(t);
			t.how = target::inplace;
			t.late = true;
		} else {
			err = errno;
			bad = i;
		}
	}
	for (size_t i = 0; i < n; i++)
		unstage(ts[i]);
	return err;
}

} // namespace

int saveall(const char *const *names, const content *cs, size_t n, FILE *const *in, size_t nin, size_t &bad)
{
	static inputs is;
	is.n = 0;
	for (size_t i = 0; i < nin && i < maxin; i++)
		if (fstat(fileno(in[i]), &is.st[is.n]) == 0)
			is.n++;
	n = n < maxout ? n : maxout;
	bad = 0;
	int err = 0;
	target *ts = targets;
	for (size_t i = 0; i < n; i++) {
		ts[i].ct = &cs[i];
		ts[i].name = names[i];
		ts[i].dir = -1;
	}
	for (size_t i = 0; i < n && !err; i++)
		if ((err = classify(ts[i], &is)) != 0)
			bad = i;
	if (!err) {
		// While the temporary files are filled a signal removes them and
		// ends us; from the last write to the renames it waits.
		sigset_t was;
		struct sigaction acts[nstops];
		hold(&was, false);
		catchstops(acts);
		err = commit(ts, n, &is, bad);
		uncatch(acts);
		release(&was);
	}
	// Those a sticky folder refused the rename of.
	for (size_t i = 0; i < n && !err; i++)
		if (ts[i].late && (err = overall(ts[i], &is)) != 0)
			bad = i;
	for (size_t i = 0; i < n; i++)
		if (ts[i].dir >= 0)
			close(ts[i].dir);
	return err;
}
