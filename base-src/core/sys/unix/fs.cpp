// The calls of sys.h on POSIX systems that read: names, descriptors,
// identity, memory; and the record of each name that is saved.
#include "unix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace varnock {

using saving::idof;

namespace saving {

namespace {
osname records[maxlanes];
} // namespace

osname *osrecord(size_t k)
{
	return &records[k];
}

bool identify(FILE *f, fileid &id)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && (id = idof(st), true);
}

} // namespace saving

void utf8console() {}

void *alloczeroed(size_t n)
{
	void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	return p == MAP_FAILED ? nullptr : p;
}

void freezeroed(void *p, size_t n)
{
	munmap(p, n);
}

FILE *openinput(const char *name)
{
	FILE *f = fopen(name, "rb");
	// Standard input named again, as /dev/stdin or by its own name, opens
	// the file anew from its start: the typed names before the HEX text
	// are not read again as records.
	struct stat a, s;
	if (f && fstat(fileno(f), &a) == 0 && fstat(0, &s) == 0 && S_ISREG(a.st_mode) && idof(a) == idof(s)) {
		// Where stdio has it, a character read past the names and put
		// back being the file's.
		off_t at = ftello(stdin);
		if (at > 0 && lseek(fileno(f), at, SEEK_SET) != at) {
			int err = errno;
			fclose(f);
			errno = err;
			return nullptr;
		}
	}
	return f;
}

bool nameisregularfile(const char *name)
{
	struct stat st;
	return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

long readsome(FILE *f, void *buf, size_t n)
{
	ssize_t k;
	while ((k = read(fileno(f), buf, n)) < 0 && errno == EINTR)
		;
	return long(k);
}

bool isregularfile(FILE *f)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

bool isterminal(FILE *f)
{
	return isatty(fileno(f)) == 1;
}

bool hassuffix(const char *name, const char *suffix)
{
	size_t n = strlen(name), k = strlen(suffix);
	return n >= k && strcmp(name + n - k, suffix) == 0;
}

FILE *openstdin()
{
	return stdin;
}

bool samefile(FILE *f, const char *name)
{
	struct stat si, so;
	return fstat(fileno(f), &si) == 0 && stat(name, &so) == 0 && idof(si) == idof(so);
}

bool isstdout(const char *name)
{
	struct stat o, n;
	return fstat(1, &o) == 0 && !S_ISREG(o.st_mode) && stat(name, &n) == 0 && idof(o) == idof(n);
}

bool isdevicename(const char *name)
{
	struct stat st;
	return stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

} // namespace varnock
