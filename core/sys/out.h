// What the two systems' save() share: the bytes of an image as pieces to
// write, and the loop that writes them.  Private to core/sys/.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sysout {

// Of bytes [from, to) of the image, b up to len and fill past it, the
// next piece to write: where it lies, b or the block of fill at pad, and
// in n how long it is.
inline const unsigned char *piece(const unsigned char *b, size_t len, const unsigned char *pad, size_t padn,
				  uint64_t from, uint64_t to, uint64_t &n)
{
	n = to - from;
	if (from < len) {
		n = n < len - from ? n : len - from;
		return b + from;
	}
	if (n > padn)
		n = padn;
	return pad;
}

// Bytes [from, to) of the image, size bytes in all, through write(p, n,
// at), which returns the count written (> 0) or an errno negated.
template <class W>
int put(W write, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, uint64_t from, uint64_t to)
{
	unsigned char pad[4096];
	memset(pad, fill, sizeof pad);
	if (to > size)
		to = size;
	while (from < to) {
		uint64_t n;
		const unsigned char *p = piece(b, len, pad, sizeof pad, from, to, n);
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
