#include "crc.h"
#include "crcrows.h"

#include <array>
#include <cstring>
#include <utility>

namespace varnock {

namespace {

uint32_t reflect(uint32_t v, unsigned width)
{
	uint32_t r = 0;
	for (unsigned i = 0; i < width; i++, v >>= 1)
		r = r << 1 | (v & 1);
	return r;
}

uint32_t mask(unsigned width)
{
	return width >= 32 ? ~0u : (uint32_t(1) << width) - 1;
}

// Written out byte by byte, which the compilers make one load of.
inline uint32_t le32(const unsigned char *p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t be32(const unsigned char *p)
{
	return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// Slice k of a CRC: what byte i does to the register followed by k zero
// bytes, so that sixteen bytes go at once.  Lowest bit first, the register
// is in the low bits; highest bit first, at the top of the word.
void slices(const checkkind &k, uint32_t (*t)[256])
{
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t c;
		if (k.refin) {
			uint32_t poly = reflect(k.poly, k.width);
			c = i;
			for (int b = 0; b < 8; b++)
				c = c & 1 ? poly ^ (c >> 1) : c >> 1;
		} else {
			uint32_t poly = k.poly << (32 - k.width);
			c = i << 24;
			for (int b = 0; b < 8; b++)
				c = c & 0x80000000u ? poly ^ (c << 1) : c << 1;
		}
		t[0][i] = c;
	}
	for (int s = 1; s < 16; s++)
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t c = t[s - 1][i];
			t[s][i] = k.refin ? t[0][c & 0xFF] ^ (c >> 8) : t[0][c >> 24] ^ (c << 8);
		}
}

// Each row's slices, made as the row is first used: a function of its own
// for each, with its own guarded static.
struct table {
	uint32_t t[16][256];
	explicit table(const checkkind &k) { slices(k, t); }
};
template <size_t row> const uint32_t (*slicesof())[256]
{
	static const table tab(catalogue[row].kind);
	return tab.t;
}
template <size_t... r> constexpr auto slicers(std::index_sequence<r...>)
{
	using get = const uint32_t (*(*)())[256];
	return std::array<get, sizeof...(r)>{slicesof<r>...};
}
constexpr auto slicer = slicers(std::make_index_sequence<nkinds>());

uint32_t lsb(const uint32_t (*t)[256], uint32_t c, const unsigned char *p, size_t n)
{
	for (; n >= 16; p += 16, n -= 16) {
		uint32_t a = c ^ le32(p), b = le32(p + 4), d = le32(p + 8), e = le32(p + 12);
		c = t[15][a & 0xFF] ^ t[14][a >> 8 & 0xFF] ^ t[13][a >> 16 & 0xFF] ^ t[12][a >> 24] ^
		    t[11][b & 0xFF] ^ t[10][b >> 8 & 0xFF] ^ t[9][b >> 16 & 0xFF] ^ t[8][b >> 24] ^
		    t[7][d & 0xFF] ^ t[6][d >> 8 & 0xFF] ^ t[5][d >> 16 & 0xFF] ^ t[4][d >> 24] ^
		    t[3][e & 0xFF] ^ t[2][e >> 8 & 0xFF] ^ t[1][e >> 16 & 0xFF] ^ t[0][e >> 24];
	}
	for (; n; p++, n--)
		c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
	return c;
}

// Highest bit first, sixteen bytes at once; with swap each word of four is
// taken high byte first from little-endian order, as the STM32 unit reads
// its words, and n is a multiple of 4.
template <bool swap> uint32_t msb(const uint32_t (*t)[256], uint32_t c, const unsigned char *p, size_t n)
{
	auto load = swap ? le32 : be32;
	for (; n >= 16; p += 16, n -= 16) {
		uint32_t a = c ^ load(p), b = load(p + 4), d = load(p + 8), e = load(p + 12);
		c = t[15][a >> 24] ^ t[14][a >> 16 & 0xFF] ^ t[13][a >> 8 & 0xFF] ^ t[12][a & 0xFF] ^
		    t[11][b >> 24] ^ t[10][b >> 16 & 0xFF] ^ t[9][b >> 8 & 0xFF] ^ t[8][b & 0xFF] ^
		    t[7][d >> 24] ^ t[6][d >> 16 & 0xFF] ^ t[5][d >> 8 & 0xFF] ^ t[4][d & 0xFF] ^
		    t[3][e >> 24] ^ t[2][e >> 16 & 0xFF] ^ t[1][e >> 8 & 0xFF] ^ t[0][e & 0xFF];
	}
	for (; swap && n >= 4; p += 4, n -= 4) {
		c ^= load(p);
		c = t[3][c >> 24] ^ t[2][c >> 16 & 0xFF] ^ t[1][c >> 8 & 0xFF] ^ t[0][c & 0xFF];
	}
	for (; n; p++, n--)
		c = t[0][(c >> 24) ^ *p] ^ (c << 8);
	return c;
}

// The sum of the bytes, eight at once: pairs of them added in four lanes
// of 16 bits, which 128 words cannot overflow (128 x 2 x FF = FF00).
uint32_t addup(uint32_t s, const unsigned char *p, size_t n)
{
	constexpr uint64_t even = 0x00FF00FF00FF00FFu;
	while (n >= 8) {
		size_t words = n / 8 < 128 ? n / 8 : 128;
		uint64_t lanes = 0;
		for (size_t i = 0; i < words; i++, p += 8) {
			uint64_t w;
			memcpy(&w, p, 8);
			lanes += (w & even) + (w >> 8 & even);
		}
		n -= words * 8;
		lanes = (lanes & 0x0000FFFF0000FFFFu) + (lanes >> 16 & 0x0000FFFF0000FFFFu);
		s += uint32_t(lanes) + uint32_t(lanes >> 32);
	}
	for (; n; p++, n--)
		s += *p;
	return s;
}

} // namespace

const checkkind &kindof(named k)
{
	return catalogue[size_t(k)].kind;
}

check::check(const checkkind &k) : kind(k), reg(0), sum(0), part{}, nparts(0)
{
	if (k.how == checkhow::crc || k.how == checkhow::words) {
		if (k.row >= 0) {
			tab = slicer[size_t(k.row)]();
		} else {
			slices(k, own);
			tab = own;
		}
		reg = k.refin ? reflect(k.init, k.width) : k.init << (32 - k.width);
	} else {
		tab = nullptr;
	}
}

void check::resume(uint32_t value)
{
	nparts = 0;
	switch (kind.how) {
	case checkhow::crc:
	case checkhow::words: {
		uint32_t v = (value ^ kind.xorout) & mask(kind.width);
		if (kind.refout != kind.refin)
			v = reflect(v, kind.width);
		reg = kind.refin ? v : v << (32 - kind.width);
		break;
	}
	case checkhow::sum:
		sum = value;
		break;
	case checkhow::zero:
		sum = 0u - value;
		break;
	}
}

void check::feed(const unsigned char *p, size_t n)
{
	switch (kind.how) {
	case checkhow::crc:
		reg = kind.refin ? lsb(tab, reg, p, n) : msb<false>(tab, reg, p, n);
		break;
	case checkhow::words: {
		while (nparts && nparts < 4 && n) {
			part[nparts++] = *p++;
			n--;
		}
		if (nparts == 4) {
			reg = msb<true>(tab, reg, part, 4);
			nparts = 0;
		}
		size_t whole = n & ~size_t(3);
		reg = msb<true>(tab, reg, p, whole);
		for (size_t i = whole; i < n; i++)
			part[nparts++] = p[i];
		break;
	}
	case checkhow::sum:
	case checkhow::zero:
		sum = addup(sum, p, n);
		break;
	}
}

uint32_t check::value() const
{
	switch (kind.how) {
	case checkhow::crc:
	case checkhow::words: {
		uint32_t v = kind.refin ? reg : reg >> (32 - kind.width);
		if (kind.refout != kind.refin)
			v = reflect(v, kind.width);
		return (v ^ kind.xorout) & mask(kind.width);
	}
	case checkhow::sum:
		return sum & mask(kind.width);
	case checkhow::zero:
		return (0u - sum) & mask(kind.width);
	}
	return 0;
}

} // namespace varnock
