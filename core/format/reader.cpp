// The careful record reader: any record, anywhere in the blocks, one
// character at a time.  Every fault and every warning comes from here.
#include "reader.h"
#include "../sys/sys.h"

#include <cerrno>

void start(src &s, FILE *f)
{
	s.f = f;
	s.p = s.e = s.buf;
	s.at = 0;
	s.line = 1;
	s.bol = 0;
	s.eof = false;
	s.err = 0;
}

bool refill(src &s)
{
	// A terminal hands over an end of input once: asking again would
	// wait for a second Ctrl-D.
	if (s.eof)
		return false;
	s.at += uint64_t(s.e - s.buf);
	s.p = s.e = s.buf;
	long n = varnock::readsome(s.f, s.buf, sizeof s.buf);
	if (n <= 0) {
		s.eof = true;
		s.err = n < 0 ? errno : 0;
		return false;
	}
	s.e = s.buf + n;
	return true;
}

bool scan(src &s)
{
	for (;;) {
		while (s.p < s.e) {
			const unsigned char *q = s.p++;
			if (*q == ':')
				return true;
			if (*q == '\n')
				newline(s, q);
		}
		if (!refill(s))
			return false;
	}
}

void warn(result &r, const src &s, wkind k, uint64_t x, int given, int want, uint64_t addr)
{
	if (r.nwarn < maxwarn)
		r.w[r.nwarn] = {k, s.line, col(s, x), given, want, addr};
	r.nwarn++;
}

fault fail(result &r, const src &s, fault f, uint64_t x)
{
	r.f = f;
	r.line = s.line;
	r.col = col(s, x);
	r.err = s.err;
	return f;
}

fault short_(result &r, const src &s)
{
	return fail(r, s, s.err ? rdfail : ended, off(s, s.p));
}

namespace {

// The character in hand, reading on if need be; -1 at the end.
int peek(src &s)
{
	return s.p < s.e || refill(s) ? *s.p : -1;
}

// n digits, most significant first; -1 with the fault in r.
long field(src &s, int n, result &r)
{
	long x = 0;
	while (n-- > 0) {
		int c = peek(s);
		if (c < 0) {
			short_(r, s);
			return -1;
		}
		int d = hexv.v[c];
		if (d < 0) {
			r.c = c;
			fail(r, s, c == '\n' || c == '\r' ? cut : digit, off(s, s.p));
			return -1;
		}
		s.p++;
		x = x << 4 | d;
	}
	return x;
}

// The two digits after the data, against the checksum the record's bytes
// call for.  None at all is a record written by hand, which nosum
// forgives, and what stands there is left to the scan; one alone is a
// digit dropped somewhere in the record, whose data then took the
// checksum's first digit, and no option makes that an image.
fault checksum(src &s, rec &rc, result &r, int want, const opts &o)
{
	uint64_t x = off(s, s.p);
	int c = peek(s);
	if (c < 0)
		return short_(r, s); // a file cut short is told as such
	int given = -1;
	if (hexv.v[c] >= 0) {
		long v = field(s, 2, r);
		if (v < 0)
			return r.f;
		given = int(v);
	}
	if ((rc.right = given == want))
		return none;
	if (o.nosum) {
		warn(r, s, given < 0 ? wnosum : wsum, x, given, want, 0);
		return none;
	}
	r.given = given;
	r.want = want;
	return fail(r, s, given < 0 ? nosum : badsum, x);
}

} // namespace

fault careful(src &s, rec &x, result &r, const opts &o)
{
	x.pos = off(s, s.p);
	x.right = false;
	long t = field(s, 2, r);
	if (t < 0)
		return r.f;
	x.t = unsigned(t);
	long u = field(s, 4, r), type = u < 0 ? -1 : field(s, 2, r);
	if (type < 0)
		return r.f;
	x.u = unsigned(u);
	x.type = unsigned(type);
	// A record's own form, before any of its data is taken.  Of length
	// 00, type 01 is the end record, and so is type 00, which old tools
	// wrote as theirs; an address record that holds nothing is no end.
	if (t == 0 && type < 2)
		return none;
	if (type == 1)
		return fail(r, s, enddata, x.pos);
	if ((type == 2 || type == 4) && t != 2)
		return fail(r, s, extlen, x.pos);
	if ((type == 3 || type == 5) && t == 0)
		return fail(r, s, startlen, x.pos);
	if (type > 5) {
		r.c = int(type);
		return fail(r, s, rtype, x.pos + 6);
	}
	int sum = int(t + (u >> 8) + (u & 0xFF) + type);
	for (long k = 0; k < t; k++) {
		long b = field(s, 2, r);
		if (b < 0)
			return r.f;
		x.d[k] = (unsigned char)b;
		sum += int(b);
	}
	return checksum(s, x, r, -sum & 0xFF, o);
}

namespace {

// Two digits as a byte, or -1 where either is none (left unread).
int byte(src &s)
{
	int v = 0;
	for (int i = 0; i < 2; i++) {
		int c = peek(s), d = c < 0 ? -1 : hexv.v[c];
		if (d < 0)
			return -1;
		s.p++;
		v = v << 4 | d;
	}
	return v;
}

} // namespace

bool wellformed(src &s)
{
	int t = byte(s), hu = t > 0 ? byte(s) : -1, hl = hu >= 0 ? byte(s) : -1;
	if (hl < 0 || byte(s) != 0)
		return false;
	int sum = t + hu + hl;
	for (int k = 0; k <= t; k++) { // the data, then the checksum
		int b = byte(s);
		if (b < 0)
			return false;
		sum += b;
	}
	return (sum & 0xFF) == 0;
}
