// File identity, reading a descriptor, opening and replacing a file by
// name: the only calls that differ between systems, a branch for each.
#include "sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Of bytes [from, to) of the image, b up to len and fill past it, the
// next piece to write: where it lies, b or the block of fill at pad, and
// in n how long it is.
const unsigned char *piece(const unsigned char *b, size_t len, const unsigned char *pad, size_t padn, uint64_t from,
			   uint64_t to, uint64_t &n)
{
	n = to - from;
	if (from < len) {
		n = n < len - from ? n : len - from;
		return b + from;
	}
	if (n > padn)
		n = padn;
	return pad;
}

} // namespace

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

// Bytes [from, to) of the image, b up to len and fill past it, from
// where the handle stands.
int put(HANDLE h, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, uint64_t from, uint64_t to)
{
	unsigned char pad[4096];
	memset(pad, fill, sizeof pad);
	if (to > size)
		to = size;
	while (from < to) {
		uint64_t n;
		const unsigned char *p = piece(b, len, pad, sizeof pad, from, to, n);
		DWORD k = 0;
		if (!WriteFile(h, p, n < 1u << 30 ? DWORD(n) : 1u << 30, &k, nullptr))
			return errof(GetLastError());
		if (k == 0)
			return EIO;
		from += k;
	}
	return 0;
}

bool seek(HANDLE h, uint64_t at)
{
	LARGE_INTEGER li;
	li.QuadPart = LONGLONG(at);
	return SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
}

bool same(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
	return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
	       a.nFileIndexLow == b.nFileIndexLow;
}

// A disk file overwritten, old bytes long: the part past the old end
// first, and the old bytes only once the room for it is there, so that a
// full disk or a quota leaves the file as it was.
int overwrite(HANDLE h, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, uint64_t old)
{
	int err = 0;
	if (size > old) {
		if (!seek(h, old))
			return errof(GetLastError());
		if ((err = put(h, b, len, size, fill, old, size)) != 0) {
			if (seek(h, old) && SetEndOfFile(h)) {
				// The old bytes are whole; the write's error is the one to tell.
			}
			return err;
		}
	}
	if (!seek(h, 0))
		return errof(GetLastError());
	if ((err = put(h, b, len, size, fill, 0, old)) != 0)
		return err;
	if (old > size && !(seek(h, size) && SetEndOfFile(h)))
		return errof(GetLastError());
	return 0;
}

// Through the name as it stands: a link's target, a file every hard link
// sees, a device or a pipe, or a file in a folder that takes no new one.
int inplace(const wchar_t *w, const unsigned char *b, size_t len, uint64_t size, unsigned char fill,
	    const BY_HANDLE_FILE_INFORMATION *in)
{
	HANDLE h = CreateFileW(w, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
			       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return errof(GetLastError());
	int err = 0;
	BY_HANDLE_FILE_INFORMATION info;
	LARGE_INTEGER n;
	if (GetFileType(h) != FILE_TYPE_DISK)
		err = put(h, b, len, size, fill, 0, size);
	else if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &n))
		err = errof(GetLastError());
	else if (in && same(info, *in))
		err = sameinput;
	else
		err = overwrite(h, b, len, size, fill, uint64_t(n.QuadPart));
	if (!CloseHandle(h) && !err)
		err = errof(GetLastError());
	return err;
}

// Room for any full name, and for the temporary one beside it.
constexpr size_t widemax = 32768;
wchar_t rel[widemax], w[widemax], tmp[widemax + 32];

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
	FILE *f = _wfopen(w, L"rb");
	// A folder opens as "access denied" here: told as what it is.
	DWORD attr;
	if (!f && errno == EACCES && (attr = GetFileAttributesW(w)) != INVALID_FILE_ATTRIBUTES &&
	    (attr & FILE_ATTRIBUTE_DIRECTORY))
		errno = EISDIR;
	return f;
}

