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

unsigned char markof(const image &img, uint64_t x)
{
	const page *pg = findpage(img, x);
	size_t k = size_t(x & pmask);
	if (!pg || k >= pg->len)
		return 0;
	if (pg->marks[k])
		return pg->marks[k];
	return k >= pg->state.runfrom && k < pg->state.runto ? img.mark : 0;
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

namespace {

// Eight marks as a word, the first in the lowest byte on every system, as
// the masks below count them; one load where the system is little-endian.
uint64_t loadle64(const unsigned char *s)
{
	uint64_t w = 0;
	for (int i = 7; i >= 0; i--)
		w = w << 8 | s[i];
	return w;
}

// 0xFF in each byte of the word at offset k that lies in [from, to).
uint64_t bytesin(size_t from, size_t to, size_t k)
{
	auto upto = [k](size_t x) { return x <= k ? 0 : x >= k + 8 ? ~uint64_t(0) : ~(~uint64_t(0) << 8 * (x - k)); };
	return upto(to) & ~upto(from);
}

// Whether the page's written bytes are one stretch from 0 to its length,
// as where one input gave all of it: told without a look at the marks for
// all inputs, by one pass for one.
bool wholepage(const page &pg, unsigned char mark, unsigned char pending)
{
	size_t len = pg.len;
	bool inrun = pg.state.runfrom == 0 && pg.state.runto >= len && pg.state.runto > 0;
	if (!mark)
		return (pg.state.markedfrom == 0 && pg.state.markedto >= len) || (inrun && pending);
	if (!(inrun && pending == mark))
		return allmarked(pg.marks, len, mark);
	// In the run, a byte not marked is one of ours.
	unsigned char other = 0;
	for (size_t k = 0; k < len; k++)
		other |= pg.marks[k] & (pg.marks[k] ^ mark);
	return other == 0;
}

} // namespace

void pagestretches(const page &pg, unsigned char mark, unsigned char pending,
	void (*f)(void *ctx, size_t from, size_t to), void *ctx)
{
	uint64_t ours = uint64_t(mark) * 0x0101010101010101u, run = uint64_t(pending) * 0x0101010101010101u;
	size_t len = pg.len, from = 0;
	bool in = false;
	if (len && wholepage(pg, mark, pending)) {
		f(ctx, 0, len);
		return;
	}
	// A word of marks at a time, where the stretch in hand goes on
	// through it: a page of data in one stretch costs a few instructions
	// a word.
	for (size_t k = 0; k < len; k += 8) {
		uint64_t w = loadle64(pg.marks + k), set = bytesset(w), whole = bytesin(0, len, k);
		uint64_t marks = (w & set) | (run & ~set & bytesin(pg.state.runfrom, pg.state.runto, k));
		uint64_t taken = (mark ? ~bytesset(marks ^ ours) : bytesset(marks)) & whole;
		if (taken == (in ? whole : 0))
			continue;
		for (size_t j = 0; j < 8 && k + j < len; j++)
			if (bool(taken >> 8 * j & 1) != in) {
				if (in)
					f(ctx, from, k + j);
				from = k + j;
				in = !in;
			}
	}
	if (in)
		f(ctx, from, len);
}

namespace {

// The first offset from x on, below the page's length, whose byte is
// written (want) or not (!want): marked, or in the run not yet marked;
// the length where none is.  A word of marks at a time where it can.
size_t firstof(const page &pg, size_t x, bool want)
{
	size_t len = pg.len, rf = pg.state.runfrom, rt = pg.state.runto;
	bool run = rf < rt;
	while (x < len) {
		if (run && x >= rf && x < rt) {
			if (want)
				return x;
			x = rt;
			continue;
		}
		size_t stop = run && rf > x && rf < len ? rf : len;
		while (x < stop) {
			if ((x & 7) == 0 && x + 8 <= stop) {
				uint64_t w = load64(pg.marks + x);
				if (want ? w == 0 : bytesset(w) == ~uint64_t(0)) {
					x += 8;
					continue;
				}
			}
			if ((pg.marks[x] != 0) == want)
				return x;
			x++;
		}
	}
	return len;
}

} // namespace

bool stretchfrom(const image &img, uint64_t x, uint64_t &from, uint64_t &to)
{
	constexpr uint64_t pages = 256 * 256;
	uint64_t i = x >> pbits;
	size_t k = size_t(x & pmask);
	const page *pg = nullptr;
	for (;; i++, k = 0) {
		if (i >= pages)
			return false;
		page **t = img.table[i >> 8];
		if (!t) {
			i |= 255; // the next table's first page
			continue;
		}
		if (!(pg = t[i & 255]))
			continue;
		if ((k = firstof(*pg, k, true)) < pg->len)
			break;
	}
	from = (i << pbits) + k;
	for (;;) {
		size_t end = firstof(*pg, k, false);
		if (end < psize) {
			to = (i << pbits) + end;
			return true;
		}
		// Written to the page's end: on into the next where it begins so.
		i++;
		if (i >= pages || !(pg = findpage(img, i << pbits)) || !pg->len || firstof(*pg, 0, true) != 0) {
			to = i << pbits;
			return true;
		}
		k = 0;
	}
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
