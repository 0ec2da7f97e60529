// The writing of a file on Windows: in place with the old content safe,
// the long path, and the temporary name.
#include "win.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>

namespace winsys {

namespace {

// Room for any full name, and for the temporary one beside it.
wchar_t rel[widemax], w[widemax];

} // namespace

// Bytes [from, to) of the image, b up to len and fill past it, from
// where the handle stands.
int put(HANDLE h, const content &ct, uint64_t from, uint64_t to)
{
	auto write = [h](const unsigned char *p, uint64_t n, uint64_t) -> long {
		DWORD k = 0;
		if (!WriteFile(h, p, n < 1u << 30 ? DWORD(n) : 1u << 30, &k, nullptr))
			return -long(errof(GetLastError()));
		return long(k);
	};
	return sysout::put(write, ct, from, to);
}

bool seek(HANDLE h, uint64_t at)
{
	LARGE_INTEGER li;
	li.QuadPart = LONGLONG(at);
	return SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
}


// A disk file overwritten, old bytes long: the part past the old end
// first, and the old bytes only once the room for it is there, so that a
// full disk or a quota leaves the file as it was.
int overwrite(HANDLE h, const content &ct, uint64_t old)
{
	int err = 0;
	if (ct.size > old) {
		if (!seek(h, old))
			return errof(GetLastError());
		if ((err = put(h, ct, old, ct.size)) != 0) {
			if (seek(h, old) && SetEndOfFile(h)) {
				// The old bytes are whole; the write's error is the one to tell.
			}
			return err;
		}
	}
	if (!seek(h, 0))
		return errof(GetLastError());
	if ((err = put(h, ct, 0, old)) != 0)
		return err;
	if (old > ct.size && !(seek(h, ct.size) && SetEndOfFile(h)))
		return errof(GetLastError());
	return 0;
}

// Through the name as it stands: a link's target, a file every hard link
// sees, a device or a pipe, or a file in a folder that takes no new one.
int inplace(const wchar_t *w, const content &ct,
	    const inputs *in)
{
	HANDLE h = CreateFileW(w, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
			       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return errof(GetLastError());
	int err = 0;
	BY_HANDLE_FILE_INFORMATION info;
	LARGE_INTEGER n;
	if (GetFileType(h) != FILE_TYPE_DISK)
		err = put(h, ct, 0, ct.size);
	else if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &n))
		err = errof(GetLastError());
	else if (isin(in, info))
		err = sameinput;
	else if (!(err = overwrite(h, ct, uint64_t(n.QuadPart))) && !FlushFileBuffers(h))
		err = errof(GetLastError()); // on the disk before the image is said to be written
	if (!CloseHandle(h) && !err)
		err = errof(GetLastError());
	return err;
}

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
HANDLE maketemp(const wchar_t *p, size_t dir, bool shortname, DWORD &why, wchar_t *tmp)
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

} // namespace winsys

using namespace winsys;

int emit(const content &ct)
{
	_setmode(_fileno(stdout), _O_BINARY);
	return put(HANDLE(_get_osfhandle(_fileno(stdout))), ct, 0, ct.size);
}