bool isfile(const char *name)
{
	wchar_t w[namemax];
	DWORD attr;
	return wide(name, w, namemax) && (attr = GetFileAttributesW(w)) != INVALID_FILE_ATTRIBUTES &&
	       !(attr & FILE_ATTRIBUTE_DIRECTORY);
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

namespace {

// The whole path of name in w, as \\?\ takes it past MAX_PATH: replacing
// takes no relative one everywhere, and the temporary name must fit too.
// Null, with the errno in err, where there is none.
wchar_t *longpath(const char *name, int &err)
{
	err = ENOENT;
	if (!wide(name, rel, widemax))
		return nullptr;
	const size_t pre = 8; // \\?\UNC\ at most
	DWORD full = GetFullPathNameW(rel, DWORD(widemax - pre), w + pre, nullptr);
	if (full == 0 || full >= widemax - pre) {
		err = full == 0 ? errof(GetLastError()) : ENAMETOOLONG;
		return nullptr;
	}
	wchar_t *p = w + pre;
	if (wcsncmp(p, L"\\\\?\\", 4) == 0 || wcsncmp(p, L"\\\\.\\", 4) == 0) {
		// Already a device or a long name.
	} else if (wcsncmp(p, L"\\\\", 2) == 0) {
		p -= 6; // \\server\share: \\?\UNC\server\share
		wmemcpy(p, L"\\\\?\\UNC", 7);
	} else {
		p -= 4;
		wmemcpy(p, L"\\\\?\\", 4);
	}
	return p;
}

// A new file of ours in the folder of p (its first dir characters), as
// .NAME.XXXXXX, or a short name where NAME leaves no room for the rest;
// its name in tmp.  INVALID_HANDLE_VALUE, with the reason in why, where
// none can be made.
HANDLE maketemp(const wchar_t *p, size_t dir, bool shortname, DWORD &why)
{
	HANDLE h = INVALID_HANDLE_VALUE;
	for (unsigned k = 0; h == INVALID_HANDLE_VALUE && k < 100; k++) {
		unsigned tag = (GetCurrentProcessId() * 7919u + GetTickCount() + k * 104729u) & 0xFFFFFF;
		wmemcpy(tmp, p, dir);
		if (shortname)
			swprintf(tmp + dir, widemax + 32 - dir, L".varnock%06X", tag);
		else
			swprintf(tmp + dir, widemax + 32 - dir, L".%ls.%06X", p + dir, tag);
		h = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		why = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
		if ((why == ERROR_FILENAME_EXCED_RANGE || why == ERROR_INVALID_NAME) && !shortname)
			shortname = true;
		else if (why != 0 && why != ERROR_FILE_EXISTS)
			break;
	}
	return h;
}

} // namespace

int save(const char *name, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, FILE *in)
{
	BY_HANDLE_FILE_INFORMATION is;
	HANDLE ih = HANDLE(_get_osfhandle(_fileno(in)));
	const BY_HANDLE_FILE_INFORMATION *inp =
		GetFileType(ih) == FILE_TYPE_DISK && GetFileInformationByHandle(ih, &is) ? &is : nullptr;

	int err;
	wchar_t *p = longpath(name, err);
	if (!p)
		return err;

	BY_HANDLE_FILE_INFORMATION info;
	DWORD type, attr = GetFileAttributesW(p);
	bool old = attr != INVALID_FILE_ATTRIBUTES;
	if (old && (attr & FILE_ATTRIBUTE_DIRECTORY))
		return EISDIR;
	if (old && !(attr & FILE_ATTRIBUTE_REPARSE_POINT) && (attr & FILE_ATTRIBUTE_READONLY))
		return EACCES; // a file we may not write is not ours to replace either
	if (old && (!identify(p, &info, &type, true) || type != FILE_TYPE_DISK ||
		    (attr & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1))
		return inplace(p, b, len, size, fill, inp); // a device, a link, or a file of several names

	// .NAME.XXXXXX beside it, so that the replacement stays on one volume;
	// a short name where NAME leaves no room for the rest.
	size_t n = wcslen(p), dir = n;
	while (dir > 0 && p[dir - 1] != L'/' && p[dir - 1] != L'\\')
		dir--;
	DWORD why = 0;
	HANDLE h = maketemp(p, dir, n - dir + 8 > MAX_PATH - 5, why);
	if (why == ERROR_ACCESS_DENIED)
		return inplace(p, b, len, size, fill, inp); // a folder we may not write in
	if (h == INVALID_HANDLE_VALUE)
		return errof(why); // no room or a read-only volume: the old image stays

	err = put(h, b, len, size, fill, 0, size);
	if (!CloseHandle(h) && !err)
		err = errof(GetLastError());
	// The name may have been made another name of the input meanwhile.
	if (!err && inp && identify(p, &info, &type, true) && type == FILE_TYPE_DISK && same(info, *inp))
		err = sameinput;
	// An old file keeps its attributes and access rights; a new one gets
	// those of the folder, as any new file does.
	if (!err && !(old ? ReplaceFileW(p, tmp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
			  : MoveFileExW(tmp, p, MOVEFILE_REPLACE_EXISTING))) {
		DWORD e = GetLastError();
		// 1176 and 1177: the old file is out of the way or untouched, but
		// the new one still has its temporary name; it may be the only
		// copy of the new image, so it is moved again, never removed.
		// These, and 1175 (the old file could not be removed), name a
		// file held open or refused to us: EACCES.
		if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT || e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
			if (MoveFileExW(tmp, p, MOVEFILE_REPLACE_EXISTING))
				return 0;
			return EACCES;
		}
		err = e == ERROR_UNABLE_TO_REMOVE_REPLACED ? EACCES : errof(e);
	}
	if (err)
		DeleteFileW(tmp);
	return err;
}

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool same(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void utf8console() {}

FILE *openin(const char *name)
{
	FILE *f = fopen(name, "rb");
	// Standard input named again, as /dev/stdin or by its own name, opens
	// the file anew from its start: the typed names before the HEX text
	// are not read again as records.
	struct stat a, s;
	if (f && fstat(fileno(f), &a) == 0 && fstat(0, &s) == 0 && S_ISREG(a.st_mode) && same(a, s)) {
		off_t at = lseek(0, 0, SEEK_CUR);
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

bool samefile(FILE *f, const char *name)
{
	struct stat si, so;
	return fstat(fileno(f), &si) == 0 && stat(name, &so) == 0 && same(si, so);
}

namespace {

// Bytes [from, to) of the image, b up to len and fill past it: at their
// own offsets in a regular file (at), one after the other to a device or
// a pipe.
int put(int fd, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, uint64_t from, uint64_t to,
	bool at)
{
	unsigned char pad[4096];
	memset(pad, fill, sizeof pad);
	if (to > size)
		to = size;
	while (from < to) {
		uint64_t n;
		const unsigned char *p = piece(b, len, pad, sizeof pad, from, to, n);
		ssize_t k = at ? pwrite(fd, p, size_t(n), off_t(from)) : write(fd, p, size_t(n));
		if (k < 0 && errno == EINTR)
			continue;
		if (k <= 0)
			return k < 0 ? errno : EIO;
		from += uint64_t(k);
	}
	return 0;
}

// The signals that stop us, held off while a regular file is written, so
// that one comes after the write and not inside it, and no temporary file
// outlives us.  Never around a device or pipe: Ctrl-C must still end a
// write that waits for a reader.
void hold(sigset_t *was)
{
	sigset_t s;
	sigemptyset(&s);
	sigaddset(&s, SIGINT);
	sigaddset(&s, SIGTERM);
	sigaddset(&s, SIGHUP);
	sigaddset(&s, SIGQUIT);
	sigaddset(&s, SIGXFSZ);
	sigprocmask(SIG_BLOCK, &s, was);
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
int overwrite(int fd, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, uint64_t old)
{
	int err = 0;
#if defined(__linux__) || defined(__FreeBSD__)
	// EINVAL and EOPNOTSUPP: the file system cannot, and the writes
	// below find out the hard way.
	if (size > old && (err = posix_fallocate(fd, 0, off_t(size))) != 0 && err != EINVAL && err != EOPNOTSUPP) {
		if (ftruncate(fd, off_t(old)) != 0) {
			// Whatever it kept of the room is past the old bytes.
		}
		return err;
	}
#endif
	if (size > old && (err = put(fd, b, len, size, fill, old, size, true)) != 0) {
		if (ftruncate(fd, off_t(old)) != 0) {
			// The old bytes are whole all the same; the write's error is the one to tell.
		}
		return err;
	}
	if ((err = put(fd, b, len, size, fill, 0, old, true)) != 0)
		return err;
	if (old > size && ftruncate(fd, off_t(size)) != 0)
		return errno;
	return 0;
}

// Through the name as it stands in folder dir: a file every hard link
// sees, a device or a pipe, or a file in a folder that takes no new one.
// reg: a regular file is expected, and the signals are held.
int inplace(int dir, const char *name, const unsigned char *b, size_t len, uint64_t size, unsigned char fill,
	    const struct stat *in, bool reg)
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
	if (!err && in && same(st, *in))
		err = sameinput;
	if (!err)
		err = S_ISREG(st.st_mode) ? overwrite(fd, b, len, size, fill, uint64_t(st.st_size))
					  : put(fd, b, len, size, fill, 0, size, false);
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
int replace(const char *path, const struct stat *old, const unsigned char *b, size_t len, uint64_t size,
	    unsigned char fill, const struct stat *in)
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

	sigset_t was;
	hold(&was);
	char tmp[namemax + 16];
	int fd = maketemp(dir, base, tmp, sizeof tmp);
	int err = fd < 0 ? errno : 0;
	// A folder that takes no new file, or a sticky one that refuses the
	// rename over another owner's file: the old one is written over.  No
	// room, no inode, no quota, a read-only file system: an error, and
	// never a reason to write over the old image.
	bool over = err == EACCES || err == EPERM;
	if (fd >= 0) {
		err = put(fd, b, len, size, fill, 0, size, false);
		// Owner and group only where we may set them; then the mode,
		// which a change of owner can clear bits of.
		if (!err && old && fchown(fd, old->st_uid, old->st_gid) != 0) {
		}
		if (!err && fchmod(fd, mode) != 0)
			err = errno;
		if (close(fd) != 0 && !err)
			err = errno;
		// The name may have been made another name of the input meanwhile.
		struct stat now;
		if (!err && in && fstatat(dir, base, &now, AT_SYMLINK_NOFOLLOW) == 0 && same(now, *in))
			err = sameinput;
		if (!err && renameat(dir, tmp, dir, base) != 0) {
			err = errno;
			over = err == EPERM || err == EACCES;
		}
		if (err)
			unlinkat(dir, tmp, 0);
	}
	release(&was);
	if (over)
		err = inplace(dir, base, b, len, size, fill, in, true);
	close(dir);
	return err;
}

} // namespace

int save(const char *name, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, FILE *in)
{
	struct stat is;
	const struct stat *inp = fstat(fileno(in), &is) == 0 ? &is : nullptr;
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
			return inplace(AT_FDCWD, name, b, len, size, fill, inp, true);
		}
		path = real;
		if (lstat(path, &st) != 0)
			return errno;
	}
	if (old && S_ISDIR(st.st_mode))
		return EISDIR;
	if (old && !S_ISREG(st.st_mode))
		return inplace(AT_FDCWD, path, b, len, size, fill, inp, false);
	if (old && st.st_nlink != 1)
		return inplace(AT_FDCWD, path, b, len, size, fill, inp, true);
	if (old) {
		// A file we may not write is not ours to replace either.
		int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
		if (fd < 0)
			return errno;
		close(fd);
	}
	return replace(path, old ? &st : nullptr, b, len, size, fill, inp);
}

#endif
