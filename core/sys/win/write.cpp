// The writing of a file on Windows: the temporary file made, filled and
// put in its place, a file written in place with the old content safe,
// the long path, and standard output.
#include "win.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>

namespace varnock::saving {

namespace {

// Room for any full name, and for the temporary one beside it.
wchar_t rel[widemax], w[widemax];

bool seek(HANDLE h, uint64_t at)
{
	LARGE_INTEGER li;
	li.QuadPart = LONGLONG(at);
	return SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
}

// A disk file overwritten, old bytes long: the part past the old end
// first, and the old bytes only once the room for it is there, so that a
// full disk or a quota leaves the file as it was.
int overwrite(HANDLE h, const bytesource &b, uint64_t old)
{
	int err = 0;
	if (b.size > old) {
		if (!seek(h, old))
			return errof(GetLastError());
		if ((err = writeout(h, b, old, b.size)) != 0) {
			if (seek(h, old) && SetEndOfFile(h)) {
				// The old bytes are whole; the write's error is the one to tell.
			}
			return err;
		}
	}
	if (!seek(h, 0))
		return errof(GetLastError());
	if ((err = writeout(h, b, 0, old)) != 0)
		return err;
	if (old > b.size && !(seek(h, b.size) && SetEndOfFile(h)))
		return errof(GetLastError());
	return 0;
}

// Whether the file open as h goes as it is closed.
bool ondispose(HANDLE h, bool go)
{
	FILE_DISPOSITION_INFO d;
	d.DeleteFile = go;
	return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d);
}

} // namespace

