#include "run.h"
#include "msg.h"
#include "out.h"
#include "../convert.h"
#include "../sys/sys.h"

#include <cerrno>
#include <cstring>

using namespace varnock;

namespace {

using ull = unsigned long long;

using msg::hx;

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
			fprintf(stderr, msg::overlap, hx(w.addr).s);
			break;
		}
	}
	if (r.nwarn > maxwarn)
		fprintf(stderr, msg::more, fnami, r.nwarn - maxwarn);
	if (r.high.n) {
		warn(fnami, r.high.line, r.high.col);
		fprintf(stderr, msg::high, r.high.n, hx(r.high.addr).s);
	}
	if (r.past.n) {
		warn(fnami, r.past.line, r.past.col);
		if (o.size)
			fprintf(stderr, msg::past, r.past.n, hx(o.base + o.size).s, hx(r.past.addr).s);
		else
			fprintf(stderr, msg::high32, r.past.n, hx(r.past.addr).s);
	}
	if (r.low.n) {
		warn(fnami, r.low.line, r.low.col);
		fprintf(stderr, msg::low, r.low.n, hx(o.base).s, hx(r.low.addr).s);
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

void report(const char *prog, const char *fnami, const result &r, const opts &o, const char *from = "")
{
	warnings(fnami, r, o);
	if (r.aftererr)
		fprintf(stderr, msg::sys, prog, fnami, strerror(r.aftererr));
	if (r.f == none)
		return;
	if (r.f == rdfail || r.f == nomem) {
		fprintf(stderr, msg::sys, prog, fnami, strerror(r.f == nomem ? ENOMEM : r.err));
		return;
	}
	if (r.f == allout || r.f == giant) {
		fprintf(stderr, msg::whole, fnami);
		if (r.f == allout)
			fprintf(stderr, msg::allout, r.addr);
		else
			fprintf(stderr, msg::giant, hx(o.base).s, hx(o.base + r.addr - 1).s, r.addr >> 20, hx(r.a0).s,
				hx(r.a1).s, hx(r.b0).s, hx(r.b1).s);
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
		if (r.placed)
			fprintf(stderr, msg::abovecrop, hx(r.addr).s);
		else
			fprintf(stderr, msg::abovebase, hx(r.addr).s, hx(r.addr).s);
		break;
	case oversize:
		fprintf(stderr, msg::oversize, hx(r.addr).s, hx(o.size).s);
		break;
	case under:
		fprintf(stderr, msg::under, hx(r.addr).s, hx(o.base).s);
		break;
	case wrap:
		fprintf(stderr, msg::wrap, hx(r.addr).s);
		break;
	case conflict:
		fprintf(stderr, msg::conflict, hx(r.addr).s, from);
		break;
	case none:
	case rdfail:
	case allout:
	case giant:
	case nomem:
		break;
	}
}

// The place where input k gave the byte at a, as the message names it:
// its name, and its line and column where it can be read again.
void place(char *buf, size_t n, const input &in, const opts &o, uint64_t a)
{
	uint64_t line, col;
	// Only a regular file is read again: a FIFO would wait for a writer.
	FILE *f = in.f == stdin || !isregularfile(in.f) ? nullptr : openinput(in.name);
	if (f && origin(f, o, a, line, col))
		snprintf(buf, n, "%s:%llu:%llu", in.name, ull(line), ull(col));
	else
		snprintf(buf, n, "%s", in.f == stdin ? msg::stdinname : in.name);
	if (f)
		fclose(f);
}

// Every input closed; false where one fails to close.
bool closeall(const char *prog, const input *in, size_t n)
{
	bool ok = true;
	for (size_t i = 0; i < n; i++)
		if (in[i].f != stdin && fclose(in[i].f) == EOF) {
			fprintf(stderr, msg::sys, prog, in[i].name, strerror(errno));
			ok = false;
		}
	return ok;
}

// The image from the n inputs in turn, all of which converted: none, or
// the fault, told.
bool build(const char *prog, const input *in, size_t n, image &img, const opts &o, blocklist &l)
{
	fresh(img);
	uint64_t left = 0;
	for (size_t i = 0; i < n; i++) {
		result r = add(in[i].f, img, o);
		char from[namemax + 48] = "";
		if (r.f == conflict)
			place(from, sizeof from, in[r.c - 1], o, r.addr);
		report(prog, in[i].name, r, o, from);
		if (r.f != none)
			return false;
		left += r.high.n + r.past.n + r.low.n;
		if (o.map && !keepblocks(l, img, i, o.base)) {
			fprintf(stderr, msg::sys, prog, in[i].name, strerror(ENOMEM));
			return false;
		}
	}
	result w{};
	done(img, o, left, w);
	report(prog, in[n - 1].name, w, o);
	return w.f == none;
}

} // namespace

int run(const char *prog, const input *in, size_t n, const char *fnamo, const opts &o)
{
	bool tostdout = strcmp(fnamo, "-") == 0;
	for (size_t i = 0; i < n && !tostdout; i++)
		if (samefile(in[i].f, fnamo)) {
			fprintf(stderr, msg::isinput, prog, fnamo);
			closeall(prog, in, n);
			return xfail;
		}
	static image img;
	blocklist l;
	int status = build(prog, in, n, img, o, l) ? write(prog, img, o, fnamo, in, n, l) : xfail;
	freeblocks(l);
	// The inputs stay open until the image is in place, so that a name
	// that has become another name of one is never written.
	bool closed = closeall(prog, in, n);
	return status != xok || !closed ? xfail : xok;
}
