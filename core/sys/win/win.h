// What the Windows files of core/sys/ share: wide names, the reasons of
// errors, identity, the writing of a file, and the temporary name.
// Private to them.
#pragma once

#include "../out.h"
#include "../sys.h"

#include <windows.h>

namespace winsys {

// Names are UTF-8 to the programs and UTF-16 to Windows.
bool wide(const char *s, wchar_t *w, size_t n);
// The errno for a Windows error.
int errof(DWORD e);
// What a name is now: its identity and kind, from a handle that follows
// no link where link.
bool identify(const wchar_t *w, BY_HANDLE_FILE_INFORMATION *info, DWORD *type, bool link);

inline bool same(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
	return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
	       a.nFileIndexLow == b.nFileIndexLow;
}

// The inputs, which are never written: what each of them is.
struct inputs {
	BY_HANDLE_FILE_INFORMATION info[maxin];
	size_t n;
};

inline bool isin(const inputs *in, const BY_HANDLE_FILE_INFORMATION &info)
{
	for (size_t i = 0; in && i < in->n; i++)
		if (same(in->info[i], info))
			return true;
	return false;
}

// Bytes [from, to) of ct, from where the handle stands.
int put(HANDLE h, const content &ct, uint64_t from, uint64_t to);
// Through the name as it stands: a link's target, a file every hard link
// sees, a device or a pipe, or a file in a folder that takes no new one.
int inplace(const wchar_t *w, const content &ct, const inputs *in);

// Room for any full name, and for the temporary one beside it.
constexpr size_t widemax = 32768;
// The whole path of name, as \\?\ takes it past MAX_PATH; null, with the
// errno in err, where there is none.  Valid until the next call.
wchar_t *longpath(const char *name, int &err);
// A new file of ours in the folder of p (its first dir characters), its
// name in tmp; INVALID_HANDLE_VALUE, with the reason in why, where none
// can be made.
HANDLE maketemp(const wchar_t *p, size_t dir, bool shortname, DWORD &why, wchar_t *tmp);

} // namespace winsys
