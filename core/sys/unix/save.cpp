// The steps of save.cpp on POSIX systems that look at names: what a name
// is and how it is written, the last check, and the temporary file
// renamed over it.
#include "unix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace varnock::saving {

int examine(outname &o, const inputids &in)
{
	osname &s = *o.os;
	s.fresh();
	size_t len = strlen(o.name);
	if (len >= sizeof s.path)
		return ENAMETOOLONG;
	memcpy(s.path, o.name, len + 1);
	o.old = fstatat(AT_FDCWD, o.name, &s.st, AT_SYMLINK_NOFOLLOW) == 0;
	if (!o.old && errno != ENOENT)
		return errno;
	// A link is written through, by replacing the file it leads to; one
	// that leads to no file yet has it made there, before any rename, so
	// that a link into no folder fails in time.
	if (o.old && S_ISLNK(s.st.st_mode)) {
		if (!realpath(o.name, s.path)) {
			if (errno != ENOENT)
				return errno;
			o.old = false;
			s.throughlink = true;
			o.how = way::overwrite;
			return 0;
		}
		if (fstatat(AT_FDCWD, s.path, &s.st, AT_SYMLINK_NOFOLLOW) != 0)
			return errno;
	}
	if (o.old && S_ISDIR(s.st.st_mode))
		return EISDIR;
	o.knownid = o.old;
	o.id = idof(s.st);
	if (o.old && in.has(o.id))
		return nameisinput;
	// A FIFO waits for a reader when it is opened: it is opened once, to
	// be written.  A file we may not write is not ours to replace either.
	bool fifo = S_ISFIFO(s.st.st_mode) || S_ISSOCK(s.st.st_mode);
	int fd = o.old && !fifo ? openat(AT_FDCWD, s.path, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) : -2;
	if (fd == -1)
		return errno;
	if (fd >= 0)
		close(fd);
	if (o.old && !S_ISREG(s.st.st_mode)) {
		o.how = way::device;
		return 0;
	}
	if (o.old && s.st.st_nlink != 1) {
		o.how = way::overwrite;
		return 0;
	}
	// The folder is opened once, and every later step names the file in
	// it: nothing is looked up from the top again.
	char *slash = strrchr(s.path, '/');
	s.base = slash ? slash + 1 : s.path;
	if (*s.base == '\0')
		return EISDIR;
	if (slash == s.path)
		s.dir = openat(AT_FDCWD, "/", dirflags);
	else if (slash) {
		*slash = '\0';
		s.dir = openat(AT_FDCWD, s.path, dirflags);
		*slash = '/';
	} else {
		s.dir = openat(AT_FDCWD, ".", dirflags);
	}
	// A sticky folder lets no one else rename over another owner's file,
	// which we may write all the same: in place from the start, so that
	// it is written with the lanes written in place.
	struct stat ds;
	if (s.dir < 0 || statfd(s.dir, ds) != 0)
		return errno;
	uid_t me = geteuid();
	bool sticky = o.old && (ds.st_mode & S_ISVTX) && me != 0 && ds.st_uid != me && s.st.st_uid != me;
	o.how = sticky ? way::overwrite : way::replace;
	return 0;
}

int stillnotinput(const outname &o, const inputids &in)
{
	struct stat now;
	return fstatat(o.os->dir, o.os->base, &now, AT_SYMLINK_NOFOLLOW) == 0 && in.has(idof(now)) ? nameisinput : 0;
}

// A name is no one's to hold here, and a rename over it is made or
// refused by the folder, which examine() looked at.
int stillfree(const outname &)
{
	return 0;
}

// rename() keeps no old file aside.
int putback(outname &)
{
	return 0;
}

void dropold(outname &) {}

int puttemp(outname &o)
{
	osname &s = *o.os;
	if (renameat(s.dir, s.temp, s.dir, s.base) != 0)
		// A sticky folder that refuses the rename over another owner's
		// file: the old one is written over.
		return errno == EPERM || errno == EACCES ? refused : errno;
	s.temp[0] = '\0';
	o.staged = false;
	// The folder on the disk too, to keep the rename; where it cannot be,
	// the image is in place all the same.
	int d = openat(s.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (d >= 0) {
		fsync(d);
		close(d);
	}
	return 0;
}

} // namespace varnock::saving
