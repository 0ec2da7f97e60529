// Placement: every data byte at its address in the image, and the marks
// that tell a byte written from a gap.
#pragma once

#include "convert.h"

#include <cstring>

// Records that follow each other without a gap, as most files have them:
// written, but marked only as one run once it ends.
struct runs {
	size_t r0, r1;
};

// An image with nothing written yet.
void begin(image &img, runs &rn);
// A record below the highest address written: it may repeat or change
// bytes given before.
long below(image &img, runs &rn, size_t a, size_t n, const unsigned char *d);

// The n bytes at d for the addresses from a on.  A byte given again takes
// the later value, as a loader writing records in order leaves memory: -1,
// or the index of the first byte that changed one given before.
inline long put(image &img, runs &rn, size_t a, size_t n, const unsigned char *d)
{
	if (a < img.len)
		return below(img, rn, a, n, d);
	if (n == 16)
		memcpy(img.b + a, d, 16); // a copy of two words, not a call
	else
		memcpy(img.b + a, d, n);
	if (a != rn.r1) {
		memset(img.set + rn.r0, 0xFF, rn.r1 - rn.r0);
		rn.r0 = a;
	}
	rn.r1 = img.len = a + n;
	return -1;
}

// The run marked, and fill in every gap below img.len.
void finish(image &img, runs &rn, unsigned char fill);
