#include "run.h"
#include "msg.h"
#include "../convert.h"
#include "../sys/sys.h"

#include <cerrno>
#include <cstring>

namespace {

using ull = unsigned long long;

void warn(const char *fnami, uint64_t line, uint64_t col)
{
	fprintf(stderr, msg::warning, fnami, line, col);
}

// What converted all the same, in the order it was met.
void warnings(const char *fnami, const result &r, const opts &o)
{
	for (uint64_t i = 0; i < r.nwarn && i < maxwarn; i++) {
		const warning &w = r.w[i];
		warn(fnami, w.line, w.col);
		switch (w.k) {
		case wsum:
			fprintf(stderr, msg::badsum, unsigned(w.given), unsigned(w.want));
			break;
		case wnosum:
			fputs(msg::nosum, stderr);
			break;
		case woverlap:
			fprintf(stderr, msg::overlap, ull(w.addr));
			break;
		}
	}
	if (r.nwarn > maxwarn)
		fprintf(stderr, msg::more, fnami, r.nwarn - maxwarn);
	if (r.high.n) {
		warn(fnami, r.high.line, r.high.col);
		fprintf(stderr, msg::high, r.high.n, ull(r.high.addr));
	}
	if (r.past.n) {
		warn(fnami, r.past.line, r.past.col);
		fprintf(stderr, msg::past, r.past.n, ull(o.size), ull(r.past.addr));
	}
	if (r.afterline) {
		warn(fnami, r.afterline, r.aftercol);
		fprintf(stderr, msg::after, r.endline);
	}
	if (r.noendline) {
		warn(fnami, r.noendline, r.noendcol);
		fputs(msg::noend, stderr);
	}
}

void report(const char *prog, const char *fnami, const result &r, const opts &o)
{
	warnings(fnami, r, o);
	if (r.aftererr)
		fprintf(stderr, msg::sys, prog, fnami, strerror(r.aftererr));
	if (r.f == none)
		return;
	if (r.f == rdfail) {
		fprintf(stderr, msg::sys, prog, fnami, strerror(r.err));
		return;
	}
	fprintf(stderr, msg::error, fnami, r.line, r.col);
	switch (r.f) {
	case ended:
		fputs(msg::ended, stderr);
		break;
	case digit:
		if (r.c >= 0x20 && r.c < 0x7F)
			fprintf(stderr, msg::digit, r.c);
		else
			fprintf(stderr, msg::digitx, unsigned(r.c & 0xFF));
		break;
	case cut:
		fputs(msg::cut, stderr);
		break;
	case badsum:
		fprintf(stderr, msg::badsum, unsigned(r.given), unsigned(r.want));
		break;
	case nosum:
		fputs(msg::nosum, stderr);
		break;
	case extlen:
		fputs(msg::extlen, stderr);
		break;
	case startlen:
		fputs(msg::startlen, stderr);
		break;
	case enddata:
		fputs(msg::enddata, stderr);
		break;
	case rtype:
		fprintf(stderr, msg::rtype, unsigned(r.c));
		break;
	case above:
		fprintf(stderr, msg::above, ull(r.addr));
		break;
	case oversize:
		fprintf(stderr, msg::oversize, ull(r.addr), ull(o.size));
		break;
	case none:
	case rdfail:
		break;
	}
}

} // namespace

int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo, const opts &o)
{
	if (samefile(infile, fnamo)) {
		fprintf(stderr, msg::isinput, prog, fnamo);
		fclose(infile);
		return xfail;
	}
	static image img;
	result r = convert(infile, img, o);
	report(prog, fnami, r, o);
	if (r.f != none) {
		fclose(infile);
		return xfail;
	}
	// The input stays open until the image is in place, so that save can
	// tell whether the output name has become another name of it.
	int err = save(fnamo, img.b, img.len, o.size > img.len ? o.size : img.len, o.fill, infile);
	if (err == sameinput)
		fprintf(stderr, msg::isinput, prog, fnamo);
	else if (err)
		fprintf(stderr, msg::sys, prog, fnamo, strerror(err));
	if (fclose(infile) == EOF) {
		fprintf(stderr, msg::sys, prog, fnami, strerror(errno));
		return xfail;
	}
	return err ? xfail : xok;
}
