// File identity, reading a descriptor, opening and replacing a file by
// name: the only calls that differ between systems, a branch for each.
#include "sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// Names are UTF-8 to the programs and UTF-16 to Windows.
bool wide(const char *s, wchar_t *w, size_t n)
{
	return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w, int(n)) > 0;
}

int errof(DWORD e)
{
	switch (e) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
	case ERROR_INVALID_NAME:
		return ENOENT;
	case ERROR_ACCESS_DENIED:
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION:
		return EACCES;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL:
		return ENOSPC;
	case ERROR_FILENAME_EXCED_RANGE:
		return ENAMETOOLONG;
	case ERROR_FILE_EXISTS:
	case ERROR_ALREADY_EXISTS:
		return EEXIST;
	case ERROR_FILE_TOO_LARGE:
		return EFBIG;
	case ERROR_WRITE_PROTECT:
		return EROFS;
	default:
		return EIO;
	}
}

// What a name is now: its identity and kind, from a handle that follows
// no link.
bool identify(const wchar_t *w, BY_HANDLE_FILE_INFORMATION *info, DWORD *type, bool link)
{
	HANDLE h = CreateFileW(w, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (link ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
			       nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return false;
	*type = GetFileType(h);
	bool ok = *type != FILE_TYPE_DISK || GetFileInformationByHandle(h, info);
	CloseHandle(h);
	return ok;
}

int writeall(int fd, const unsigned char *b, size_t len)
{
	while (len > 0) {
		unsigned k = len < 1u << 30 ? unsigned(len) : 1u << 30;
		int n = _write(fd, b, k);
		if (n < 0)
			return errno;
		b += n;
		len -= size_t(n);
	}
	return 0;
}

int inplace(const wchar_t *w, const unsigned char *b, size_t len)
{
	int fd = _wopen(w, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
	if (fd < 0)
		return errno;
	int err = writeall(fd, b, len);
	if (err && GetFileType(HANDLE(_get_osfhandle(fd))) == FILE_TYPE_DISK && _chsize_s(fd, 0) != 0) {
		// Nothing more can be done for it; the write's error is the one to tell.
	}
	if (_close(fd) != 0 && !err)
		err = errno;
	return err;
}

} // namespace

void utf8console()
{
	SetConsoleCP(CP_UTF8);
	SetConsoleOutputCP(CP_UTF8);
}

FILE *openin(const char *name)
{
	wchar_t w[namemax];
	if (!wide(name, w, namemax)) {
		errno = ENOENT;
		return nullptr;
	}
	return _wfopen(w, L"rb");
}

long rdsome(FILE *f, void *buf, size_t n)
{
	return _read(_fileno(f), buf, unsigned(n));
}

bool isregular(FILE *f)
{
	return GetFileType(HANDLE(_get_osfhandle(_fileno(f)))) == FILE_TYPE_DISK;
}

bool samefile(FILE *f, const char *name)
{
	wchar_t w[namemax];
	BY_HANDLE_FILE_INFORMATION a, b;
	DWORD type;
	HANDLE h = HANDLE(_get_osfhandle(_fileno(f)));
	return wide(name, w, namemax) && GetFileInformationByHandle(h, &a) && identify(w, &b, &type, false) &&
	       type == FILE_TYPE_DISK && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
	       a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

int save(const char *name, const unsigned char *b, size_t len)
{
	// The whole path: replacing takes no relative one everywhere.
	wchar_t rel[namemax], w[namemax], tmp[namemax + 16];
	if (!wide(name, rel, namemax))
		return ENOENT;
	DWORD full = GetFullPathNameW(rel, namemax, w, nullptr);
	if (full == 0 || full >= namemax)
		return ENAMETOOLONG;
	BY_HANDLE_FILE_INFORMATION info;
	DWORD type, attr = GetFileAttributesW(w);
	bool old = attr != INVALID_FILE_ATTRIBUTES;
	if (old && (attr & FILE_ATTRIBUTE_DIRECTORY))
		return EISDIR;
	if (old && !(attr & FILE_ATTRIBUTE_REPARSE_POINT) && (attr & FILE_ATTRIBUTE_READONLY))
		return EACCES; // a file we may not write is not ours to replace either
	if (old && (!identify(w, &info, &type, true) || type != FILE_TYPE_DISK ||
		    (attr & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1))
		return inplace(w, b, len); // a device, a link, or a file of several names

	// .NAME.XXXXXX beside it, so that the replacement stays on one volume.
	size_t n = wcslen(w), dir = n;
	while (dir > 0 && w[dir - 1] != L'/' && w[dir - 1] != L'\\' && w[dir - 1] != L':')
		dir--;
	if (n + 9 > namemax)
		return inplace(w, b, len);
	HANDLE h = INVALID_HANDLE_VALUE;
	for (unsigned k = 0; h == INVALID_HANDLE_VALUE && k < 100; k++) {
		wmemcpy(tmp, w, dir);
		swprintf(tmp + dir, namemax + 16 - dir, L".%ls.%06X", w + dir,
			 (GetCurrentProcessId() * 7919u + GetTickCount() + k * 104729u) & 0xFFFFFF);
		h = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
			break;
	}
	if (h == INVALID_HANDLE_VALUE)
		return inplace(w, b, len); // a folder we may not write in

	int err = 0;
	for (size_t done = 0; done < len && !err;) {
		DWORD k = 0, want = len - done < 1u << 30 ? DWORD(len - done) : 1u << 30;
		if (!WriteFile(h, b + done, want, &k, nullptr))
			err = errof(GetLastError());
		done += k;
	}
	if (!CloseHandle(h) && !err)
		err = errof(GetLastError());
	// An old file keeps its attributes and access rights; a new one gets
	// those of the folder, as any new file does.
	if (!err && !(old ? ReplaceFileW(w, tmp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
			  : MoveFileExW(tmp, w, MOVEFILE_REPLACE_EXISTING)))
		err = errof(GetLastError());
	if (err)
		DeleteFileW(tmp);
	return err;
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void utf8console() {}

FILE *openin(const char *name)
{
	return fopen(name, "rb");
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

#endif
