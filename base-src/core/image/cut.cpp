#include "cut.h"
#include "place.h"

namespace varnock {

cutout cut(image &img, uint64_t from, uint64_t to)
{
	cutout c{0, 0, 0};
	if (from >= to)
		return c;
	endinput(img);
	for (uint64_t i = from >> pbits; i <= (to - 1) >> pbits; i++) {
		page *pg = findpage(img, i << pbits);
		if (!pg)
			continue;
		uint64_t p0 = i << pbits;
		size_t k0 = from > p0 ? size_t(from - p0) : 0;
		size_t k1 = to - p0 < psize ? size_t(to - p0) : psize;
		bool any = false;
		for (size_t k = k0; k < k1 && k < pg->len; k++) {
			if (!pg->marks[k])
				continue;
			if (c.n++ == 0) {
				c.first = p0 + k;
				c.mark = pg->marks[k];
			}
			pg->marks[k] = 0;
			any = true;
		}
		if (!any)
			continue;
		// What is left decides the page's ends: its length, and its lowest
		// byte, below which placement takes all for a gap.
		while (pg->len && !pg->marks[pg->len - 1])
			pg->len--;
		size_t low = 0;
		while (low < pg->len && !pg->marks[low])
			low++;
		pg->state = {0, 0, pg->len ? low : psize, 0, 0};
	}
	return c;
}

} // namespace varnock
