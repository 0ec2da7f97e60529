#include "convert.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

void report(const char *prog, const char *fnami, const char *fnamo, const result &r)
{
	switch (r.f) {
	case none:
		break;
	case ended:
		printf("%s: %s: line %lu: unexpected end of file\n", prog, fnami, r.line);
		break;
	case digit:
		if (r.c >= 0x20 && r.c < 0x7F)
			printf("%s: %s: line %lu: invalid hex digit '%c'\n", prog, fnami, r.line, r.c);
		else
			printf("%s: %s: line %lu: invalid hex digit '\\x%02X'\n", prog, fnami, r.line, r.c);
		break;
	case wide:
		printf("%s: %s: line %lu: addresses above FFFF are not supported\n", prog, fnami, r.line);
		break;
	case rtype:
		printf("%s: %s: line %lu: unsupported record type %02X\n", prog, fnami, r.line, r.c);
		break;
	case rdfail:
		printf("%s: %s: %s\n", prog, fnami, strerror(r.err));
		break;
	case wrfail:
		printf("%s: %s: %s\n", prog, fnamo, strerror(r.err));
		break;
	}
}

} // namespace

int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo, variant v)
{
	struct stat si, so;
	if (fstat(fileno(infile), &si) == 0 && stat(fnamo, &so) == 0 &&
	    si.st_dev == so.st_dev && si.st_ino == so.st_ino) {
		printf("%s: %s: is the input file, not overwritten\n", prog, fnamo);
		fclose(infile);
		return xfail;
	}
	FILE *otfile = fopen(fnamo, "wb");
	if (!otfile) {
		printf("%s: %s: %s\n", prog, fnamo, strerror(errno));
		fclose(infile);
		return xfail;
	}
	// Only a regular file may be removed after a failure: never a device
	// such as /dev/null or a pipe someone handed us by name.
	bool regular = fstat(fileno(otfile), &so) == 0 && S_ISREG(so.st_mode);

	result r = convert(infile, otfile, v);
	if (r.f == none)
		return xok;
	report(prog, fnami, fnamo, r);
	// Through a link it is the file written that goes, not the link.
	char real[PATH_MAX];
	const char *written = realpath(fnamo, real) ? real : fnamo;
	if (regular && remove(written) != 0)
		printf("%s: %s: cannot remove incomplete image: %s\n", prog, fnamo, strerror(errno));
	return xfail;
}
