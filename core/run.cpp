/*
 * Turns one input into one image file and tells on standard output what went wrong. The input is
 * converted whole in memory first, its warnings and any fault are printed, and the output name is
 * written only when there was no fault. The input handle is closed here on every path, so a caller
 * must not use it again.
 */
#include "run.h"
#include "sys.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace {

// Where a fault or warning is, as editors and problem matchers read it.
void at(const char *prog, const char *fnami, uint64_t line, uint64_t col)
{
	printf("%s: %s:%" PRIu64 ":%" PRIu64 ": ", prog, fnami, line, col);
}

void report(const char *prog, const char *fnami, const result &r)
{
	// nwarn can exceed maxwarn, but w is read only below that bound.
	for (uint64_t i = 0; i < r.nwarn && i < maxwarn; i++) {
		const warning &w = r.w[i];
		at(prog, fnami, w.line, w.col);
		if (w.k == woverlap)
			printf("warning: address %04X given before with other data; the later byte is kept\n", unsigned(w.addr));
		else if (w.given < 0)
			puts("warning: no checksum");
		else
			printf("warning: checksum %02X, the record sums to %02X\n", w.given, w.want);
	}
	if (r.nwarn > maxwarn)
		printf("%s: %s: warning: %" PRIu64 " more records with a bad checksum\n", prog, fnami,
		       r.nwarn - maxwarn);

	if (r.f == none)
		return;
	// A failed read is told by its errno, without line or column.
	if (r.f == rdfail) {
		printf("%s: %s: %s\n", prog, fnami, strerror(r.err));
		return;
	}
	at(prog, fnami, r.line, r.col);
	switch (r.f) {
	case ended:
		puts("unexpected end of file");
		break;
	case digit:
		// Printable ASCII is shown as itself, 0x47 as 'G'; other bytes, such as 0x09, as '\x09',
		// so that none reaches the terminal raw.
		if (r.c >= 0x20 && r.c < 0x7F)
			printf("invalid hex digit '%c'\n", r.c);
		else
			printf("invalid hex digit '\\x%02X'\n", r.c);
		break;
	case above:
		puts("addresses above FFFF are not supported");
		break;
	case extlen:
		puts("bad extended address record");
		break;
	case enddata:
		puts("end record with data");
		break;
	case rtype:
		printf("unsupported record type %02X\n", r.c);
		break;
	default:
		break;
	}
}

} // namespace

int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo, const opts &o)
{
	if (samefile(infile, fnamo)) {
		printf("%s: %s: is the input file, not overwritten\n", prog, fnamo);
		fclose(infile);
		return xfail;
	}
	static image img;
	result r = convert(infile, img, o);
	report(prog, fnami, r);
	if (r.f != none) {
		fclose(infile);
		return xfail;
	}
	// The input stays open until the image is in place, so that save can
	// tell whether the output name has become another name of it.
	int err = save(fnamo, img.b, img.len, o.size > img.len ? o.size : img.len, o.fill, infile);
	// Tested before strerror, as this result has its own message.
	if (err == sameinput)
		printf("%s: %s: is the input file, not overwritten\n", prog, fnamo);
	else if (err)
		printf("%s: %s: %s\n", prog, fnamo, strerror(err));
	// A failed close makes the run fail even where the image was saved.
	if (fclose(infile) == EOF) {
		printf("%s: %s: %s\n", prog, fnami, strerror(errno));
		return xfail;
	}
	return err ? xfail : xok;
}
