// Placement: every data byte at its address in the image, and the marks
// that tell a byte written from a gap.
#pragma once

#include "image.h"

#include <cstdint>
#include <cstring>

namespace varnock {

// Whether all n marks from s on are v.
bool allmarked(const unsigned char *s, size_t n, unsigned char v);

// A page with nothing written yet.
void emptypage(page &pg);
// What a record changed of the bytes given before: the index in the
// record of the first byte it changed (-1: none), and of the first it
// changed that another input gave (-1: none), with that input's mark.
struct change {
	long firstchanged, firstother;
	unsigned char othermark;
};
// A record among bytes given before, that may repeat or change them: the
// slow placement, byte by byte where it must be.
change placeslow(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark);
// The pending run marked.
void markrun(page &pg, unsigned char mark);

// Sixteen bytes given again unchanged, as a file that repeats itself has
// them: two words of marks, two of data.
inline bool givenagain16(const page &pg, size_t a, const unsigned char *d, unsigned char mark)
{
	uint64_t m = uint64_t(mark) * 0x0101010101010101u;
	return ((load64(pg.marks + a) ^ m) | (load64(pg.marks + a + 8) ^ m)) == 0 &&
	       load64(pg.bytes + a) == load64(d) && load64(pg.bytes + a + 8) == load64(d + 8);
}

inline void copybytes(unsigned char *to, const unsigned char *d, size_t n)
{
	if (n == 16)
		memcpy(to, d, 16); // two words, not a call
	else
		memcpy(to, d, n);
}

// Whether the n bytes from a on were all given before, as they are at d.
bool givenagain(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark);

// n bytes from a on, above all written, that are already in the page: a
// decoder put them there.  Placed as placequick() places such bytes.
inline void placedabove(page &pg, size_t a, size_t n, unsigned char mark)
{
	placestate &st = pg.state;
	if (a != st.runto) {
		markrun(pg, mark);
		st.runfrom = a;
	}
	if (a < st.lowest)
		st.lowest = a;
	st.runto = pg.len = a + n;
}

// The records that cannot change a byte given before, as nearly every one
// is: above or below all written, or given again unchanged; a record, or
// records that follow each other without a gap, as one.  false: nothing
// done, for placeslow() to see to.  a + n is within the page.
inline bool placequick(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark)
{
	placestate &st = pg.state;
	if (a >= pg.len) { // above all written
		copybytes(pg.bytes + a, d, n);
		placedabove(pg, a, n, mark);
		return true;
	}
	if (a + n <= st.lowest) { // below all written, as records going down are
		copybytes(pg.bytes + a, d, n);
		if (a + n != st.runfrom) {
			markrun(pg, mark);
			st.runto = a + n;
		}
		st.runfrom = st.lowest = a;
		return true;
	}
	return n == 16 ? givenagain16(pg, a, d, mark) : givenagain(pg, a, n, d, mark);
}

// The n bytes at d for the addresses from a on.  A byte given again takes
// the later value, as a loader writing records in order leaves memory.
inline change placebytes(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark)
{
	return placequick(pg, a, n, d, mark) ? change{-1, -1, 0} : placeslow(pg, a, n, d, mark);
}

// The pending run marked and the interval known marked forgotten, once an
// input is in: the next one has a mark of its own.
void endinput(page &pg, unsigned char mark);

// The run marked, and every gap of the page filled.
void fillgaps(page &pg, unsigned char fill, unsigned char mark);

} // namespace varnock
