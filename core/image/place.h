// Placement: every data byte at its address in the image, and the marks
// that tell a byte written from a gap.
#pragma once

#include "image.h"

#include <cstdint>
#include <cstring>

// Records that follow each other without a gap, up or down the addresses,
// as most files have them: written, but marked only as one run once it
// ends.  lo is the lowest address written: what lies below it is a gap.
// [s0, s1) is marked throughout, as a file given again over itself finds
// it: its marks need no look.
struct runs {
	size_t r0, r1, lo;
	size_t s0, s1;
};

// An image with nothing written yet.
void begin(image &img, runs &rn);
// A record among bytes given before, that may repeat or change them.
long below(image &img, runs &rn, size_t a, size_t n, const unsigned char *d);
// The run marked.
void flush(image &img, runs &rn);

inline uint64_t word(const unsigned char *s)
{
	uint64_t w;
	memcpy(&w, s, 8);
	return w;
}

// Sixteen bytes given again unchanged, as a file that repeats itself has
// them: two words of marks, two of data.
inline bool again16(const image &img, size_t a, const unsigned char *d)
{
	return (word(img.set + a) & word(img.set + a + 8)) == ~uint64_t(0) && word(img.b + a) == word(d) &&
	       word(img.b + a + 8) == word(d + 8);
}

inline void copy(unsigned char *to, const unsigned char *d, size_t n)
{
	if (n == 16)
		memcpy(to, d, 16); // two words, not a call
	else
		memcpy(to, d, n);
}

// Whether the n bytes from a on were all given before, as they are at d.
bool again(const image &img, const runs &rn, size_t a, size_t n, const unsigned char *d);

// The records that cannot change a byte given before, as nearly every one
// is: above or below all written, or given again unchanged; a record, or
// records that follow each other without a gap, as one.  false: nothing
// done, for below() to see to.
inline bool quick(image &img, runs &rn, size_t a, size_t n, const unsigned char *d)
{
	if (a >= img.len) { // above all written
		copy(img.b + a, d, n);
		if (a != rn.r1) {
			flush(img, rn);
			rn.r0 = a;
		}
		if (a < rn.lo)
			rn.lo = a;
		rn.r1 = img.len = a + n;
		return true;
	}
	if (a + n <= rn.lo) { // below all written, as records going down are
		copy(img.b + a, d, n);
		if (a + n != rn.r0) {
			flush(img, rn);
			rn.r1 = a + n;
		}
		rn.r0 = rn.lo = a;
		return true;
	}
	return n == 16 ? again16(img, a, d) : again(img, rn, a, n, d);
}

// The n bytes at d for the addresses from a on.  A byte given again takes
// the later value, as a loader writing records in order leaves memory: -1,
// or the index of the first byte that changed one given before.
inline long put(image &img, runs &rn, size_t a, size_t n, const unsigned char *d)
{
	return quick(img, rn, a, n, d) ? -1 : below(img, rn, a, n, d);
}

// The run marked, and fill in every gap below img.len.
void finish(image &img, runs &rn, unsigned char fill);
