// The calls of sys.h on Windows that read: names made wide, handles for
// identity, memory, the console; and the record of each name that is
// saved.
#include "win.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>

namespace varnock::saving {

namespace {
osname records[maxlanes];
} // namespace

osname *osrecord(size_t k)
{
	return &records[k];
}

bool identify(FILE *f, fileid &id)
{
	HANDLE h = HANDLE(_get_osfhandle(_fileno(f)));
	BY_HANDLE_FILE_INFORMATION info;
	if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info))
		return false;
	id = idof(info);
	return true;
}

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
		return EACCES;
	case ERROR_SHARING_VIOLATION: // open in another program
	case ERROR_LOCK_VIOLATION:
		return EBUSY;
	case ERROR_BROKEN_PIPE: // the reader is gone
	case ERROR_NO_DATA:
		return EPIPE;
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
	HANDLE h = CreateFileW(w, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
		FILE_FLAG_BACKUP_SEMANTICS | (link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return false;
	*type = GetFileType(h);
	bool ok = *type != FILE_TYPE_DISK || GetFileInformationByHandle(h, info);
	CloseHandle(h);
	return ok;
}

} // namespace varnock::saving

namespace varnock {

using namespace saving;

void *alloczeroed(size_t n)
{
	return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void freezeroed(void *p, size_t)
{
	VirtualFree(p, 0, MEM_RELEASE);
}

// An allocation each: Windows gives back only a whole allocation.
bool allocpieces(void **pieces, size_t n, size_t size)
{
	for (size_t i = 0; i < n; i++)
		if (!(pieces[i] = alloczeroed(size))) {
			freepieces(pieces, i, size);
			return false;
		}
	return true;
}

void freepieces(void *const *pieces, size_t n, size_t size)
{
	for (size_t i = 0; i < n; i++)
		freezeroed(pieces[i], size);
}

void utf8console()
{
	SetConsoleCP(CP_UTF8);
	SetConsoleOutputCP(CP_UTF8);
}

namespace {
// A name made wide: room for every name Windows takes, \\?\ ones too.
wchar_t w[widemax];
} // namespace

long readstart(const char *name, void *buf, size_t n)
{
	FILE *f = openinput(name);
	if (!f)
		return -1;
	size_t k = fread(buf, 1, n, f);
	bool bad = ferror(f) != 0;
	fclose(f);
	return bad ? -1 : long(k);
}

bool holdable(const char *name)
{
	const char *p = name;
	auto sep = [](char c) { return c == '\\' || c == '/'; };
	// \\?\ and \\.\ hold a ? or a . of their own, then perhaps a drive.
	if (sep(p[0]) && sep(p[1]) && (p[2] == '?' || p[2] == '.') && sep(p[3]))
		p += 4;
	if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':')
		p += 2;
	return !strpbrk(p, "<>|\"*?:");
}

FILE *openinput(const char *name)
{
	if (!wide(name, w, widemax)) {
		errno = ENOENT;
		return nullptr;
	}
	FILE *f = _wfopen(w, L"rb");
	// A folder opens as "access denied" here, and a file that another
	// program holds open too: each told as what it is.
	DWORD attr, why = GetLastError();
	if (!f && errno == EACCES && (attr = GetFileAttributesW(w)) != INVALID_FILE_ATTRIBUTES &&
		(attr & FILE_ATTRIBUTE_DIRECTORY))
		errno = EISDIR;
	else if (!f && errno == EACCES && (why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION))
		errno = EBUSY;
	return f;
}

bool nameisregularfile(const char *name)
{
	DWORD attr;
	return wide(name, w, widemax) && (attr = GetFileAttributesW(w)) != INVALID_FILE_ATTRIBUTES &&
	       !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

long readsome(FILE *f, void *buf, size_t n)
{
	return _read(_fileno(f), buf, unsigned(n));
}

bool isregularfile(FILE *f)
{
	return GetFileType(HANDLE(_get_osfhandle(_fileno(f)))) == FILE_TYPE_DISK;
}

bool wholefile(FILE *f, uint64_t &size)
{
	HANDLE h = HANDLE(_get_osfhandle(_fileno(f)));
	LARGE_INTEGER n;
	if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &n) || _lseeki64(_fileno(f), 0, SEEK_CUR) != 0)
		return false;
	size = uint64_t(n.QuadPart);
	return true;
}

long readat(FILE *f, void *buf, size_t n, uint64_t at)
{
	OVERLAPPED o{};
	o.Offset = DWORD(at);
	o.OffsetHigh = DWORD(at >> 32);
	DWORD got = 0;
	if (!ReadFile(HANDLE(_get_osfhandle(_fileno(f))), buf, DWORD(n), &got, &o)) {
		DWORD e = GetLastError();
		if (e == ERROR_HANDLE_EOF)
			return 0;
		errno = saving::errof(e);
		return -1;
	}
	return long(got);
}

unsigned processors()
{
	SYSTEM_INFO si;
	GetSystemInfo(&si);
	return si.dwNumberOfProcessors > 1 ? unsigned(si.dwNumberOfProcessors) : 1;
}

namespace {

struct job {
	void (*f)(void *, unsigned);
	void *ctx;
	unsigned k;
};

DWORD WINAPI startjob(void *p)
{
	const job *j = static_cast<const job *>(p);
	j->f(j->ctx, j->k);
	return 0;
}

} // namespace

void onthreads(unsigned n, void (*f)(void *ctx, unsigned k), void *ctx)
{
	constexpr unsigned most = 64;
	HANDLE th[most] = {};
	job jobs[most];
	n = n < most ? n : most;
	for (unsigned k = 1; k < n; k++) {
		jobs[k] = {f, ctx, k};
		if (!(th[k] = CreateThread(nullptr, 0, startjob, &jobs[k], 0, nullptr)))
			f(ctx, k);
	}
	f(ctx, 0);
	for (unsigned k = 1; k < n; k++)
		if (th[k]) {
			WaitForSingleObject(th[k], INFINITE);
			CloseHandle(th[k]);
		}
}

bool isterminal(FILE *f)
{
	DWORD mode;
	return GetConsoleMode(HANDLE(_get_osfhandle(_fileno(f))), &mode) != 0;
}

bool hassuffix(const char *name, const char *suffix)
{
	size_t n = strlen(name), k = strlen(suffix);
	return n >= k && _stricmp(name + n - k, suffix) == 0;
}

FILE *openstdin()
{
	_setmode(_fileno(stdin), _O_BINARY);
	return stdin;
}

bool samefile(FILE *f, const char *name)
{
	BY_HANDLE_FILE_INFORMATION a, b;
	DWORD type;
	HANDLE h = HANDLE(_get_osfhandle(_fileno(f)));
	return wide(name, w, widemax) && GetFileInformationByHandle(h, &a) && identify(w, &b, &type, false) &&
	       type == FILE_TYPE_DISK && idof(a) == idof(b);
}

bool isstdout(const char *)
{
	// A console or a pipe has no volume and file index to know it by, and
	// a disk file is replaced whole: nothing to refuse by identity here.
	return false;
}

bool isdevicename(const char *name)
{
	int err;
	wchar_t *w = longpath(name, err);
	DWORD type;
	BY_HANDLE_FILE_INFORMATION info;
	return w && identify(w, &info, &type, false) && type != FILE_TYPE_DISK;
}

} // namespace varnock
