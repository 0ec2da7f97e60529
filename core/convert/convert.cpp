// The conversion: records from the input, fast where they lie whole in the
// block and careful otherwise, their data placed in the image.
#include "convert.h"
#include "../format/fast.h"
#include "../format/reader.h"
#include "../image/place.h"
#include "parallel.h"
#include "../sys/sys.h"
#include "trail.h"

#include <cstring>

namespace varnock {

namespace {

// The input block is large; one for the whole process.
stream in;

#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#define COLD __attribute__((noinline, cold))
#else
#define NOINLINE
#define COLD
#endif

// The most 16-byte records the kernel decodes at a time.
constexpr size_t fastbatch = 256;

// One input's conversion.
struct conv {
	stream &s;
	image &img;
	const window &w;
	bool nosum; // bad or missing checksums are warnings
	result &r;
	unsigned char mark; // the input's own, in the marks of the pages
	trail *tr;          // where its bytes came from, kept for an input not read again; or null
	uint64_t seg = 0;   // of the extended address records, added to every load address
	// The window in addresses, [lo, hi), and where the 16-bit default
	// stops taking records (hi) and where --crop cuts it (cut).
	uint64_t lo = 0, hi = 0, cut = 0;
	uint64_t fastend = 0; // the image offset the fast path stops at
	bool wide = false;    // 32-bit addresses, or a window set by --size
	// The page the fast path writes into: image offsets [pagestart,
	// pagestart + pagelen), with pagebias added to a load address giving
	// the offset in it.  No page: pagelen 0.
	page *pg = nullptr;
	uint64_t pagestart = 0, pagelen = 0, pagebias = 0;
	// The last record was read whole, its checksum right, ending on line
	// soundline: what a file that merely lacks its end record ends with.
	bool soundend = false;
	uint64_t soundline = 0;
	uint64_t soundpast = ~uint64_t(0); // the offset just past its checksum, read carefully
	// The last record was an empty data record, sound: where the input
	// ends after it, it was the end record of an old tool.
	bool emptylast = false;
};

// n bytes from address a left out under crop, their record's data at
// file offset x; l keeps the first.
void leave(leftout &l, const conv &c, uint64_t a, uint64_t n, uint64_t x)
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
	c.pagestart = x & ~pmask;
	uint64_t end = c.fastend - c.pagestart;
	c.pagelen = !pg ? 0 : end < psize ? end : psize;
	c.pagebias = c.seg - c.lo - c.pagestart;
}

// n bytes at d for the image offsets from x on, page by page, of full
// addresses from a on; at: the file offset of d[0]'s digits, for the
// places of a conflict and of the warning of the first changed byte.
bool putbytes(conv &c, uint64_t x, uint64_t n, const unsigned char *d, uint64_t at, uint64_t a)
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
			warn(c.r, c.s, warnkind::overlap, at + 2 * (i + uint64_t(ch.firstchanged)), {},
				a + i + uint64_t(ch.firstchanged));
			warned = true;
		}
		if (c.tr)
			note(*c.tr, a + i, unsigned(m), c.s.line, col(c.s, at + 2 * i), 1);
		aim(c, pg, x + i);
		i += m;
	}
	return true;
}

// A data record's bytes at their full addresses: placed, left out, or a
// fault.  Its place is the address field, while its line is the one we
// are on.
bool placerecord(conv &c, const record &x)
{
	uint64_t a = c.seg + x.u, n = x.t, at = x.lenat + 2;
	const unsigned char *d = x.data;
	// A file moved down past address 0: the sum went round.
	if (a >> 63) {
		fail(c.r, c.s, fault::movedbelow, at);
		return false;
	}
	if (!c.wide && a > 0xFFFF) {
		// The 16-bit default: one that begins within 16 bits is placed
		// whole, as far as 100FD.
		if (!c.w.crop) {
			c.r.addr = a;
			c.r.dataplaced = c.img.npages != 0; // for the hint: where the data are
			fail(c.r, c.s, fault::above16, at);
			return false;
		}
		leave(c.r.high, c, a, n, at);
		return true;
	}
	if (a < c.lo) {
		uint64_t k = c.lo - a < n ? c.lo - a : n;
		if (!c.w.crop) {
			c.r.addr = a;
			fail(c.r, c.s, fault::belowbase, at);
			return false;
		}
		leave(c.r.low, c, a, k, at);
		a += k;
		d += k;
		n -= k;
	}
	if (a + n > c.cut) {
		uint64_t keep = a < c.cut ? c.cut - a : 0;
		if (c.wide && !c.w.crop) {
			c.r.addr = a + keep;
			c.r.dataplaced = c.img.npages != 0;
			fail(c.r, c.s, c.w.size ? fault::pastsize : fault::past32, at);
			return false;
		}
		if (c.w.crop) {
			leave(c.wide ? c.r.past : c.r.high, c, a + keep, n - keep, at);
			n = keep;
		}
	}
	return n == 0 || putbytes(c, a - c.lo, n, d, dataat(x, uint64_t(d - x.data)), a);
}

