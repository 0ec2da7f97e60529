// Placement: every data byte at its address in the image, and the marks
// that tell a byte written from a gap.
#pragma once

#include "image.h"

#include <cstdint>
#include <cstring>

namespace varnock {

// A page with nothing written yet.
void begin(page &pg);
// What a record changed of the bytes given before: the index of the first
// byte it changed (-1: none), and of the first it changed that another
// input gave (other, -1: none), with that input's mark.
struct change {
	long first, other;
	unsigned char was;
};
// A record among bytes given before, that may repeat or change them.
change below(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark);
// The run marked.
void flush(page &pg, unsigned char mark);

inline uint64_t word(const unsigned char *s)
{
	uint64_t w;
	memcpy(&w, s, 8);
	return w;
}

// Sixteen bytes given again unchanged, as a file that repeats itself has
// them: two words of marks, two of data.
inline bool again16(const page &pg, size_t a, const unsigned char *d, unsigned char mark)
{
	uint64_t m = uint64_t(mark) * 0x0101010101010101u;
	return ((word(pg.set + a) ^ m) | (word(pg.set + a + 8) ^ m)) == 0 && word(pg.b + a) == word(d) &&
	       word(pg.b + a + 8) == word(d + 8);
}

inline void copy(unsigned char *to, const unsigned char *d, size_t n)
{
	if (n == 16)
		memcpy(to, d, 16); // two words, not a call
	else
		memcpy(to, d, n);
}

// Whether the n bytes from a on were all given before, as they are at d.
bool again(const page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark);

// The records that cannot change a byte given before, as nearly every one
// is: above or below all written, or given again unchanged; a record, or
// records that follow each other without a gap, as one.  false: nothing
// done, for below() to see to.  a + n is within the page.
inline bool quick(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark)
{
	runs &rn = pg.rn;
	if (a >= pg.len) { // above all written
		copy(pg.b + a, d, n);
		if (a != rn.r1) {
			flush(pg, mark);
			rn.r0 = a;
		}
		if (a < rn.lo)
			rn.lo = a;
		rn.r1 = pg.len = a + n;
		return true;
	}
	if (a + n <= rn.lo) { // below all written, as records going down are
		copy(pg.b + a, d, n);
		if (a + n != rn.r0) {
			flush(pg, mark);
			rn.r1 = a + n;
		}
		rn.r0 = rn.lo = a;
		return true;
	}
	return n == 16 ? again16(pg, a, d, mark) : again(pg, a, n, d, mark);
}

// The n bytes at d for the addresses from a on.  A byte given again takes
// the later value, as a loader writing records in order leaves memory.
inline change put(page &pg, size_t a, size_t n, const unsigned char *d, unsigned char mark)
{
	return quick(pg, a, n, d, mark) ? change{-1, -1, 0} : below(pg, a, n, d, mark);
}

// The pending run marked and the interval known marked forgotten, once an
// input is in: the next one has a mark of its own.
void seal(page &pg, unsigned char mark);

// The run marked, and every gap of the page filled.
void fillpage(page &pg, unsigned char fill, unsigned char mark);

} // namespace varnock
