// What each thread of a large file keeps: its pages and the pool they
// come from, made before the threads start.  Private to core/convert/.
#pragma once

#include "cuts.h"
#include "../image/image.h"

#include <cstddef>

namespace varnock::cutting {

// More than the longest record with the ':' after it (524 bytes): a
// record the fast path leaves with this much in hand is no clean one.
constexpr size_t slack = 1024;

// A thread's own: the parts it takes all go into the same pages, as a
// byte that two parts give differently sends the file back wherever the
// two lie; merging a page is copying it across from another processor.
struct lane {
	image head, img; // the pages of its parts' heads, and of the rest
	// Whether a record of a head could not be placed under the segment
	// of the file's start: right only where that is the one in force.
	bool headbad = false;
	unsigned char *buf = nullptr;
	// Pages made before the threads start, as many as its share of the
	// text can fill with 16-byte records, taken from the top: threads
	// that each asked the system for pages would wait on one another's
	// asking.
	void **pool = nullptr; // each a page
	size_t pooled = 0, poolroom = 0;
};

// The page of offset x in img, one of the lane's, from the pool while it
// lasts; null where memory runs out.
page *pagein(lane &pt, image &img, uint64_t x);
// A lane's pool given back, and its block unless keep.
void releasepool(lane &pt, bool keep);
// The pool of a lane of n bytes of text, where each 16 data bytes take
// at least 44; false where memory runs out.
bool fillpool(lane &pt, uint64_t n);

} // namespace varnock::cutting
