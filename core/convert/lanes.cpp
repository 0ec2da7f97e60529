// The pages of the threads of a large file, each thread's from a pool of
// its own, asked of the system at once before they start.
#include "lanes.h"
#include "../image/place.h"
#include "../sys/sys.h"

namespace varnock::cutting {

page *pagein(lane &pt, image &img, uint64_t x)
{
	uint64_t i = x >> pbits;
	page **&t = img.table[i >> 8];
	if (!t && !(t = static_cast<page **>(alloczeroed(256 * sizeof(page *)))))
		return nullptr;
	page *&pg = t[i & 255];
	if (!pg) {
		if (pt.pooled)
			pg = static_cast<page *>(pt.pool[--pt.pooled]);
		else if (!(pg = static_cast<page *>(alloczeroed(sizeof(page)))))
			return nullptr;
		emptypage(*pg);
		img.npages++;
	}
	return pg;
}

void releasepool(lane &pt, bool keep)
{
	// Taken from the top: those left are together, given back at once.
	freepieces(pt.pool, pt.pooled, sizeof(page));
	pt.pooled = 0;
	if (pt.pool)
		freezeroed(pt.pool, pt.poolroom * sizeof(void *));
	pt.pool = nullptr;
	if (pt.buf && !keep)
		freezeroed(pt.buf, blocksize + slack);
	pt.buf = keep ? pt.buf : nullptr;
}

bool fillpool(lane &pt, uint64_t n)
{
	pt.poolroom = size_t(n / 44 * 16 / psize + 2);
	if (!(pt.pool = static_cast<void **>(alloczeroed(pt.poolroom * sizeof(void *)))))
		return false;
	if (!allocpieces(pt.pool, pt.poolroom, sizeof(page)))
		return false;
	pt.pooled = pt.poolroom;
	return true;
}

} // namespace varnock::cutting
