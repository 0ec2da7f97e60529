/*
 * Presents the image as an output file's bytes, piece by piece, without building that file whole.
 * Unmoved data comes straight from imagepiece; swapped bytes, single lanes and padding go through
 * reader into one shared buffer, which the next such piece overwrites. sumof walks the same
 * pieces.
 */
#include "view.h"
#include "crc.h"

#include <cstring>

namespace varnock {

namespace {

uint64_t words(const view &v)
{
	unsigned w = v.swap > v.split ? v.swap : v.split;
	return w > 1 ? w : 1;
}

// The byte at offset x of the padded, swapped image.
struct reader {
	const view &v;
	const unsigned char *p = nullptr;
	uint64_t from = 0, to = 0; // the stretch p holds

	unsigned char at(uint64_t x)
	{
		// Swapped before the length test, so that padding moves too: with len 5 and swap 4, byte 4
		// reads offset 7, the fill, and byte 7 reads offset 4.
		if (v.swap > 1)
			x = x - x % v.swap + (v.swap - 1 - x % v.swap);
		if (x >= v.len)
			return v.fill;
		if (x < from || x >= to) {
			uint64_t n;
			p = imagepiece(*v.img, v.fill, x, v.len - x, n);
			from = x;
			to = x + n;
		}
		return p[x - from];
	}
};

unsigned char gather[1 << 16];

} // namespace

uint64_t viewsize(const view &v)
{
	// With len 5 and split 4, n is 8 and one lane is 2 bytes.
	uint64_t w = words(v), n = (v.len + w - 1) / w * w;
	return v.split > 1 && v.lane != alllanes ? n / v.split : n;
}

const unsigned char *viewpiece(const view &v, uint64_t at, uint64_t want, uint64_t &n)
{
	// The image as it is, where nothing moves: straight from its pages.
	if (v.swap < 2 && (v.split < 2 || v.lane == alllanes) && at < v.len)
		return imagepiece(*v.img, v.fill, at, want < v.len - at ? want : v.len - at, n);
	n = want < sizeof gather ? want : sizeof gather;
	reader r{v};
	bool one = v.split > 1 && v.lane != alllanes;
	unsigned step = one ? v.split : 1, lane = one ? v.lane : 0;
	for (uint64_t i = 0; i < n; i++)
		gather[i] = r.at((at + i) * step + lane);
	return gather;
}

uint32_t crc32(uint32_t crc, const unsigned char *p, size_t n)
{
	varnock::check c(varnock::kindof(varnock::named::crc32));
	// resume undoes the final inversion, so a crc of 0 gives the all-ones start.
	c.resume(crc);
	c.feed(p, n);
	return c.value();
}

sums sumof(const view &v)
{
	sums s{0, 0};
	uint64_t size = viewsize(v);
	for (uint64_t at = 0, n; at < size; at += n) {
		const unsigned char *p = viewpiece(v, at, size - at, n);
		uint32_t sum = 0;
		// A wrap of sum at 32 bits leaves its low 16 bits right.
		for (uint64_t i = 0; i < n; i++)
			sum += p[i];
		s.sum16 = (s.sum16 + sum) & 0xFFFF;
		s.crc = crc32(s.crc, p, size_t(n));
	}
	return s;
}

} // namespace varnock
