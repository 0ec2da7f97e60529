// What the two systems' saveall() shares: the bytes of an image as pieces to
// write, and the loop that writes them.  Private to core/sys/.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sys.h"

namespace sysout {

// Bytes [from, to) of c, through write(p, n, at), which returns the count
// written (> 0) or an errno negated.
template <class W> int put(W write, const content &c, uint64_t from, uint64_t to)
{
	if (to > c.size)
		to = c.size;
	while (from < to) {
		uint64_t n;
		const unsigned char *p = c.piece(c.ctx, from, to - from, n);
		long k = write(p, n, from);
		if (k < 0)
			return int(-k);
		if (k == 0)
			return EIO;
		from += uint64_t(k);
	}
	return 0;
}

} // namespace sysout
