// The image as a file written of it: padded, swapped, one lane; its sums.
#include "view.h"
#include "../crc/crc.h"

#include <cstring>

namespace varnock {

namespace {

uint64_t words(const view &v)
{
	unsigned w = v.swap > v.split ? v.swap : v.split;
	return w > 1 ? w : 1;
}

bool onelane(const view &v)
{
	return v.split > 1 && v.lane != alllanes;
}

// A block of the view at a time: up to this many bytes of it, gathered
// from up to four times as many of the image.
constexpr size_t blocksize = 1 << 16;
unsigned char gather[blocksize];
unsigned char source[4 * blocksize + 8];

// How many bytes from x on, a multiple of the word, lie in pages never
// made, in whole words below len, looking no further than most: all fill,
// as the view shows them whatever it swaps or picks.
uint64_t gapfrom(const view &v, uint64_t x, uint64_t w, uint64_t most)
{
	uint64_t end = v.len - v.len % w, to = x;
	while (to < end && to - x < most && !findpage(*v.img, to))
		to = (to | pmask) + 1;
	to = to < end ? to : end;
	return to > x ? to - x : 0;
}

// The words of m bytes reversed, from in to out (which may be in).  Written
// as shifts, which the compilers make byte swaps of, on a processor of
// either order.
void swapwords(unsigned char *out, const unsigned char *in, size_t m, unsigned swap)
{
	if (swap == 2) {
		for (size_t k = 0; k + 2 <= m; k += 2) {
			uint16_t h;
			memcpy(&h, in + k, 2);
			h = uint16_t(h << 8 | h >> 8);
			memcpy(out + k, &h, 2);
		}
	} else if (swap == 4) {
		for (size_t k = 0; k + 4 <= m; k += 4) {
			uint32_t h;
			memcpy(&h, in + k, 4);
			h = h << 24 | (h & 0xFF00) << 8 | (h >> 8 & 0xFF00) | h >> 24;
			memcpy(out + k, &h, 4);
		}
	} else if (out != in) {
		memcpy(out, in, m);
	}
}

// Bytes [from, from + m) of the image padded with fill and its words
// swapped, from and m multiples of the word, into buf: each piece of whole
// words swapped as it is copied, the last one short of a word after it.
void fetch(const view &v, uint64_t from, size_t m, unsigned char *buf)
{
	unsigned swap = v.swap > 1 ? v.swap : 1;
	size_t i = 0;
	while (i < m) {
		uint64_t x = from + i, n;
		if (x >= v.len)
			break;
		const unsigned char *p = imagepiece(*v.img, v.fill, x, m - i < v.len - x ? m - i : v.len - x, n);
		if (n % swap) {
			memcpy(buf + i, p, size_t(n));
			memset(buf + i + n, v.fill, m - i - size_t(n));
			swapwords(buf + i, buf + i, m - i, swap);
			return;
		}
		swapwords(buf + i, p, size_t(n), swap);
		i += size_t(n);
	}
	memset(buf + i, v.fill, m - i);
}

template <unsigned step> void pick(unsigned char *out, const unsigned char *in, size_t n)
{
	for (size_t i = 0; i < n; i++)
		out[i] = in[i * step];
}

// The view from at on, at most want bytes: in n how many.  Null where
// they are all fill, as far as a gap of the image reaches (no further than
// most), else the bytes.
const unsigned char *viewbytes(const view &v, uint64_t at, uint64_t want, uint64_t &n, uint64_t most)
{
	bool one = onelane(v);
	uint64_t w = words(v), step = one ? v.split : 1, lane = one ? v.lane : 0;
	// The image as it is, where nothing moves: straight from its pages.
	if (v.swap < 2 && !one && at < v.len && findpage(*v.img, at))
		return imagepiece(*v.img, v.fill, at, want < v.len - at ? want : v.len - at, n);
	// Each byte of the view comes from the word of the image that holds
	// byte at * step + lane, swapped or not.
	uint64_t from = at * step - at * step % w;
	if (uint64_t gap = gapfrom(v, from, w, most * step)) {
		uint64_t to = (from + gap) / step;
		n = to - at < want ? to - at : want;
		return nullptr;
	}
	n = want < blocksize ? want : blocksize;
	uint64_t last = (at + n - 1) * step + lane;
	fetch(v, from, size_t(last - last % w + w - from), source);
	const unsigned char *in = source + (at * step + lane - from);
	if (!one)
		return in;
	if (step == 2)
		pick<2>(gather, in, size_t(n));
	else
		pick<4>(gather, in, size_t(n));
	return gather;
}

} // namespace

uint64_t viewsize(const view &v)
{
	uint64_t w = words(v), n = (v.len + w - 1) / w * w;
	return v.split > 1 && v.lane != alllanes ? n / v.split : n;
}

const unsigned char *viewpiece(const view &v, uint64_t at, uint64_t want, uint64_t &n)
{
	constexpr uint64_t most = uint64_t(1) << 20;
	if (const unsigned char *p = viewbytes(v, at, want, n, most))
		return p;
	// All fill: the image's own block of it, from where the gap starts.
	uint64_t w = words(v), step = onelane(v) ? v.split : 1, from = at * step - at * step % w, k;
	const unsigned char *p = imagepiece(*v.img, v.fill, from, n, k);
	n = n < k ? n : k;
	return p;
}

const unsigned char *viewpieceorgap(const view &v, uint64_t at, uint64_t want, uint64_t &n)
{
	return viewbytes(v, at, want, n, ~uint64_t(0) >> 4);
}

uint32_t crc32(uint32_t crc, const unsigned char *p, size_t n)
{
	varnock::check c(varnock::kindof(varnock::named::crc32));
	c.resume(crc);
	c.feed(p, n);
	return c.value();
}

sums sumof(const view &v)
{
	check crc(kindof(named::crc32)), sum(kindof(named::sum16));
	uint64_t size = viewsize(v);
	for (uint64_t at = 0, n; at < size; at += n) {
		// A gap of the image whole, whose fill the sums take without a byte of it.
		if (const unsigned char *p = viewbytes(v, at, size - at, n, ~uint64_t(0) >> 4)) {
			crc.feed(p, size_t(n));
			sum.feed(p, size_t(n));
		} else {
			crc.feedfill(v.fill, n);
			sum.feedfill(v.fill, n);
		}
	}
	return {sum.value(), crc.value()};
}

} // namespace varnock
