// The image as it is built, held whole for the 16-bit space.
#pragma once

#include <cstddef>

// The whole address space a record can reach: a 255-byte record at FFFF
// ends at 100FD, since the bound does not wrap.
constexpr size_t imgmax = 0xFFFF + 0xFF;

// The image as it is built: every data byte at its address, and for each
// address whether a record wrote it (FF) or not (00), so that a second
// record for it can be told apart from a gap.  len is one past the highest
// address written.  Both arrays have room for a word read past the end.
// An image starts zeroed (a static one is): each conversion clears what
// the one before marked, as far as its len.
struct image {
	unsigned char b[imgmax + 8];
	unsigned char set[imgmax + 8];
	size_t len;
};
