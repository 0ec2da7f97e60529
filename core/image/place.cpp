#include "place.h"

namespace varnock {

namespace {

// Whether all n marks from s on are v: every one looked at, with no way out
// of the loop, so that it goes a vector at a time.
bool allmarked(const unsigned char *s, size_t n, unsigned char v)
{
	unsigned char acc = 0;
	for (size_t i = 0; i < n; i++)
		acc |= s[i] ^ v;
	return acc == 0;
}

} // namespace

bool again(const page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark)
{
	bool marked = (a >= pg.rn.s0 && a + n <= pg.rn.s1) || allmarked(pg.set + a, n, mark);
	return marked && memcmp(pg.b + a, d, n) == 0;
}

namespace {

// The marks from a to b set; the interval known marked grows where it
// meets them, or moves to them where they are longer.
void mark(page &pg, size_t a, size_t b, unsigned char m)
{
	runs &rn = pg.rn;
	memset(pg.set + a, m, b - a);
	if (a <= rn.s1 && b >= rn.s0) {
		rn.s0 = a < rn.s0 ? a : rn.s0;
		rn.s1 = b > rn.s1 ? b : rn.s1;
	} else if (b - a > rn.s1 - rn.s0) {
		rn.s0 = a;
		rn.s1 = b;
	}
}

} // namespace

void flush(page &pg, unsigned char m)
{
	mark(pg, pg.rn.r0, pg.rn.r1, m);
	pg.rn.r0 = pg.rn.r1 = 0;
}

void begin(page &pg)
{
	pg.len = 0;
	pg.rn = {0, 0, psize, 0, 0};
}

change below(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char m)
{
	runs &rn = pg.rn;
	if (rn.r1 != rn.r0)
		flush(pg, m);
	change c{-1, -1, 0};
	// Whole records where they can be: one that fills a gap, as records
	// coming down the addresses do, and one given again unchanged.
	if (allmarked(pg.set + a, n, 0)) {
		memcpy(pg.b + a, d, n);
	} else if (allmarked(pg.set + a, n, m) && memcmp(pg.b + a, d, n) == 0) {
		return c;
	} else {
		for (size_t k = 0; k < n; k++) {
			unsigned char s = pg.set[a + k];
			if (s && pg.b[a + k] != d[k]) {
				if (c.first < 0)
					c.first = long(k);
				if (c.other < 0 && s != m) {
					c.other = long(k);
					c.was = s;
				}
			}
			pg.b[a + k] = d[k];
		}
	}
	mark(pg, a, a + n, m);
	if (a + n > pg.len)
		pg.len = a + n;
	if (a < rn.lo)
		rn.lo = a;
	return c;
}

void seal(page &pg, unsigned char m)
{
	flush(pg, m);
	pg.rn.s0 = pg.rn.s1 = 0;
}

void fillpage(page &pg, unsigned char fill, unsigned char m)
{
	// One run over the whole page, as from objcopy, leaves no gap, and so
	// do records given again over it.
	if (pg.rn.r0 == 0 && pg.rn.r1 == psize)
		return;
	flush(pg, m);
	if (allmarked(pg.set, psize, m))
		return;
	for (size_t x = 0; x < psize; x++)
		pg.b[x] = pg.set[x] ? pg.b[x] : fill;
}

} // namespace varnock
