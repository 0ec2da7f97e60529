// One input's bytes placed page by page, as HEX records and raw pieces
// both place them: the one place where a byte that an earlier input gave
// is found and its fault raised.  Private to core/convert/.
#pragma once

#include "../image/place.h"
#include "../types.h"

namespace varnock::conversion {

// n bytes at d for the image offsets from x on, of full addresses from a
// on, under img's mark: each page's part, once placed, handed to
// placed(pg, i, m, ch) (its m bytes from index i, what they changed).
// False at a page that memory cannot hold (nomemory) or at a byte an
// earlier input gave (conflict: its address and that input in r), the
// fault put at its place by tell(f, i), i the index of the byte at fault.
template <class Placed, class Tell>
bool placepages(
	image &img, uint64_t x, uint64_t n, const unsigned char *d, uint64_t a, result &r, Placed placed, Tell tell)
{
	for (uint64_t i = 0; i < n;) {
		page *pg = pageof(img, x + i);
		if (!pg) {
			r.addr = a + i;
			tell(fault::nomemory, i);
			return false;
		}
		size_t k = size_t((x + i) & pmask);
		size_t m = size_t(n - i < psize - k ? n - i : psize - k);
		change ch = placebytes(*pg, k, m, d + i, img.mark);
		if (ch.firstother >= 0) {
			uint64_t j = i + uint64_t(ch.firstother);
			r.addr = a + j;
			r.earlier = size_t(ch.othermark) - 1;
			tell(fault::conflict, j);
			return false;
		}
		placed(pg, i, m, ch);
		i += m;
	}
	return true;
}

} // namespace varnock::conversion
