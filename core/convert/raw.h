// A file of raw bytes among the inputs of one image, as a boot loader or
// a partition table comes from its own tools: placed from an address on.
#pragma once

#include "../image/image.h"
#include "../types.h"

#include <cstdio>

namespace varnock {

// The bytes of infile, to its end, at the addresses from at on, as add()
// places a HEX input's (a mark of its own; a byte that an earlier input
// gave another value is the fault conflict), under the same window.  A
// place in it has line 0 and the byte's offset in the file as its column.
// An empty file is the fault endofinput, as an empty HEX file is.
result addraw(FILE *infile, image &img, const window &w, uint64_t at);

} // namespace varnock
