// Data taken out of the image again, as if no input had given it: the
// ranges that --exclude names.
#pragma once

#include "image.h"

#include <cstdint>

namespace varnock {

// What a cut took: how many bytes, the offset of the first, and its mark
// (the input that gave it).
struct cutout {
	uint64_t n, first;
	unsigned char mark;
};

// The bytes given at the offsets [from, to) unmarked, so that the fill
// takes their place and the image ends at the last byte kept.  The runs
// of the input in hand are marked first, as at its end.
cutout cut(image &img, uint64_t from, uint64_t to);

} // namespace varnock
