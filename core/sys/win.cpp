// The calls of sys.h on Windows: names in UTF-8 made wide, handles for
// identity, and a file replaced through ReplaceFileW.
#include "out.h"
#include "sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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
	auto write = [h](const unsigned char *p, uint64_t n, uint64_t) -> long {
		DWORD k = 0;
		if (!WriteFile(h, p, n < 1u << 30 ? DWORD(n) : 1u << 30, &k, nullptr))
			return -long(errof(GetLastError()));
		return long(k);
	};
	return sysout::put(write, b, len, size, fill, from, to);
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
	else if (!(err = overwrite(h, b, len, size, fill, uint64_t(n.QuadPart))) && !FlushFileBuffers(h))
		err = errof(GetLastError()); // on the disk before the image is said to be written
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

bool isstdout(const char *)
{
	// A console or a pipe has no volume and file index to know it by, and
	// a disk file is replaced whole: nothing to refuse by identity here.
	return false;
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
	// On the disk before its name is.
	if (!err && !FlushFileBuffers(h))
		err = errof(GetLastError());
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

