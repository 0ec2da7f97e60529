// The image as a whole, made of one input or several: started, finished
// and checked once the last input is in, and where an earlier input gave
// a byte that a later one gives otherwise.
#include "convert.h"
#include "../format/walk.h"
#include "../image/place.h"
#include "../sys/sys.h"
#include "trail.h"

#include <cstring>

namespace varnock {

// Records alike in a row: count records of t bytes each, the first from
// address addr with its digits on line line from column col, each next
// one from the next address on the next line, at the same column.
struct tracedrun {
	uint64_t addr, line, col;
	unsigned t;
	uint64_t count;
};

struct trail {
	tracedrun *runs; // in the order the input gave them
	size_t n, room;
	bool lost; // memory ran out: the trail no longer tells
};

namespace {

// One trail an input, kept until the next image; those from used on
// are untouched.
trail trails[maxinputs];
size_t used;

} // namespace

trail *tracefor(size_t k, FILE *f)
{
	if (k >= maxinputs || (f != stdin && isregularfile(f)))
		return nullptr;
	trail &t = trails[k];
	used = k + 1 > used ? k + 1 : used;
	t.n = 0;
	t.lost = false;
	return &t;
}

void note(trail &t, uint64_t a, unsigned n, uint64_t line, uint64_t col, uint64_t count)
{
	if (t.n) {
		tracedrun &r = t.runs[t.n - 1];
		if (r.t == n && a == r.addr + uint64_t(n) * r.count && line == r.line + r.count && col == r.col) {
			r.count += count;
			return;
		}
	}
	// From the system, as the image's pages are: a page to start with.
	if (t.n == t.room && !t.lost) {
		size_t room = t.room ? 2 * t.room : 4096 / sizeof(tracedrun);
		void *p = alloczeroed(room * sizeof(tracedrun));
		if (!p)
			t.lost = true;
		else {
			if (t.runs) {
				memcpy(p, t.runs, t.n * sizeof(tracedrun));
				freezeroed(t.runs, t.room * sizeof(tracedrun));
			}
			t.runs = static_cast<tracedrun *>(p);
			t.room = room;
		}
	}
	if (!t.lost)
		t.runs[t.n++] = {a, line, col, n, count};
}

size_t excludedat(const window &w, uint64_t a, uint64_t &stop)
{
	stop = ~uint64_t(0);
	for (size_t j = 0; j < w.nexclude && j < maxexclude; j++) {
		const span &e = w.exclude[j];
		if (e.from <= a && e.to >= a) {
			stop = e.to + 1;
			return j;
		}
		if (e.from > a && e.from < stop)
			stop = e.from;
	}
	return w.nexclude;
}

void group(const image &img, uint64_t base, datagroups &g)
{
	g = {};
	// The group in hand, [g0, g1) with n bytes, and the end of the data
	// before it; the most bytes a group held yet.
	uint64_t g0 = 0, g1 = 0, n = 0, before = 0, most = 0, first = 0;
	bool any = false, next = false;
	auto close = [&] {
		if (n <= most)
			return;
		most = n;
		g.main0 = g0;
		g.main1 = g1 - 1;
		g.below1 = before - 1;
		next = true; // the next group's start is the first byte above it
	};
	blocks(img, [&](uint64_t from, uint64_t to) {
		if (!any) {
			first = g0 = from;
		} else if (from - g1 >= farhole) {
			close();
			before = g1;
			g0 = from;
			n = 0;
			if (next)
				g.above0 = from;
			next = false;
		}
		any = true;
		g1 = to;
		n += to - from;
	});
	if (!any)
		return;
	close();
	g.below = g.main0 > first;
	g.below0 = first + base;
	g.above = g1 - 1 > g.main1;
	g.above1 = g1 - 1 + base;
	g.main0 += base;
	g.main1 += base;
	g.below1 += base;
	g.above0 += base;
}

void mainwindow(const datagroups &g, uint64_t base, uint64_t &b, uint64_t &s)
{
	// A flash starts on a 1 KiB edge at least, and is a power of two long.
	b = g.main0 & ~uint64_t(0x3FF);
	b = b < base ? base : b;
	uint64_t span = g.main1 - b + 1;
	for (s = 1; s < span; s <<= 1)
		;
	if (b + s > uint64_t(1) << 32)
		s = (span + 0x3FF) & ~uint64_t(0x3FF);
}

void measure(const image &img, uint64_t base, giantguard &g)
{
	group(img, base, g.groups);
	// The largest hole, the last of equal ones: between two blocks, or
	// from the base to the first, where the base is the likelier mistake.
	uint64_t hole = 0, p0 = 0, p1 = 0;
	bool any = false;
	g.gap = giantgap::none;
	blocks(img, [&](uint64_t from, uint64_t to) {
		// Dense data from the base has no hole: its own extent is named.
		if (!any && from == 0) {
			g.after0 = from;
			g.after1 = to - 1;
		}
		if (from - p1 >= hole && (any || from > 0)) {
			hole = from - p1;
			g.gap = any ? giantgap::between : giantgap::frombase;
			g.before0 = p0;
			g.before1 = any ? p1 - 1 : 0;
			g.after0 = from;
			g.after1 = to - 1;
		}
		any = true;
		p0 = from;
		p1 = to;
	});
	g.before0 += base;
	g.before1 += base;
	g.after0 += base;
	g.after1 += base;
}

// What the inputs left: no data at all under crop, or an image too large
// to be meant.
fault finishimage(image &img, const window &o, uint64_t left, result &r)
{
	fillgaps(img, o.fill);
	if (img.len == 0 && left > 0) {
		r.f = fault::alloutside;
		r.dropped = left;
		return r.f;
	}
	if (!o.hasbase || o.size || img.len <= giantlimit || o.sparse)
		return fault::none;
	r.f = fault::giantimage;
	r.giant.span = img.len;
	measure(img, o.base, r.giant);
	return r.f;
}

void startimage(image &img)
{
	clearimage(img);
	img.mark = 0;
	for (size_t k = 0; k < used; k++) {
		if (trails[k].runs)
			freezeroed(trails[k].runs, trails[k].room * sizeof(tracedrun));
		trails[k] = {};
	}
	used = 0;
}

namespace {

// The trail's answer: the last run that holds a.
bool traced(const trail &t, uint64_t a, position &at)
{
	if (t.lost)
		return false;
	for (size_t i = t.n; i-- > 0;) {
		const tracedrun &r = t.runs[i];
		if (a >= r.addr && a - r.addr < uint64_t(r.t) * r.count) {
			uint64_t k = (a - r.addr) / r.t;
			at = {r.line + k, r.col + 2 * ((a - r.addr) % r.t)};
			return true;
		}
	}
	return false;
}

} // namespace

bool origin(FILE *f, size_t k, uint64_t a, int64_t moveby, position &at)
{
	if (k >= maxinputs)
		return false;
	if (f == stdin || !isregularfile(f))
		return traced(trails[k], a, at);
	// Read again from its start, through the descriptor it was read by.
	if (fseek(f, 0, SEEK_SET) != 0)
		return false;
	bool found = false;
	eachrecord(f, [&](const walked &w) {
		// Each segment is moved as the input was.
		uint64_t base = w.seg + uint64_t(moveby) + w.x.u;
		if (w.data && a >= base && a < base + w.x.t) {
			at = {w.s.line, col(w.s, dataat(w.x, a - base))};
			found = true;
		}
		return true;
	});
	return found;
}

} // namespace varnock
