// The image as the files written of it: its bytes up to a length, padded
// with the fill byte, the bytes of each word reversed, and one lane of a
// set of EPROMs; and the sums a programmer or a boot loader shows.
#pragma once

#include "image.h"

#include <cstdint>

namespace varnock {

// Bytes [0, len) of the image, padded with fill to a multiple of swap and
// split; with swap (2 or 4) each word of that many bytes reversed; with
// split (2 or 4) only lane of the bytes, those at lane, lane + split,
// lane + 2 split and so on, unless lane is alllanes.
constexpr unsigned alllanes = ~0u;
struct view {
	const image *img;
	unsigned char fill;
	uint64_t len;
	unsigned swap, split, lane;
};

// The length of the file v makes.
uint64_t viewsize(const view &v);
// Its bytes from at on, at most want: a pointer and in n how many (at
// least one).  Valid until the next call.
const unsigned char *viewpiece(const view &v, uint64_t at, uint64_t want, uint64_t &n);
// The same, but null where they are all fill as far as a gap of the image
// reaches: n bytes of the fill, none of them made.
const unsigned char *viewpieceorgap(const view &v, uint64_t at, uint64_t want, uint64_t &n);

// The CRC-32 of zlib, cksum -a crc32b and most boot loaders, carried on
// over n more bytes; start from 0.
uint32_t crc32(uint32_t crc, const unsigned char *p, size_t n);

// The sums of the file v makes: the low 16 bits of the sum of its bytes,
// as EPROM programmers show it, and its CRC-32.
struct sums {
	uint32_t sum16, crc;
};
sums sumof(const view &v);

} // namespace varnock
