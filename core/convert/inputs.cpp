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
struct run {
	uint64_t addr, line, col;
	unsigned t;
	uint64_t count;
};

struct trail {
	run *runs; // in the order the input gave them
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
		run &r = t.runs[t.n - 1];
		if (r.t == n && a == r.addr + uint64_t(n) * r.count && line == r.line + r.count && col == r.col) {
			r.count += count;
			return;
		}
	}
	// From the system, as the image's pages are: a page to start with.
	if (t.n == t.room && !t.lost) {
		size_t room = t.room ? 2 * t.room : 4096 / sizeof(run);
		void *p = alloczeroed(room * sizeof(run));
		if (!p)
			t.lost = true;
		else {
			if (t.runs) {
				memcpy(p, t.runs, t.n * sizeof(run));
				freezeroed(t.runs, t.room * sizeof(run));
			}
			t.runs = static_cast<run *>(p);
			t.room = room;
		}
	}
	if (!t.lost)
		t.runs[t.n++] = {a, line, col, n, count};
}

void measure(const image &img, uint64_t base, giantguard &g)
{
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
fault done(image &img, const window &o, uint64_t left, result &r)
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

void fresh(image &img)
{
	clearimage(img);
	img.mark = 0;
	for (size_t k = 0; k < used; k++) {
		if (trails[k].runs)
			freezeroed(trails[k].runs, trails[k].room * sizeof(run));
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
		const run &r = t.runs[i];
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
