// What the Windows files of core/sys/ share: wide names, the reasons of
// errors, identity, the writing of a file, and what is kept of each name
// that is saved.  Private to them.
#pragma once

#include "../savesteps.h"
#include "../sys.h"

#include <windows.h>

namespace varnock::saving {

// Names are UTF-8 to the programs and UTF-16 to Windows.
bool wide(const char *s, wchar_t *w, size_t n);
// The errno for a Windows error.
int errof(DWORD e);
// What a name is now: its identity and kind, from a handle that follows
// no link where link.
bool identify(const wchar_t *w, BY_HANDLE_FILE_INFORMATION *info, DWORD *type, bool link);

inline fileid idof(const BY_HANDLE_FILE_INFORMATION &info)
{
	return {info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Whether the file of the name may be opened to be written in place
// (over), or else renamed over: no other program holds it open with no
// leave to.  0 or the errno.
int freeto(const wchar_t *path, bool over);

// Bytes [from, to) of b, from where the handle stands.
int writeout(HANDLE h, const bytesource &b, uint64_t from, uint64_t to);

// Room for any full name, and for the temporary one beside it.
constexpr size_t widemax = 32768;
// The whole path of name, as \\?\ takes it past MAX_PATH; null, with the
// errno in err, where there is none.  Valid until the next call.
wchar_t *longpath(const char *name, int &err);

struct osname {
	wchar_t path[widemax];           // the whole name
	wchar_t temp[widemax + 32];      // the temporary file's, where it is made
	wchar_t back[widemax + 33];      // the old file's, kept aside once it is replaced
	HANDLE h = INVALID_HANDLE_VALUE; // the temporary file, or the file written in place
	bool disk = false;               // the file written in place is a disk file, size bytes long
	uint64_t size = 0;
};

} // namespace varnock::saving