// Where the fast loop is: kept in hand, and put back in the stream only
// when another may look.
struct fastpos {
	const unsigned char *p;         // the next character
	const unsigned char *linestart; // where the last line passed begins
	uint64_t lines;                 // line feeds passed since the stream's line

	// m records of a line each taken at once, the next at end.
	void pastbatch(const unsigned char *end, size_t m)
	{
		p = end;
		lines += m;
		linestart = p - 1;
	}
};

// For the trail, m records of n bytes each placed with the state in hand
// from load address a on, the first at l.p and each next one at the
// start of the next line.  Out of the loop's way.
COLD void tracefast(conv &c, const fastpos &l, unsigned a, unsigned n, size_t m)
{
	uint64_t line = c.s.line + l.lines, bol = l.lines ? off(c.s, l.linestart) : c.s.bol;
	note(*c.tr, c.seg + a, n, line, off(c.s, l.p) + 8 - bol + 1, 1);
	if (m > 1)
		note(*c.tr, c.seg + a + n, n, line + 1, 10, m - 1);
}

// The same for m 16-byte records going down from a[0], each on a line of
// its own.
COLD void tracedown(conv &c, fastpos l, const unsigned *a, size_t m)
{
	for (size_t i = 0; i < m; i++) {
		tracefast(c, l, a[i], 16, 1);
		l.p += 44 + (l.p[42] == '\r');
		l.lines++;
		l.linestart = l.p - 1;
	}
}

void handback(stream &s, fastpos &l)
{
	if (l.lines) {
		s.line += l.lines;
		s.bol = off(s, l.linestart);
		l.lines = 0;
	}
	s.p = l.p;
}

// The data record at l.p, k bytes, its data d, n bytes from load address
// a: placed, and l past it.  The common one, above or below all written
// so far or given again unchanged, with nothing to check about its
// address, is placed with the state in hand; anything else goes through
// placerecord(), with the state handed back first.  Never careful.
inline fastexit takeone(conv &c, fastpos &l, record &x, unsigned a, unsigned n, const unsigned char *d, size_t k)
{
	// A record just below the page the fast path aims at makes r wrap:
	// r itself must be inside the page too.
	uint64_t r = a + c.pagebias;
	if (r < c.pagelen && r + n <= c.pagelen && placequick(*c.pg, size_t(r), n, d, c.mark)) {
		if (c.tr) [[unlikely]]
			tracefast(c, l, a, n, 1);
	} else {
		x.t = n;
		x.u = a;
		x.type = 0;
		if (d != x.data)
			memcpy(x.data, d, n);
		handback(c.s, l);
		x.lenat = off(c.s, l.p);
		if (!placerecord(c, x))
			return fastexit::fault;
	}
	l.p += k;
	if (l.p[-1] != ':')
		return fastexit::scan;
	l.lines++;
	l.linestart = l.p - 1;
	return fastexit::next;
}

// Whether the m addresses a of 16-byte records follow one another up, as
// a file from objcopy has them.  A loop with no way out, which the
// compiler does a vector at a time.
bool inorder(const unsigned *a, size_t m)
{
	unsigned gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i] - a[i - 1]) ^ 16;
	return gaps == 0;
}

// Whether they follow one another down, as a file written last record
// first has them.
bool indescent(const unsigned *a, size_t m)
{
	unsigned gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i - 1] - a[i]) ^ 16;
	return gaps == 0;
}