int writeout(HANDLE h, const bytesource &b, uint64_t from, uint64_t to)
{
	auto write = [h](const unsigned char *p, uint64_t n, uint64_t) -> long {
		DWORD k = 0;
		if (!WriteFile(h, p, n < 1u << 30 ? DWORD(n) : 1u << 30, &k, nullptr))
			return -long(errof(GetLastError()));
		return long(k);
	};
	return writepieces(write, b, from, to);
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

// A new file of ours beside the name, as .NAME.XXXXXX, so that the
// replacement stays on one volume, or a short name where NAME leaves no
// room for the rest.
int maketemp(outname &o)
{
	osname &s = *o.os;
	const wchar_t *p = s.path;
	size_t n = wcslen(p), dir = n;
	while (dir > 0 && p[dir - 1] != L'/' && p[dir - 1] != L'\\')
		dir--;
	bool shortname = n - dir + 8 > MAX_PATH - 5;
	DWORD why = 0;
	for (unsigned k = 0; s.h == INVALID_HANDLE_VALUE && k < 100; k++) {
		unsigned tag = (GetCurrentProcessId() * 7919u + GetTickCount() + k * 104729u) & 0xFFFFFF;
		wmemcpy(s.temp, p, dir);
		if (shortname)
			swprintf(s.temp + dir, widemax + 32 - dir, L".varnock%06X", tag);
		else
			swprintf(s.temp + dir, widemax + 32 - dir, L".%ls.%06X", p + dir, tag);
		s.h = CreateFileW(
			s.temp, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		why = s.h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
		if ((why == ERROR_FILENAME_EXCED_RANGE || why == ERROR_INVALID_NAME) && !shortname)
			shortname = true;
		else if (why != 0 && why != ERROR_FILE_EXISTS)
			break;
	}
	if (s.h != INVALID_HANDLE_VALUE) {
		// Removed as it is closed until it is whole and put in its place,
		// also where Ctrl-C, a closed console or a kill ends us.
		o.staged = true;
		ondispose(s.h, true);
		return 0;
	}
	s.temp[0] = L'\0';
	// A folder we may not write in: in place.  No room or a read-only
	// volume: an error, and the old image stays.
	return why == ERROR_ACCESS_DENIED ? notemp : errof(why);
}

int filltemp(outname &o)
{
	osname &s = *o.os;
	int err = writeout(s.h, *o.bytes, 0, o.bytes->size);
	// On the disk before its name is.
	if (!err && !FlushFileBuffers(s.h))
		err = errof(GetLastError());
	return err;
}

int puttemp(outname &o)
{
	osname &s = *o.os;
	// Kept from here on, and closed to be moved.
	if (!ondispose(s.h, false))
		return errof(GetLastError());
	bool closed = CloseHandle(s.h);
	s.h = INVALID_HANDLE_VALUE;
	if (!closed)
		return errof(GetLastError());
	// An old file keeps its attributes and access rights; a new one gets
	// those of the folder, as any new file does.  The old one is kept
	// aside, beside the temporary file, until every lane is put, so that
	// a lane refused later can give every earlier one its old file again.
	s.back[0] = L'\0';
	if (o.old)
		swprintf(s.back, widemax + 33, L"%ls~", s.temp);
	if (o.old ? ReplaceFileW(s.path, s.temp, s.back, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
		  : MoveFileExW(s.temp, s.path, MOVEFILE_REPLACE_EXISTING)) {
		s.temp[0] = L'\0';
		o.staged = false;
		o.put = true;
		return 0;
	}
	DWORD e = GetLastError();
	// 1177: the old file is under the name kept aside, the new one still
	// under its temporary name; it may be the only copy of the new image,
	// so it is moved again, never removed, or else the old one goes back.
	// This, 1176 (both files under their own names still) and 1175 (the
	// old file could not be removed) name a file held open or refused to
	// us: EACCES.
	if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
		if (MoveFileExW(s.temp, s.path, MOVEFILE_REPLACE_EXISTING)) {
			s.temp[0] = L'\0';
			o.staged = false;
			o.put = true;
			return 0;
		}
		MoveFileExW(s.back, s.path, 0);
	}
	s.back[0] = L'\0';
	return e == ERROR_UNABLE_TO_MOVE_REPLACEMENT || e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
			       e == ERROR_UNABLE_TO_REMOVE_REPLACED
		       ? EACCES
		       : errof(e);
}

int putback(outname &o)
{
	osname &s = *o.os;
	bool ok = s.back[0] ? MoveFileExW(s.back, s.path, MOVEFILE_REPLACE_EXISTING) : DeleteFileW(s.path);
	s.back[0] = L'\0';
	o.put = false;
	return ok ? 0 : errof(GetLastError());
}

void dropold(outname &o)
{
	if (o.os->back[0])
		DeleteFileW(o.os->back);
	o.os->back[0] = L'\0';
	o.put = false;
}

// Through the name as it stands: a link's target, a file every hard link
// sees, a device or a pipe, or a file in a folder that takes no new one.
int openinplace(outname &o, const inputids &in)
{
	osname &s = *o.os;
	s.h = CreateFileW(s.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
		FILE_ATTRIBUTE_NORMAL, nullptr);
	if (s.h == INVALID_HANDLE_VALUE)
		return errof(GetLastError());
	o.made = GetLastError() != ERROR_ALREADY_EXISTS;
	o.open = true;
	BY_HANDLE_FILE_INFORMATION info;
	LARGE_INTEGER n;
	s.disk = GetFileType(s.h) == FILE_TYPE_DISK;
	if (s.disk && !(GetFileInformationByHandle(s.h, &info) && GetFileSizeEx(s.h, &n)))
		return errof(GetLastError());
	s.size = s.disk ? uint64_t(n.QuadPart) : 0;
	o.knownid = s.disk;
	o.id = s.disk ? idof(info) : fileid{};
	return s.disk && in.has(o.id) ? nameisinput : 0;
}

int writeinplace(outname &o)
{
	osname &s = *o.os;
	int err = s.disk ? overwrite(s.h, *o.bytes, s.size) : writeout(s.h, *o.bytes, 0, o.bytes->size);
	// On the disk before the image is said to be written.
	if (!err && s.disk && !FlushFileBuffers(s.h))
		err = errof(GetLastError());
	if (!CloseHandle(s.h) && !err)
		err = errof(GetLastError());
	s.h = INVALID_HANDLE_VALUE;
	o.open = false;
	return err;
}

void removetemp(outname &o)
{
	// Marked to go as it is closed, where it is open still.
	if (o.os->h != INVALID_HANDLE_VALUE)
		CloseHandle(o.os->h);
	o.os->h = INVALID_HANDLE_VALUE;
	if (o.os->temp[0])
		DeleteFileW(o.os->temp);
	o.os->temp[0] = L'\0';
	o.staged = false;
}

void unmake(outname &o)
{
	DeleteFileW(o.os->path);
	o.made = false;
}

void closeup(outname &o)
{
	if (o.os->h != INVALID_HANDLE_VALUE)
		CloseHandle(o.os->h);
	o.os->h = INVALID_HANDLE_VALUE;
	o.open = false;
}

// A console closed or Ctrl-C: the signals of POSIX systems, which the
// process meets here alone.
void catchstops(outname *, size_t) {}
void holdstops() {}
void releasestops() {}

} // namespace varnock::saving

namespace varnock {

namespace {

// The final path of the file open as h, as Windows resolves it; false
// where it cannot be read.
bool finalname(HANDLE h, wchar_t *buf)
{
	DWORD n = GetFinalPathNameByHandleW(h, buf, DWORD(saving::widemax), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
	return n > 0 && n < saving::widemax;
}

// Whether standard output, a disk file open as h, is input f: by the
// file's identity, else, where a handle with no leave to read attributes
// hides it, by the final path name; one that tells neither may be the
// input, and is taken for it.
bool isinput(HANDLE h, FILE *f)
{
	static wchar_t out[saving::widemax], inp[saving::widemax];
	HANDLE ih = HANDLE(_get_osfhandle(_fileno(f)));
	if (GetFileType(ih) != FILE_TYPE_DISK)
		return false;
	BY_HANDLE_FILE_INFORMATION info;
	saving::fileid id;
	if (GetFileInformationByHandle(h, &info))
		return saving::identify(f, id) && id == saving::idof(info);
	return !finalname(h, out) || !finalname(ih, inp) || _wcsicmp(out, inp) == 0;
}

} // namespace

int writestdout(const bytesource &b, FILE *const *in, size_t nin)
{
	HANDLE h = HANDLE(_get_osfhandle(_fileno(stdout)));
	for (size_t i = 0; GetFileType(h) == FILE_TYPE_DISK && i < nin; i++)
		if (isinput(h, in[i]))
			return nameisinput;
	_setmode(_fileno(stdout), _O_BINARY);
	return saving::writeout(h, b, 0, b.size);
}

} // namespace varnock
