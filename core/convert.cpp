// The conversion: records from the input, fast where they lie whole in the
// block and careful otherwise, their data placed in the image.
#include "convert.h"
#include "fast.h"
#include "place.h"
#include "reader.h"
#include "sys.h"

namespace {

// The input block is large; one for the whole process.
src in;

struct conv {
	src &s;
	image &img;
	const opts &o;
	result &r;
	runs rn;
	uint64_t base; // of the extended address records, added to every load address
};

bool fail(conv &c, fault f, uint64_t x)
{
	c.r.f = f;
	c.r.line = c.s.line;
	c.r.col = col(c.s, x);
	return false;
}

void leftout(result::left &l, const conv &c, uint64_t a, uint64_t n, uint64_t x)
{
	if (l.n == 0)
		l = {0, a, c.s.line, col(c.s, x)};
	l.n += n;
}

// A data record's bytes at their full addresses: placed, left out, or a
// fault.  Its place is the address field, while its line is the one we
// are on.
bool data(conv &c, const rec &x)
{
	uint64_t a = c.base + x.u, n = x.t, at = x.pos + 2;
	// One that begins within 16 bits is placed whole, as far as 100FD.
	if (a > 0xFFFF) {
		if (!c.o.crop) {
			c.r.addr = a;
			return fail(c, above, at);
		}
		leftout(c.r.high, c, a, n, at);
		return true;
	}
	const uint64_t size = c.o.size;
	if (size && a + n > size) {
		uint64_t keep = a < size ? size - a : 0;
		if (!c.o.crop) {
			c.r.addr = a + keep;
			return fail(c, oversize, at);
		}
		leftout(c.r.past, c, a + keep, n - keep, at);
		if ((n = keep) == 0)
			return true;
	}
	long k = put(c.img, c.rn, size_t(a), size_t(n), x.d);
	if (k >= 0)
		warn(c.r, c.s, woverlap, x.pos + 8 + 2 * uint64_t(k), 0, 0, a + uint64_t(k));
	return true;
}

// Records while the block holds a whole one: false at the first the fast
// path leaves to the careful reader, with the ':' just passed.  The common
// record, above all written so far and with nothing to check about its
// address, is placed here with the state in hand; anything else goes
// through data(), with the state put back first: where we are, and the
// line feeds passed (lines, the last line beginning at lp).
bool fastrun(conv &c, rec &x, bool &ok)
{
	src &s = c.s;
	image &img = c.img;
	const unsigned char *p = s.p, *const e = s.e, *lp = p;
	const uint64_t lim = c.base ? 0 : c.o.size ? c.o.size : imgmax;
	uint64_t lines = 0;
	bool more = false;
	while (e - p >= fastmin) {
		size_t k = fast(p, e, x);
		if (k == 0)
			break;
		size_t a = x.u, n = x.t;
		if (!(a + n <= lim && quick(img, c.rn, a, n, x.d))) {
			if (lines) {
				s.line += lines;
				s.bol = off(s, lp);
				lines = 0;
			}
			x.pos = off(s, p);
			s.p = p;
			if (!(ok = data(c, x)))
				break;
		}
		p += k;
		if (p[-1] != ':') {
			more = true; // what follows the checksum is the scan's
			break;
		}
		lines++;
		lp = p - 1;
	}
	if (lines) {
		s.line += lines;
		s.bol = off(s, lp);
	}
	s.p = p;
	return more;
}

// One record, the ':' just passed; false at the end record or a fault.
bool record(conv &c, rec &x)
{
	bool ok = true;
	if (fastrun(c, x, ok) || !ok)
		return ok;
	if (careful(c.s, x, c.r, c.o) != none || x.t == 0)
		return false;
	if (x.type == 0)
		return data(c, x);
	// Extended segment and linear address: the base of what follows.
	uint64_t v = uint64_t(x.d[0]) << 8 | x.d[1];
	if (x.type == 2)
		c.base = v << 4;
	else if (x.type == 4)
		c.base = v << 16;
	// Types 03 and 05, start addresses, hold no image data.
	return true;
}

// The rest of a file after its end record, for data records a hand-made
// merge left there.  Nothing more is read of a pipe or terminal.
void after(conv &c)
{
	src &s = c.s;
	c.r.endline = s.line;
	if (!isregular(s.f))
		return;
	while (scan(s)) {
		uint64_t line = s.line, x = off(s, s.p);
		if (wellformed(s)) {
			c.r.afterline = line;
			c.r.aftercol = col(s, x);
			return;
		}
	}
}

} // namespace

result convert(FILE *infile, image &img, const opts &o)
{
	result r{};
	conv c{in, img, o, r, {}, 0};
	begin(img, c.rn);
	start(in, infile);
	choose();
	rec x;
	for (;;) {
		if (!scan(in)) {
			fail(c, in.err ? rdfail : ended, off(in, in.p));
			r.err = in.err;
			return r;
		}
		if (!record(c, x))
			break;
	}
	if (r.f != none)
		return r;
	after(c);
	finish(img, c.rn, o.fill);
	return r;
}
