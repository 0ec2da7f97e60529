#include "place.h"

namespace {

// Whether all n marks from s on are v (00 or FF): every one looked at,
// with no way out of the loop, so that it goes a vector at a time.
bool all(const unsigned char *s, size_t n, unsigned char v)
{
	unsigned char acc = 0;
	for (size_t i = 0; i < n; i++)
		acc |= s[i] ^ v;
	return acc == 0;
}

} // namespace

bool again(const image &img, const runs &rn, size_t a, size_t n, const unsigned char *d)
{
	bool marked = (a >= rn.s0 && a + n <= rn.s1) || all(img.set + a, n, 0xFF);
	return marked && memcmp(img.b + a, d, n) == 0;
}

namespace {

// The marks from a to b set; the interval known marked grows where it
// meets them, or moves to them where they are longer.
void mark(image &img, runs &rn, size_t a, size_t b)
{
	memset(img.set + a, 0xFF, b - a);
	if (a <= rn.s1 && b >= rn.s0) {
		rn.s0 = a < rn.s0 ? a : rn.s0;
		rn.s1 = b > rn.s1 ? b : rn.s1;
	} else if (b - a > rn.s1 - rn.s0) {
		rn.s0 = a;
		rn.s1 = b;
	}
}

} // namespace

void flush(image &img, runs &rn)
{
	mark(img, rn, rn.r0, rn.r1);
	rn.r0 = rn.r1 = 0;
}

void begin(image &img, runs &rn)
{
	// What an earlier conversion marked; its bytes are seen to by finish().
	memset(img.set, 0, img.len);
	img.len = 0;
	rn.r0 = rn.r1 = 0;
	rn.lo = imgmax;
	rn.s0 = rn.s1 = 0;
}

long below(image &img, runs &rn, size_t a, size_t n, const unsigned char *d)
{
	if (rn.r1 != rn.r0)
		flush(img, rn);
	long first = -1;
	// Whole records where they can be: one that fills a gap, as records
	// coming down the addresses do, and one given again unchanged.
	if (all(img.set + a, n, 0)) {
		memcpy(img.b + a, d, n);
	} else if (all(img.set + a, n, 0xFF) && memcmp(img.b + a, d, n) == 0) {
		return -1;
	} else {
		for (size_t k = 0; k < n; k++) {
			if (first < 0 && img.set[a + k] && img.b[a + k] != d[k])
				first = long(k);
			img.b[a + k] = d[k];
		}
	}
	mark(img, rn, a, a + n);
	if (a + n > img.len)
		img.len = a + n;
	if (a < rn.lo)
		rn.lo = a;
	return first;
}

void finish(image &img, runs &rn, unsigned char fill)
{
	// One run from 0000 to the end, as from objcopy, leaves no gap, and
	// so do records given again over it.
	if (rn.r0 == 0 && rn.r1 == img.len)
		return;
	flush(img, rn);
	if (all(img.set, img.len, 0xFF))
		return;
	// Wherever no record wrote: the bytes there may hold what a record
	// left that turned out faulty, in an earlier conversion or this one.
	for (size_t x = 0; x < img.len; x++)
		img.b[x] = img.set[x] ? img.b[x] : fill;
}
