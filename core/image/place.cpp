// The placement of a record's bytes among those given before: the marks
// that tell a byte from a gap, and what a record changed.
#include "place.h"

namespace varnock {

// Every one looked at, with no way out of the loop, so that it goes a
// vector at a time.
bool allmarked(const unsigned char *s, size_t n, unsigned char v)
{
	unsigned char acc = 0;
	for (size_t i = 0; i < n; i++)
		acc |= s[i] ^ v;
	return acc == 0;
}

bool givenagain(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark)
{
	placestate &st = pg.state;
	if (a < st.markedfrom || a + n > st.markedto) {
		if (!allmarked(pg.marks + a, n, mark))
			return false;
		// Found marked where it meets the interval known marked: the
		// interval grows, or a file that comes round again to where it
		// started looks at the marks of every record after the start.
		if (a <= st.markedto && a + n >= st.markedfrom) {
			st.markedfrom = a < st.markedfrom ? a : st.markedfrom;
			st.markedto = a + n > st.markedto ? a + n : st.markedto;
		}
	}
	return memcmp(pg.bytes + a, d, n) == 0;
}

namespace {

// The marks from a to b set; the interval known marked grows where it
// meets them, or moves to them where they are longer.
void mark(page &pg, size_t a, size_t b, unsigned char m)
{
	placestate &st = pg.state;
	memset(pg.marks + a, m, b - a);
	if (a <= st.markedto && b >= st.markedfrom) {
		st.markedfrom = a < st.markedfrom ? a : st.markedfrom;
		st.markedto = b > st.markedto ? b : st.markedto;
	} else if (b - a > st.markedto - st.markedfrom) {
		st.markedfrom = a;
		st.markedto = b;
	}
}

} // namespace

void markrun(page &pg, unsigned char m)
{
	mark(pg, pg.state.runfrom, pg.state.runto, m);
	pg.state.runfrom = pg.state.runto = 0;
}

void emptypage(page &pg)
{
	pg.len = 0;
	pg.state = {0, 0, psize, 0, 0};
}

change placeslow(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char m)
{
	placestate &st = pg.state;
	if (st.runto != st.runfrom)
		markrun(pg, m);
	change c{-1, -1, 0};
	// Whole records where they can be: one that fills a gap, as records
	// coming down the addresses do, and one given again unchanged.
	if (allmarked(pg.marks + a, n, 0)) {
		memcpy(pg.bytes + a, d, n);
		mark(pg, a, a + n, m);
	} else if (allmarked(pg.marks + a, n, m) && memcmp(pg.bytes + a, d, n) == 0) {
		return c;
	} else {
		// A byte an earlier input gave, given again the same, stays that
		// input's: a later change to it in this input is a conflict with
		// the earlier one, not a patch of this one's own.
		bool kept = false;
		for (size_t k = 0; k < n; k++) {
			unsigned char s = pg.marks[a + k];
			if (s && pg.bytes[a + k] != d[k]) {
				if (c.firstchanged < 0)
					c.firstchanged = long(k);
				if (c.firstother < 0 && s != m) {
					c.firstother = long(k);
					c.othermark = s;
				}
			}
			kept |= s && s != m;
			pg.bytes[a + k] = d[k];
		}
		for (size_t k = 0; kept && k < n; k++)
			if (pg.marks[a + k] == 0)
				pg.marks[a + k] = m;
		if (!kept)
			mark(pg, a, a + n, m);
	}
	if (a + n > pg.len)
		pg.len = a + n;
	if (a < st.lowest)
		st.lowest = a;
	return c;
}

void endinput(page &pg, unsigned char m)
{
	markrun(pg, m);
	pg.state.markedfrom = pg.state.markedto = 0;
}

void fillgaps(page &pg, unsigned char fill, unsigned char m)
{
	// One run over the whole page, as from objcopy, leaves no gap, and so
	// do records given again over it.
	if (pg.state.runfrom == 0 && pg.state.runto == psize)
		return;
	markrun(pg, m);
	if (allmarked(pg.marks, psize, m))
		return;
	for (size_t x = 0; x < psize; x++)
		pg.bytes[x] = pg.marks[x] ? pg.bytes[x] : fill;
}

} // namespace varnock
