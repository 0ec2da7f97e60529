// A file, or the lanes of an EPROM set, put under their names as one on
// Windows: each through a temporary file put in its place, or in place
// where that cannot be.
#include "win.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include <io.h>

using namespace winsys;

namespace {

// One name to write, and how: through a temporary file beside it put in
// its place, or in place, through the name as it stands.
struct target {
	const content *ct;
	wchar_t path[widemax];
	wchar_t tmp[widemax + 32];
	bool old, staged;
	enum { viatemp, inplace } how;
};
target targets[maxout];

// How t is to be written, or the errno that stops it before anything is.
int classify(target &t, const char *name, const inputs *in)
{
	t.staged = false;
	int err;
	wchar_t *p = longpath(name, err);
	if (!p)
		return err;
	wcsncpy(t.path, p, widemax - 1);
	t.path[widemax - 1] = L'\0';
	BY_HANDLE_FILE_INFORMATION info;
	DWORD type, attr = GetFileAttributesW(t.path);
	t.old = attr != INVALID_FILE_ATTRIBUTES;
	if (t.old && (attr & FILE_ATTRIBUTE_DIRECTORY))
		return EISDIR;
	if (t.old && !(attr & FILE_ATTRIBUTE_REPARSE_POINT) && (attr & FILE_ATTRIBUTE_READONLY))
		return EACCES; // a file we may not write is not ours to replace either
	// A device, a link, or a file of several names.
	bool over = t.old && (!identify(t.path, &info, &type, true) || type != FILE_TYPE_DISK ||
			      (attr & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1);
	t.how = over ? target::inplace : target::viatemp;
	// An input under the name, through a link too, is never written.
	if (t.old && identify(t.path, &info, &type, false) && type == FILE_TYPE_DISK && isin(in, info))
		return sameinput;
	if (over) {
		// One written in place must take the write, found before anything is.
		HANDLE h = CreateFileW(t.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
				       FILE_ATTRIBUTE_NORMAL, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			return errof(GetLastError());
		CloseHandle(h);
	}
	return 0;
}

// The temporary file of t made and filled; 0 or the errno.  A folder that
// takes no new file: in place.
int stage(target &t)
{
	// .NAME.XXXXXX beside it, so that the replacement stays on one volume;
	// a short name where NAME leaves no room for the rest.
	const wchar_t *p = t.path;
	size_t n = wcslen(p), dir = n;
	while (dir > 0 && p[dir - 1] != L'/' && p[dir - 1] != L'\\')
		dir--;
	DWORD why = 0;
	HANDLE h = maketemp(p, dir, n - dir + 8 > MAX_PATH - 5, why, t.tmp);
	if (why == ERROR_ACCESS_DENIED) {
		t.how = target::inplace; // a folder we may not write in
		return 0;
	}
	if (h == INVALID_HANDLE_VALUE)
		return errof(why); // no room or a read-only volume: the old image stays
	t.staged = true;
	int err = put(h, *t.ct, 0, t.ct->size);
	// On the disk before its name is.
	if (!err && !FlushFileBuffers(h))
		err = errof(GetLastError());
	if (!CloseHandle(h) && !err)
		err = errof(GetLastError());
	return err;
}

// The temporary file of t put in its place.
int place(target &t)
{
	// An old file keeps its attributes and access rights; a new one gets
	// those of the folder, as any new file does.
	if (t.old ? ReplaceFileW(t.path, t.tmp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
		  : MoveFileExW(t.tmp, t.path, MOVEFILE_REPLACE_EXISTING)) {
		t.staged = false;
		return 0;
	}
	DWORD e = GetLastError();
	// 1176 and 1177: the old file is out of the way or untouched, but the
	// new one still has its temporary name; it may be the only copy of the
	// new image, so it is moved again, never removed.  These, and 1175
	// (the old file could not be removed), name a file held open or
	// refused to us: EACCES.
	if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT || e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
		t.staged = false;
		return MoveFileExW(t.tmp, t.path, MOVEFILE_REPLACE_EXISTING) ? 0 : EACCES;
	}
	return e == ERROR_UNABLE_TO_REMOVE_REPLACED ? EACCES : errof(e);
}

} // namespace

int saveall(const char *const *names, const content *cs, size_t n, FILE *const *in, size_t nin, size_t &bad)
{
	static inputs is;
	is.n = 0;
	for (size_t i = 0; i < nin && i < maxin; i++) {
		HANDLE ih = HANDLE(_get_osfhandle(_fileno(in[i])));
		if (GetFileType(ih) == FILE_TYPE_DISK && GetFileInformationByHandle(ih, &is.info[is.n]))
			is.n++;
	}
	n = n < maxout ? n : maxout;
	bad = 0;
	int err = 0;
	for (size_t i = 0; i < n && !err; i++) {
		targets[i].ct = &cs[i];
		if ((err = classify(targets[i], names[i], &is)) != 0)
			bad = i;
	}
	// Every temporary file whole, then what is written in place (which
	// keeps its old content where it fails), and only then any put in its
	// place.
	for (size_t i = 0; i < n && !err; i++)
		if (targets[i].how == target::viatemp && (err = stage(targets[i])) != 0)
			bad = i;
	for (size_t i = 0; i < n && !err; i++)
		if (targets[i].how == target::inplace && (err = inplace(targets[i].path, *targets[i].ct, &is)) != 0)
			bad = i;
	// The names may have been made other names of an input meanwhile.
	BY_HANDLE_FILE_INFORMATION info;
	DWORD type;
	for (size_t i = 0; i < n && !err; i++)
		if (targets[i].staged && identify(targets[i].path, &info, &type, true) && type == FILE_TYPE_DISK &&
		    isin(&is, info)) {
			err = sameinput;
			bad = i;
		}
	for (size_t i = 0; i < n && !err; i++)
		if (targets[i].staged && (err = place(targets[i])) != 0)
			bad = i;
	for (size_t i = 0; i < n; i++)
		if (targets[i].staged) {
			DeleteFileW(targets[i].tmp);
			targets[i].staged = false;
		}
	return err;
}