// A batch of 16-byte records in order, placed as one where it changes
// nothing given before, in the page in hand; false: nothing done.  Called
// once a batch, and kept out of line: the placement is large.
NOINLINE bool placerun(
	conv &c, fastpos &l, const unsigned *a, const unsigned char (*d)[16], const unsigned char *end, size_t m)
{
	uint64_t r = a[0] + c.pagebias;
	if (!(r < c.pagelen && r + 16 * m <= c.pagelen && placequick(*c.pg, size_t(r), 16 * m, d[0], c.mark)))
		return false;
	if (c.tr) [[unlikely]]
		tracefast(c, l, a[0], 16, m);
	l.pastbatch(end, m);
	return true;
}

// A batch of 16-byte records that go down, turned round into one run up
// and placed as one where it changes nothing given before; false: nothing
// done.
NOINLINE bool placedown(
	conv &c, fastpos &l, const unsigned *a, const unsigned char (*d)[16], const unsigned char *end, size_t m)
{
	uint64_t r = a[m - 1] + c.pagebias;
	if (!(r < c.pagelen && r + 16 * m <= c.pagelen))
		return false;
	unsigned char up[fastbatch][16];
	// Byte by byte, which the compiler makes one move a record: a
	// memcpy to a place it cannot bound becomes a checked call.
	for (size_t i = 0; i < m; i++)
		for (size_t k = 0; k < 16; k++)
			up[m - 1 - i][k] = d[i][k];
	if (!placequick(*c.pg, size_t(r), 16 * m, up[0], c.mark))
		return false;
	if (c.tr) [[unlikely]]
		tracedown(c, l, a, m);
	l.pastbatch(end, m);
	return true;
}

// Where the batch of 16-byte records at p looks to go, by its first
// address: above all written in the page in hand, with room for two
// records or more (at, and how many fit, up to most).  The decoder may put
// them there straight: what it writes above all written is no data until
// placed, and a gap is filled over at the end.
bool intopage(const conv &c, const unsigned char *p, size_t &at, size_t &most)
{
	long u = hex4(p + 2);
	if (c.tr || p[0] != '1' || p[1] != '0' || u < 0)
		return false;
	uint64_t r = uint64_t(u) + c.pagebias;
	if (r >= c.pagelen || r < c.pg->len || (c.pagelen - r) / 16 < 2)
		return false;
	at = size_t(r);
	most = (c.pagelen - r) / 16 < most ? size_t((c.pagelen - r) / 16) : most;
	return true;
}

// Records while the block holds a whole one, from the ':' just passed:
// scan, careful or fault (fast.h).
fastexit fastrun(conv &c, record &x)
{
	unsigned a[fastbatch];
	unsigned char d[fastbatch][16];
	const unsigned char *end;
	stream &s = c.s;
	fastpos l{s.p, s.p, 0};
	fastexit how = fastexit::next;
	while (how == fastexit::next && s.e - l.p >= fastmin) {
		// Decoded into the page, where the batch goes on above all
		// written, as objcopy's records do: no copy of their bytes.  A
		// batch that goes elsewhere is copied out again.
		unsigned char(*rows)[16] = d;
		size_t at = 0, most = fastbatch;
		if (intopage(c, l.p, at, most))
			rows = reinterpret_cast<unsigned char(*)[16]>(c.pg->bytes + at);
		size_t m = fast16(l.p, s.e, a, rows, &end, most);
		if (rows != d) {
			if (m && a[0] + c.pagebias == at && inorder(a, m)) {
				placedabove(*c.pg, at, 16 * m, c.mark);
				l.pastbatch(end, m);
				continue;
			}
			memcpy(d, rows, 16 * m);
		}
		// In order but not placed as one: the first record on its own,
		// then the rest as one again, as the first on a new page makes
		// the page the rest go into.  Once, not after every record, which
		// for a batch that will not go as one would cost its length
		// squared.
		bool again = false;
		if (m > 1 && inorder(a, m)) {
			if (placerun(c, l, a, d, end, m))
				continue;
			again = m > 2;
		} else if (m > 1 && indescent(a, m) && placedown(c, l, a, d, end, m)) {
			continue;
		}
		for (size_t i = 0; i < m && how == fastexit::next; i++) {
			how = takeone(c, l, x, a[i], 16, d[i], 44 + (l.p[42] == '\r'));
			if (again && how == fastexit::next && placerun(c, l, a + 1, d + 1, end, m - 1))
				break;
			again = false;
		}
		if (m == 0) {
			size_t k = anyrec(l.p, s.e, x);
			if (k == 0)
				break;
			how = takeone(c, l, x, x.u, x.t, x.data, k);
		}
	}
	handback(s, l);
	return how == fastexit::next ? fastexit::careful : how;
}

