// The conversion: records from the input, fast where they lie whole in the
// block and careful otherwise, their data placed in the image.
#include "convert.h"
#include "format/fast.h"
#include "format/reader.h"
#include "image/place.h"
#include "sys/sys.h"

#include <cstring>

namespace varnock {

namespace {

// The input block is large; one for the whole process.
src in;

struct conv {
	src &s;
	image &img;
	const window &w;
	bool nosum; // bad or missing checksums are warnings
	result &r;
	uint64_t seg; // of the extended address records and the move, added to every load address
	// The window in addresses, [lo, hi), and where the 16-bit default
	// stops taking records (hi) and where --crop cuts it (cut).
	uint64_t lo, hi, cut;
	uint64_t fend; // the offset the fast path stops at
	bool wide; // 32-bit addresses, or a window set by --size
	// The page the fast path writes into, offsets [p0, p0 + plim) of the
	// image, and what turns a load address into an offset in it.
	page *pg;
	uint64_t p0, plim, adj;
	unsigned char mark;
	// The last record was read whole, its checksum right, ending on line
	// wline: what a file that merely lacks its end record ends with.
	bool whole;
	uint64_t wline;
};

void leftout(leftout &l, const conv &c, uint64_t a, uint64_t n, uint64_t x)
{
	if (l.n == 0)
		l = {0, a, {c.s.line, col(c.s, x)}};
	l.n += n;
}

// The fast path's page: the one of offset x, or none yet, where every
// record goes the careful way.
void aim(conv &c, page *pg, uint64_t x)
{
	c.pg = pg;
	c.p0 = x & ~pmask;
	uint64_t end = c.fend - c.p0;
	c.plim = !pg ? 0 : end < psize ? end : psize;
	c.adj = c.seg - c.lo - c.p0;
}

// n bytes at d for the offsets from x on, page by page; at: the place of
// d[0] in the record, for the warning of the first changed byte.
bool place(conv &c, uint64_t x, uint64_t n, const unsigned char *d, uint64_t at, uint64_t a)
{
	bool warned = false;
	for (uint64_t i = 0; i < n;) {
		page *pg = pageof(c.img, x + i);
		if (!pg) {
			fail(c.r, c.s, fault::nomemory, at);
			return false;
		}
		size_t k = size_t((x + i) & pmask);
		size_t m = size_t(n - i < psize - k ? n - i : psize - k);
		change ch = placebytes(*pg, k, m, d + i, c.mark);
		if (ch.firstother >= 0) {
			c.r.addr = a + i + uint64_t(ch.firstother);
			c.r.earlier = size_t(ch.othermark) - 1;
			fail(c.r, c.s, fault::conflict, at + 2 * (i + uint64_t(ch.firstother)));
			return false;
		}
		if (ch.firstchanged >= 0 && !warned) {
			warn(c.r, c.s, warnkind::overlap, at + 2 * (i + uint64_t(ch.firstchanged)), {}, a + i + uint64_t(ch.firstchanged));
			warned = true;
		}
		aim(c, pg, x + i);
		i += m;
	}
	return true;
}

// A data record's bytes at their full addresses: placed, left out, or a
// fault.  Its place is the address field, while its line is the one we
// are on.
bool data(conv &c, const rec &x)
{
	uint64_t a = c.seg + x.u, n = x.t, at = x.pos + 2;
	const unsigned char *d = x.d;
	if (!c.wide && a > 0xFFFF) {
		// The 16-bit default: one that begins within 16 bits is placed
		// whole, as far as 100FD.
		if (!c.w.crop) {
			c.r.addr = a;
			c.r.dataplaced = c.img.npages != 0; // for the hint: where the data are
			fail(c.r, c.s, fault::above16, at);
			return false;
		}
		leftout(c.r.high, c, a, n, at);
		return true;
	}
	if (a < c.lo) {
		uint64_t k = c.lo - a < n ? c.lo - a : n;
		if (!c.w.crop) {
			c.r.addr = a;
			fail(c.r, c.s, fault::belowbase, at);
			return false;
		}
		leftout(c.r.low, c, a, k, at);
		a += k;
		d += k;
		n -= k;
	}
	if (a + n > c.cut) {
		uint64_t keep = a < c.cut ? c.cut - a : 0;
		if (c.wide && !c.w.crop) {
			c.r.addr = a + keep;
			fail(c.r, c.s, c.w.size ? fault::pastsize : fault::past32, at);
			return false;
		}
		if (c.w.crop) {
			leftout(c.wide ? c.r.past : c.r.high, c, a + keep, n - keep, at);
			n = keep;
		}
	}
	return n == 0 || place(c, a - c.lo, n, d, x.pos + 8 + 2 * uint64_t(d - x.d), a);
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
inline bool take(conv &c, loop &l, rec &x, unsigned a, unsigned n, const unsigned char *d, size_t k, bool &ok)
{
	// A record just below the page the fast path aims at makes r wrap:
	// r itself must be inside the page too.
	uint64_t r = a + c.adj;
	if (!(r < c.plim && r + n <= c.plim && placequick(*c.pg, size_t(r), n, d, c.mark))) {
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
bool whole(conv &c, loop &l, const unsigned *a, const unsigned char (*d)[16], const unsigned char *end, size_t m)
{
	// Loops with no way out, which the compiler does a vector at a time.
	unsigned gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i] - a[i - 1]) ^ 16;
	uint64_t r = a[0] + c.adj;
	if (gaps || !(r < c.plim && r + 16 * m <= c.plim && placequick(*c.pg, size_t(r), 16 * m, d[0], c.mark)))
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
	bool more = true;
	while (more && s.e - l.p >= fastmin) {
		size_t m = fast16(l.p, s.e, a, d, &end, batch);
		if (m > 1 && whole(c, l, a, d, end, m))
			continue;
		for (size_t i = 0; i < m && more; i++)
			more = take(c, l, x, a[i], 16, d[i], 44 + (l.p[42] == '\r'), ok);
		if (m == 0) {
			size_t k = anyrec(l.p, s.e, x);
			if (k == 0)
				break;
			more = take(c, l, x, x.u, x.t, x.d, k, ok);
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
	if (careful(c.s, x, c.r, c.nosum) != fault::none || x.t == 0)
		return false;
	c.whole = x.right;
	c.wline = c.s.line;
	if (x.type == 0)
		return data(c, x);
	// Extended segment and linear address: the base of what follows.
	uint64_t v = uint64_t(x.d[0]) << 8 | x.d[1];
	if (x.type == 2)
		c.seg = (v << 4) + uint64_t(c.w.moveby);
	else if (x.type == 4)
		c.seg = (v << 16) + uint64_t(c.w.moveby);
	aim(c, c.pg, c.p0);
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
			c.r.after = {line, col(s, x)};
			return;
		}
	}
	// A read that failed here hides what follows; the image is whole
	// all the same, and the failure is told rather than lost.
	c.r.aftererr = s.err;
}

// The window the options ask for, in the conversion's own terms.
void aimwindow(conv &c)
{
	const window &o = c.w;
	c.wide = o.hasbase || o.size;
	c.lo = o.hasbase ? o.base : 0;
	if (!c.wide)
		c.hi = imgmax;
	else
		c.hi = o.size ? c.lo + o.size : uint64_t(1) << 32;
	c.cut = !c.wide && o.crop ? 0x10000 : c.hi;
	// A record that reaches past FFFF in the default has a rule of its own.
	c.fend = c.wide ? c.hi - c.lo : 0x10000;
	aim(c, nullptr, 0);
}

} // namespace

result add(FILE *infile, image &img, const window &w, bool nosum)
{
	result r{};
	// The marks of the input before made whole: this one has its own.
	// (Never for the first, whose last run may cover a page and need no
	// marks at all.)
	if (img.mark)
		endinput(img);
	img.mark++;
	conv c{in, img, w, nosum, r, uint64_t(w.moveby), 0, 0, 0, 0, false, nullptr, 0, 0, 0, img.mark, false, 0};
	aimwindow(c);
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
			r.noend = {in.line, col(in, off(in, in.p))};
			break;
		}
		if (!record(c, x))
			break;
	}
	if (r.f != fault::none)
		return r;
	if (!r.noend.line)
		after(c);
	return r;
}

result convert(FILE *infile, image &img, const window &w, bool nosum)
{
	fresh(img);
	result r = add(infile, img, w, nosum);
	if (r.f != fault::none)
		return r;
	done(img, w, r.high.n + r.past.n + r.low.n, r);
	return r;
}

} // namespace varnock
