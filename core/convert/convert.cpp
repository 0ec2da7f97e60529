// The conversion: records from the input, fast where they lie whole in the
// block and careful otherwise, their data placed in the image.
#include "convert.h"
#include "conv.h"
#include "pages.h"
#include "../format/srec.h"
#include "../image/place.h"
#include "parallel.h"
#include "../sys/sys.h"

#include <cstring>

namespace varnock {

namespace conversion {

// The input block is large; one for the whole process.
stream in;

namespace {

// n bytes from address a left out under crop, their record's data at
// file offset x; l keeps the first.
void leave(leftout &l, const conv &c, uint64_t a, uint64_t n, uint64_t x)
{
	if (l.n == 0)
		l = {0, a, {c.s.line, col(c.s, x)}};
	l.n += n;
}

} // namespace

void aim(conv &c, page *pg, uint64_t x)
{
	c.pg = pg;
	c.pagestart = x & ~pmask;
	uint64_t end = c.fastend - c.pagestart;
	c.pagelen = !pg ? 0 : end < psize ? end : psize;
	c.pagebias = c.seg - c.lo - c.pagestart;
	// A page that holds excluded addresses is placed record by record,
	// each split around them.
	for (size_t j = 0; c.pagelen && j < c.w.nexclude; j++) {
		const span &e = c.w.exclude[j];
		uint64_t p0 = c.pagestart + c.lo;
		c.pagelen = e.from <= p0 + psize - 1 && e.to >= p0 ? 0 : c.pagelen;
	}
}

namespace {

// n bytes at d for the image offsets from x on, page by page, of full
// addresses from a on; at: the file offset of d[0]'s digits, for the
// places of a conflict and of the warning of the first changed byte.
bool putbytes(conv &c, uint64_t x, uint64_t n, const unsigned char *d, uint64_t at, uint64_t a)
{
	bool warned = false;
	return placepages(
		c.img, x, n, d, a, c.r,
		[&](page *pg, uint64_t i, size_t m, const change &ch) {
			if (ch.firstchanged >= 0 && !warned) {
				warn(c.r, c.s, warnkind::overlap, at + 2 * (i + uint64_t(ch.firstchanged)), {},
					a + i + uint64_t(ch.firstchanged));
				warned = true;
			}
			if (c.tr)
				note(*c.tr, a + i, unsigned(m), c.s.line, col(c.s, at + 2 * i), 1);
			aim(c, pg, x + i);
		},
		[&](fault f, uint64_t i) { setfault(c.r, c.s, f, f == fault::nomemory ? at : at + 2 * i); });
}

// n bytes at d of record x from address a on, less those of the ranges
// of --exclude, which are left out as crop leaves bytes out: never placed,
// so that they change nothing and draw no warning.
bool putkept(conv &c, const record &x, uint64_t a, uint64_t n, const unsigned char *d)
{
	for (uint64_t i = 0, stop; i < n;) {
		size_t j = excludedat(c.w, a + i, stop);
		uint64_t end = stop - a < n ? stop - a : n;
		uint64_t at = dataat(x, uint64_t(d + i - x.data));
		if (j < c.w.nexclude)
			leave(c.r.excl[j], c, a + i, end - i, at);
		else if (!putbytes(c, a + i - c.lo, end - i, d + i, at, a + i))
			return false;
		i = end;
	}
	return true;
}

} // namespace

// The rest of a file after its end record, for data records a hand-made
// merge left there, found by the format's own look for a record and for a
// well-formed one.  Nothing more is read of a pipe or terminal.
void afterend(conv &c, bool (*next)(stream &), bool (*wellformed)(stream &))
{
	stream &s = c.s;
	c.r.endline = s.line;
	if (!varnock::isregularfile(s.f))
		return;
	while (next(s)) {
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

// The place of a record is its address field, while its line is the one
// we are on.
void watchwords(conv &c, const record &x, uint64_t a)
{
	// Word addresses: each record starts 1/N of the one before's length
	// after it.  Two such steps alike, as a byte file's records that
	// overlap once do not make them.
	unsigned fit = 0;
	for (unsigned k = 2; c.wstate && k <= 8; k *= 2)
		if (c.wprevn % k == 0 && a - c.wprev == c.wprevn / k)
			fit = k;
	if (c.wstate == 3 && fit == c.wunit) {
		warn(c.r, c.s, warnkind::wordaddr, x.lenat + 2, {}, fit);
		c.wstate = 2;
		return;
	}
	if (c.wstate == 1 && fit) {
		c.wstate = 3;
		c.wunit = (unsigned char)fit;
	} else {
		c.wstate = c.wstate ? 2 : 1;
	}
	c.wprev = a;
	c.wprevn = x.t;
}

bool placerecord(conv &c, const record &x)
{
	uint64_t a = c.seg + x.u, n = x.t, at = x.lenat + 2;
	// Word addresses: the move is in bytes.
	if (c.unit > 1)
		a = (a - uint64_t(c.w.moveby)) * c.unit + uint64_t(c.w.moveby);
	else if (c.wstate != 2) [[unlikely]]
		watchwords(c, x, a);
	const unsigned char *d = x.data;
	// A file moved down past address 0: the sum went round.
	if (a >> 63) {
		setfault(c.r, c.s, fault::movedbelow, at);
		return false;
	}
	if (!c.wide && a > 0xFFFF) {
		// The 16-bit default: one that begins within 16 bits is placed
		// whole, as far as 100FD.
		if (!c.w.crop) {
			c.r.addr = a;
			c.r.dataplaced = c.img.npages != 0; // for the hint: where the data are
			setfault(c.r, c.s, fault::above16, at);
			return false;
		}
		leave(c.r.high, c, a, n, at);
		return true;
	}
	if (a < c.lo) {
		uint64_t k = c.lo - a < n ? c.lo - a : n;
		if (!c.w.crop) {
			c.r.addr = a;
			setfault(c.r, c.s, fault::belowbase, at);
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
			setfault(c.r, c.s, c.w.size ? fault::pastsize : fault::past32, at);
			return false;
		}
		if (c.w.crop) {
			leave(c.wide ? c.r.past : c.r.high, c, a + keep, n - keep, at);
			n = keep;
		}
	}
	if (c.w.nexclude)
		return putkept(c, x, a, n, d);
	return n == 0 || putbytes(c, a - c.lo, n, d, dataat(x, uint64_t(d - x.data)), a);
}

namespace {

// One record, the ':' just passed; false at the end record or a fault.
bool step(conv &c, record &x)
{
	c.soundend = c.emptylast = false;
	c.soundpast = ~uint64_t(0);
	// Word addresses go the careful way, where placerecord() multiplies.
	fastexit how = c.unit > 1 ? fastexit::careful : fastrun(c, x);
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
	// A CR LF dump cut between the two ends where one cut before the CR does.
	c.soundpast = off(c.s, c.s.p) + (c.s.p < c.s.e && *c.s.p == '\r');
	if (x.t == 0)
		return c.emptylast = true;
	if (x.type == 0)
		return placerecord(c, x);
	// Types 03 and 05, start addresses, hold no image data; the first of
	// the input is kept, for a writer that carries it on.  The move of the
	// input is in every segment.
	if ((x.type == 3 || x.type == 5) && x.t == 4 && !c.r.start.type)
		c.r.start = {(unsigned char)x.type,
			uint32_t(x.data[0]) << 24 | uint32_t(x.data[1]) << 16 | uint32_t(x.data[2]) << 8 | x.data[3]};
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
		uint64_t a = (seg - uint64_t(c.w.moveby) + x.u) * c.unit + uint64_t(c.w.moveby);
		if (x.type == 0 && x.t && a < low)
			low = a;
	}
	c.r.lowest = low;
}

// The window the options ask for, in the conversion's own terms.
void aimwindow(conv &c)
{
	const window &o = c.w;
	bounds b = boundsof(o);
	c.wide = b.wide;
	c.lo = b.lo;
	c.hi = c.wide ? b.hi : imgmax;
	c.cut = !c.wide && o.crop ? b.hi : c.hi;
	// A record that reaches past FFFF in the default has a rule of its own.
	c.fastend = c.wide ? c.hi - c.lo : 0x10000;
	aim(c, nullptr, 0);
}

} // namespace

} // namespace conversion

using namespace conversion;

bounds boundsof(const window &w)
{
	bool wide = w.hasbase || w.size;
	uint64_t lo = w.hasbase ? w.base : 0;
	return {wide, lo, !wide ? 0x10000 : w.size ? lo + w.size : uint64_t(1) << 32};
}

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
	if (!c.tr && !w.nexclude && infile != stdin && w.addrunit == 1 &&
		decodeparallel(infile, img, {c.lo, c.fastend, w.moveby, c.mark, w.jobs}, r))
		return r;
	openstream(in, infile);
	record x;
	// The reader as the first record asks: each input on its own.
	if (sniff(in)) {
		c.wstate = 2;
		srecords(c, x);
		return r;
	}
	choose();
	c.unit = w.addrunit;
	c.wstate = w.addrunit > 1 ? 2 : 0;
	for (;;) {
		if (!scan(in)) {
			if (in.marker) {
				setfault(r, in, fault::marker, in.bol);
				return r;
			}
			if (in.other) {
				setfault(r, in, fault::srecinhex, off(in, in.p) - 1);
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
		afterend(c, scan, wellformed);
	return r;
}

result convert(FILE *infile, image &img, const window &w, bool nosum)
{
	startimage(img);
	result r = add(infile, img, w, nosum);
	if (r.f != fault::none)
		return r;
	finishimage(img, w, r.high.n + r.past.n + r.low.n, r);
	return r;
}

} // namespace varnock
