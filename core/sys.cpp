// File identity, reading a descriptor, and replacing a file by name: the
// only calls that differ between systems.
#include "sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

long rdsome(FILE *f, void *buf, size_t n)
{
	ssize_t k;
	while ((k = read(fileno(f), buf, n)) < 0 && errno == EINTR)
		;
	return long(k);
}

bool samefile(FILE *f, const char *name)
{
	struct stat si, so;
	return fstat(fileno(f), &si) == 0 && stat(name, &so) == 0 && si.st_dev == so.st_dev &&
	       si.st_ino == so.st_ino;
}

namespace {

int writeall(int fd, const unsigned char *b, size_t len)
{
	while (len > 0) {
		ssize_t k = write(fd, b, len);
		if (k < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		b += k;
		len -= size_t(k);
	}
	return 0;
}

// Through the name as it stands: a link's target, a file every hard link
// sees, a device or a pipe.  A regular file that was begun and failed is
// emptied through the descriptor that wrote it, never by its name again.
int inplace(const char *name, const unsigned char *b, size_t len)
{
	int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (fd < 0)
		return errno;
	int err = writeall(fd, b, len);
	struct stat st;
	if (err && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
		// Nothing more can be done for it; the write's error is the one to tell.
	}
	if (close(fd) != 0 && !err)
		err = errno;
	return err;
}

} // namespace

int save(const char *name, const unsigned char *b, size_t len)
{
	struct stat st;
	bool old = lstat(name, &st) == 0;
	if (!old && errno != ENOENT)
		return inplace(name, b, len); // which tells what is wrong with the name
	if (old && !(S_ISREG(st.st_mode) && st.st_nlink == 1))
		return inplace(name, b, len);
	if (old) {
		// A file we may not write is not ours to replace either.
		int fd = open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			return errno;
		close(fd);
	}

	// .NAME.XXXXXX beside it, so that the rename stays in one file system.
	char tmp[namemax + 16];
	const char *base = strrchr(name, '/');
	size_t dir = base ? size_t(base + 1 - name) : 0;
	base = name + dir;
	if (strlen(name) + 9 > sizeof tmp)
		return inplace(name, b, len);
	memcpy(tmp, name, dir);
	snprintf(tmp + dir, sizeof tmp - dir, ".%s.XXXXXX", base);
	int fd = mkstemp(tmp);
	if (fd < 0)
		return inplace(name, b, len); // a folder we may not write in

	mode_t mode;
	if (old) {
		mode = st.st_mode & 07777;
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	int err = writeall(fd, b, len);
	// Owner and group only where we may set them; then the mode, which a
	// change of owner can clear bits of.
	if (!err && old && fchown(fd, st.st_uid, st.st_gid) != 0) {
	}
	if (!err && fchmod(fd, mode) != 0)
		err = errno;
	if (close(fd) != 0 && !err)
		err = errno;
	if (!err && rename(tmp, name) != 0) {
		err = errno;
		if (err == EPERM || err == EACCES) {
			// A sticky folder and a file of another owner: writing
			// in place is still allowed, so that is what we do.
			unlink(tmp);
			return inplace(name, b, len);
		}
	}
	if (err)
		unlink(tmp);
	return err;
}
