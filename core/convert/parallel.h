// A large regular file decoded on several threads at once, where every
// record of it is a clean one; private to the conversion's room.
#pragma once

#include "../image/image.h"
#include "../types.h"

#include <cstdio>

namespace varnock {

// What the one-thread conversion has made of the window for this input.
struct spread {
	uint64_t lo;        // the window's first address
	uint64_t fastend;   // the image offset no record may reach past
	int64_t moveby;     // added to every full address
	unsigned char mark; // the input's own, in the marks of the pages
	unsigned jobs;      // threads asked for: 0 as many as the processors, up to a cap
};

// The file f, a regular file standing at its start, of at least the size
// from which threads pay, cut at line starts into parts that threads
// decode: true, with img holding its image and r the result, just as the
// one-thread conversion leaves them, where the whole file is data records
// the fast path takes, extended address records (02, 04), and one end
// record, last, with no byte changed once given and every one inside the
// window.
// Anything else, and anywhere threads cannot start: false, and img and f
// as they were, for the one-thread conversion to read from the start and
// tell what it finds.  img must hold no page.
bool decodeparallel(FILE *f, image &img, const spread &sp, result &r);

// The size from which a file is read on several threads (bytes): 16 MiB,
// which the tests of small files lower.
extern uint64_t parallelmin;

} // namespace varnock