// One record, the ':' just passed; false at the end record or a fault.
bool step(conv &c, record &x)
{
	c.soundend = c.emptylast = false;
	c.soundpast = ~uint64_t(0);
	fastexit how = fastrun(c, x);
	if (how != fastexit::careful) {
		c.soundend = how == fastexit::scan; // the fast path takes no record that is not
		c.soundline = c.s.line;
		return how == fastexit::scan;
	}
	if (careful(c.s, x, c.r, c.nosum) != fault::none)
		return false;
	if (x.t == 0 && (x.type == 1 || !x.sound))
		return false;
	c.soundend = x.sound;
	c.soundline = c.s.line;
	c.soundpast = off(c.s, c.s.p);
	if (x.t == 0)
		return c.emptylast = true;
	if (x.type == 0)
		return placerecord(c, x);
	// Types 03 and 05, start addresses, hold no image data.  The move of
	// the input is in every segment.
	c.seg = segment(x, c.seg - uint64_t(c.w.moveby)) + uint64_t(c.w.moveby);
	aim(c, c.pg, c.pagestart);
	return true;
}

// The lowest data address of a regular file whose records are out of
// order, read on from the fault to its end: the --base that takes it
// all, where the address at fault would leave some below the base.
void lowestrest(conv &c)
{
	stream &s = c.s;
	uint64_t low = c.r.addr, seg = c.seg;
	result scratch{};
	record x;
	while (varnock::isregularfile(s.f) && scan(s)) {
		if (careful(s, x, scratch, true) != fault::none || (x.t == 0 && (x.type == 1 || !x.sound)))
			break;
		seg = segment(x, seg - uint64_t(c.w.moveby)) + uint64_t(c.w.moveby);
		if (x.type == 0 && x.t && seg + x.u < low)
			low = seg + x.u;
	}
	c.r.lowest = low;
}

// The rest of a file after its end record, for data records a hand-made
// merge left there.  Nothing more is read of a pipe or terminal.
void afterend(conv &c)
{
	stream &s = c.s;
	c.r.endline = s.line;
	if (!varnock::isregularfile(s.f))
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
	c.fastend = c.wide ? c.hi - c.lo : 0x10000;
	aim(c, nullptr, 0);
}

} // namespace

result add(FILE *infile, image &img, const window &w, bool nosum)
{
	result r{};
	nextinput(img);
	conv c{.s = in,
		.img = img,
		.w = w,
		.nosum = nosum,
		.r = r,
		.mark = img.mark,
		.tr = tracefor(img.mark - 1u, infile),
		.seg = uint64_t(w.moveby)};
	aimwindow(c);
	// A large file on several threads, where that is exact: else read
	// here from its start.
	if (!c.tr && infile != stdin && decodeparallel(infile, img, {c.lo, c.fastend, w.moveby, c.mark, w.jobs}, r))
		return r;
	start(in, infile);
	choose();
	record x;
	for (;;) {
		if (!scan(in)) {
			if (in.marker) {
				fail(r, in, fault::marker, in.bol);
				return r;
			}
			if (c.emptylast && !in.err)
				break;
			// Whole records, the last one's line ended or the input ending
			// right after its checksum, and then nothing: a file some
			// tools write with no end record, not one cut short inside a
			// record.
			if (in.err || !c.soundend || (in.line == c.soundline && off(in, in.p) != c.soundpast)) {
				ended(r, in);
				return r;
			}
			r.noend = {in.line, col(in, off(in, in.p))};
			break;
		}
		if (!step(c, x))
			break;
	}
	if ((r.f == fault::above16 || r.f == fault::pastsize) && !r.dataplaced && !w.hasbase)
		lowestrest(c);
	if (r.f != fault::none)
		return r;
	if (!r.noend.line)
		afterend(c);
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
