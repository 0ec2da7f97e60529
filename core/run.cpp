#include "convert.h"
#include "sys.h"

#include <cinttypes>
#include <cstring>

namespace {

void report(const char *prog, const char *fnami, const result &r)
{
	auto at = [&] { printf("%s: %s: line %" PRIu64 ": ", prog, fnami, r.line); };
	switch (r.f) {
	case none:
		break;
	case ended:
		at();
		puts("unexpected end of file");
		break;
	case digit:
		at();
		if (r.c >= 0x20 && r.c < 0x7F)
			printf("invalid hex digit '%c'\n", r.c);
		else
			printf("invalid hex digit '\\x%02X'\n", r.c);
		break;
	case wide:
		at();
		puts("addresses above FFFF are not supported");
		break;
	case extlen:
		at();
		puts("bad extended address record");
		break;
	case enddata:
		at();
		puts("end record with data");
		break;
	case rtype:
		at();
		printf("unsupported record type %02X\n", r.c);
		break;
	case conflict:
		at();
		printf("address %04X given twice with different data\n", r.addr);
		break;
	case rdfail:
		printf("%s: %s: %s\n", prog, fnami, strerror(r.err));
		break;
	}
}

} // namespace

int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo)
{
	if (samefile(infile, fnamo)) {
		printf("%s: %s: is the input file, not overwritten\n", prog, fnamo);
		fclose(infile);
		return xfail;
	}
	static image img;
	result r = convert(infile, img);
	if (r.f != none) {
		report(prog, fnami, r);
		return xfail;
	}
	if (int err = save(fnamo, img.b, img.len)) {
		printf("%s: %s: %s\n", prog, fnamo, strerror(err));
		return xfail;
	}
	return xok;
}
