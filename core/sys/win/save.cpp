// The steps of save.cpp on Windows that look at names: what a name is and
// how it is written, and the last check.
#include "win.h"

#include <cerrno>
#include <cwchar>

namespace varnock::saving {

int examine(outname &o, const inputids &in)
{
	osname &s = *o.os;
	s.temp[0] = L'\0';
	int err;
	wchar_t *p = longpath(o.name, err);
	if (!p)
		return err;
	wcsncpy(s.path, p, widemax - 1);
	s.path[widemax - 1] = L'\0';
	BY_HANDLE_FILE_INFORMATION info;
	DWORD type = FILE_TYPE_DISK, attr = GetFileAttributesW(s.path);
	o.old = attr != INVALID_FILE_ATTRIBUTES;
	if (o.old && (attr & FILE_ATTRIBUTE_DIRECTORY))
		return EISDIR;
	if (o.old && !(attr & FILE_ATTRIBUTE_REPARSE_POINT) && (attr & FILE_ATTRIBUTE_READONLY))
		return EACCES; // a file we may not write is not ours to replace either
	// A device, a link, or a file of several names: in place.
	bool over = o.old && (!identify(s.path, &info, &type, true) || type != FILE_TYPE_DISK ||
				     (attr & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1);
	o.how = !over ? way::replace : type == FILE_TYPE_DISK ? way::overwrite : way::device;
	// An input under the name, through a link too, is never written.
	if (o.old && identify(s.path, &info, &type, false) && type == FILE_TYPE_DISK) {
		o.knownid = true;
		o.id = idof(info);
		if (in.has(o.id))
			return nameisinput;
	}
	// A file that another program holds open with no leave to remove it
	// is refused only at its replacement, after earlier lanes were
	// replaced: found here, before anything is, and again just before the
	// first rename.  One written in place must take the write.
	return o.old ? freeto(s.path, over) : 0;
}

int freeto(const wchar_t *path, bool over)
{
	DWORD want = over ? GENERIC_WRITE : DELETE;
	HANDLE h = CreateFileW(path, want, FILE_SHARE_READ | FILE_SHARE_WRITE | (over ? 0 : FILE_SHARE_DELETE), nullptr,
		OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return errof(GetLastError());
	CloseHandle(h);
	return 0;
}

int stillfree(const outname &o)
{
	return o.old ? freeto(o.os->path, false) : 0;
}

int stillnotinput(const outname &o, const inputids &in)
{
	BY_HANDLE_FILE_INFORMATION info;
	DWORD type;
	return identify(o.os->path, &info, &type, true) && type == FILE_TYPE_DISK && in.has(idof(info)) ? nameisinput
													: 0;
}

} // namespace varnock::saving
