// The image as a whole, made of one input or several: started, finished
// and checked once the last input is in, and where an earlier input gave
// a byte that a later one gives otherwise.
#include "convert.h"
#include "format/reader.h"
#include "image/place.h"

namespace varnock {

namespace {

// The block for reading an input again; untouched unless one is.
stream reread;

} // namespace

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
	if (!o.hasbase || o.size || img.len <= giantlimit)
		return fault::none;
	r.f = fault::giantimage;
	giantguard &g = r.giant;
	g.span = img.len;
	// The largest hole, the last of equal ones: between two blocks, or
	// from the base to the first, where the base is the likelier mistake.
	uint64_t hole = 0, p0 = 0, p1 = 0;
	bool any = false;
	blocks(img, [&](uint64_t from, uint64_t to) {
		if (from - p1 >= hole && (any || from > 0)) {
			hole = from - p1;
			g.fromstart = !any;
			g.before0 = p0;
			g.before1 = any ? p1 - 1 : 0;
			g.after0 = from;
			g.after1 = to - 1;
		}
		any = true;
		p0 = from;
		p1 = to;
	});
	g.before0 += o.base;
	g.before1 += o.base;
	g.after0 += o.base;
	g.after1 += o.base;
	return r.f;
}

void fresh(image &img)
{
	clearimage(img);
	img.mark = 0;
}

bool origin(FILE *f, uint64_t a, uint64_t &line, uint64_t &column)
{
	result r{};
	start(reread, f);
	uint64_t seg = 0;
	bool found = false;
	record x;
	while (scan(reread)) {
		// It converted once; its checksums are not the question.
		if (careful(reread, x, r, true) != fault::none || (x.t == 0 && (x.type == 1 || !x.sound)))
			break;
		seg = segment(x, seg);
		if (x.type != 0 || a < seg + x.u || a >= seg + x.u + x.t)
			continue;
		line = reread.line;
		column = col(reread, dataat(x, a - seg - x.u));
		found = true;
	}
	return found;
}

} // namespace varnock
