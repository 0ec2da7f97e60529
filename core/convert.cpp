// The conversion: records from the input, fast where they lie whole in the
// block and careful otherwise, their data placed in the image.
#include "convert.h"
#include "format/fast.h"
#include "format/reader.h"
#include "image/place.h"
#include "sys/sys.h"

#include <cstring>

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
	// The last record was read whole, its checksum right, ending on line
	// wline: what a file that merely lacks its end record ends with.
	bool whole;
	uint64_t wline;
};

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
			fail(c.r, c.s, above, at);
			return false;
		}
		leftout(c.r.high, c, a, n, at);
		return true;
	}
	const uint64_t size = c.o.size;
	if (size && a + n > size) {
		uint64_t keep = a < size ? size - a : 0;
		if (!c.o.crop) {
			c.r.addr = a + keep;
			fail(c.r, c.s, oversize, at);
			return false;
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

// Where the fast loop is: kept in hand, and put back in src only when
// another may look.  lines: line feeds passed since, the last line
// beginning at lp.
struct loop {
	const unsigned char *p, *lp;
	uint64_t lines;
};

void sync(src &s, loop &l)
{
	if (l.lines) {
		s.line += l.lines;
		s.bol = off(s, l.lp);
		l.lines = 0;
	}
	s.p = l.p;
}

// The data record at l.p, k bytes, for n bytes from address a: placed,
// and l past it.  The
// common one, above or below all written so far or given again unchanged,
// with nothing to check about its address, is placed with the state in
// hand; anything else goes through data(), with the state put back first.
// false at a fault (ok false) or where what follows the checksum is the
// scan's.
inline bool take(conv &c, loop &l, rec &x, unsigned a, unsigned n, const unsigned char *d, size_t k, uint64_t lim,
		 bool &ok)
{
	if (!(a + n <= lim && quick(c.img, c.rn, a, n, d))) {
		x.t = n;
		x.u = a;
		x.type = 0;
		if (d != x.d)
			memcpy(x.d, d, n);
		sync(c.s, l);
		x.pos = off(c.s, l.p);
		if (!(ok = data(c, x)))
			return false;
	}
	l.p += k;
	if (l.p[-1] != ':')
		return false;
	l.lines++;
	l.lp = l.p - 1;
	return true;
}

// A batch of 16-byte records one after another up the addresses, as a
// file from objcopy is, placed as one where it changes nothing given
// before; false: nothing done, each record is to be placed on its own.
bool whole(conv &c, loop &l, const unsigned *a, const unsigned char (*d)[16], const unsigned char *end, size_t m,
	   uint64_t lim)
{
	// Loops with no way out, which the compiler does a vector at a time.
	unsigned gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i] - a[i - 1]) ^ 16;
	if (gaps || !(a[0] + 16 * m <= lim && quick(c.img, c.rn, a[0], 16 * m, d[0])))
		return false;
	l.p = end;
	l.lines += m;
	l.lp = l.p - 1;
	return true;
}

// Records while the block holds a whole one: false at the first the fast
// path leaves to the careful reader, with the ':' just passed; true where
// what follows a checksum is the scan's.
bool fastrun(conv &c, rec &x, bool &ok)
{
	constexpr size_t batch = 256;
	unsigned a[batch];
	unsigned char d[batch][16];
	const unsigned char *end;
	src &s = c.s;
	loop l{s.p, s.p, 0};
	const uint64_t lim = c.base ? 0 : c.o.size ? c.o.size : imgmax;
	bool more = true;
	while (more && s.e - l.p >= fastmin) {
		size_t m = fast16(l.p, s.e, a, d, &end, batch);
		if (m > 1 && whole(c, l, a, d, end, m, lim))
			continue;
		for (size_t i = 0; i < m && more; i++)
			more = take(c, l, x, a[i], 16, d[i], 44 + (l.p[42] == '\r'), lim, ok);
		if (m == 0) {
			size_t k = anyrec(l.p, s.e, x);
			if (k == 0)
				break;
			more = take(c, l, x, x.u, x.t, x.d, k, lim, ok);
		}
	}
	bool scanned = more ? false : ok;
	sync(s, l);
	return scanned;
}

// One record, the ':' just passed; false at the end record or a fault.
bool record(conv &c, rec &x)
{
	bool ok = true;
	c.whole = false;
	if (fastrun(c, x, ok) || !ok) {
		c.whole = ok; // the fast path takes no record that is not
		c.wline = c.s.line;
		return ok;
	}
	if (careful(c.s, x, c.r, c.o) != none || x.t == 0)
		return false;
	c.whole = x.right;
	c.wline = c.s.line;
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
	// A read that failed here hides what follows; the image is whole
	// all the same, and the failure is told rather than lost.
	c.r.aftererr = s.err;
}

} // namespace

result convert(FILE *infile, image &img, const opts &o)
{
	result r{};
	conv c{in, img, o, r, {}, 0, false, 0};
	begin(img, c.rn);
	start(in, infile);
	choose();
	rec x;
	for (;;) {
		if (!scan(in)) {
			// Whole records, the last one's line ended, and then nothing:
			// a file some tools write with no end record, not one cut
			// short inside a record.
			if (in.err || !c.whole || in.line == c.wline) {
				short_(r, in);
				return r;
			}
			r.noendline = in.line;
			r.noendcol = col(in, off(in, in.p));
			break;
		}
		if (!record(c, x))
			break;
	}
	if (r.f != none)
		return r;
	if (!r.noendline)
		after(c);
	finish(img, c.rn, o.fill);
	return r;
}
