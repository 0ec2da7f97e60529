// The pages of the image, made as data first touches them, and the bytes
// read back a piece at a time with the fill where none were made.
#include "image.h"
#include "place.h"
#include "../sys/sys.h"

#include <cstring>

namespace varnock {

page *findpage(const image &img, uint64_t x)
{
	uint64_t i = x >> pbits;
	if (i >= 256 * 256 || !img.table[i >> 8])
		return nullptr;
	return img.table[i >> 8][i & 255];
}

uint64_t markedrun(const image &img, uint64_t x, unsigned char mark)
{
	uint64_t n = 0;
	for (const page *pg; (pg = findpage(img, x + n)) != nullptr;) {
		size_t k = size_t((x + n) & pmask), from = k;
		while (k < psize && pg->marks[k] == mark)
			k++;
		n += k - from;
		if (k < psize)
			break;
	}
	return n;
}

page *pageof(image &img, uint64_t x)
{
	uint64_t i = x >> pbits;
	if (i >= 256 * 256)
		return nullptr;
	page **&t = img.table[i >> 8];
	if (!t && !(t = static_cast<page **>(alloczeroed(256 * sizeof(page *)))))
		return nullptr;
	page *&pg = t[i & 255];
	// Zeroed by the system as it is first touched: the marks of a new page
	// cost nothing where no data comes.  The page a conversion before left
	// is taken first, its marks cleared as far as they reach.
	if (!pg) {
		if (img.spare) {
			pg = img.spare;
			img.spare = nullptr;
			memset(pg->marks, 0, pg->len);
		} else if (!(pg = static_cast<page *>(alloczeroed(sizeof(page))))) {
			return nullptr;
		}
		emptypage(*pg);
		img.npages++;
	}
	return pg;
}

void clearimage(image &img)
{
	// The tables stay, 2 KiB for each 16 MiB of the window touched.
	eachpage(img, [&](uint64_t, page *&pg) {
		if (!img.spare)
			img.spare = pg;
		else
			varnock::freezeroed(pg, sizeof(page));
		pg = nullptr;
	});
	img.len = 0;
	img.npages = 0;
}

void endinput(image &img)
{
	eachpage(img, [&](uint64_t, page *pg) { endinput(*pg, img.mark); });
}

void nextinput(image &img)
{
	if (img.mark)
		endinput(img);
	img.mark++;
}

void fillgaps(image &img, unsigned char fill)
{
	img.len = 0;
	eachpage(img, [&](uint64_t i, page *pg) {
		fillgaps(*pg, fill, img.mark);
		if (pg->len)
			img.len = (i << pbits) + pg->len;
	});
}

namespace {

// Fill for the stretches no data touched, in large writes: made once a
// conversion needs it.
constexpr size_t fillsize = 1 << 20;
unsigned char fillblock[fillsize];
int fillwith = -1;

} // namespace

const unsigned char *imagepiece(const image &img, unsigned char fill, uint64_t at, uint64_t want, uint64_t &n)
{
	if (const page *pg = findpage(img, at)) {
		uint64_t k = at & pmask;
		n = psize - k < want ? psize - k : want;
		return pg->bytes + k;
	}
	// Up to the next page made, as far as the block reaches.
	uint64_t to = at;
	while (to - at < fillsize && to - at < want && !findpage(img, to))
		to = (to | pmask) + 1;
	n = to - at;
	n = n < want ? n : want;
	n = n < fillsize ? n : fillsize;
	if (fillwith != fill) {
		memset(fillblock, fill, fillsize);
		fillwith = fill;
	}
	return fillblock;
}

} // namespace varnock
