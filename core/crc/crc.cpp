// The CRC and sum engine: tables built at first use, fed a piece of the
// image at a time, sixteen bytes a step.
#include "crc.h"
#include "clmul.h"
#include "crcrows.h"

#include <cstring>

namespace varnock {

namespace {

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

// Each row's slices, made as the row is first used.  No guarded static:
// its guard would bring in the C++ runtime's locking, and the loading of
// its library at every start, for tables one thread builds; an untouched
// row's pages cost nothing.
struct table {
	uint32_t t[16][256];
};
table tables[nkinds];
bool built[nkinds];
const uint32_t (*slicer(size_t row))[256]
{
	if (!built[row]) {
		slices(catalogue[row].kind, tables[row].t);
		built[row] = true;
	}
	return tables[row].t;
}

uint32_t lsb(const uint32_t (*t)[256], uint32_t c, const unsigned char *p, size_t n)
{
	for (; n >= 16; p += 16, n -= 16) {
		uint32_t a = c ^ le32(p), b = le32(p + 4), d = le32(p + 8), e = le32(p + 12);
		c = t[15][a & 0xFF] ^ t[14][a >> 8 & 0xFF] ^ t[13][a >> 16 & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
		    t[10][b >> 8 & 0xFF] ^ t[9][b >> 16 & 0xFF] ^ t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][d >> 8 & 0xFF] ^
		    t[5][d >> 16 & 0xFF] ^ t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][e >> 8 & 0xFF] ^ t[1][e >> 16 & 0xFF] ^
		    t[0][e >> 24];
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
		c = t[15][a >> 24] ^ t[14][a >> 16 & 0xFF] ^ t[13][a >> 8 & 0xFF] ^ t[12][a & 0xFF] ^ t[11][b >> 24] ^
		    t[10][b >> 16 & 0xFF] ^ t[9][b >> 8 & 0xFF] ^ t[8][b & 0xFF] ^ t[7][d >> 24] ^
		    t[6][d >> 16 & 0xFF] ^ t[5][d >> 8 & 0xFF] ^ t[4][d & 0xFF] ^ t[3][e >> 24] ^ t[2][e >> 16 & 0xFF] ^
		    t[1][e >> 8 & 0xFF] ^ t[0][e & 0xFF];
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
#if VARNOCK_CLMUL
	s = clmul::addwide(s, p, n);
#endif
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

check::check(const checkkind &k) : kind(k), reg(0), sum(0), part{}, nparts(0), folds{}, clmul(false), nzeros(0)
{
	if (k.how == checkhow::crc || k.how == checkhow::words) {
		if (k.row >= 0) {
			tab = slicer(size_t(k.row));
		} else {
			slices(k, own);
			tab = own;
		}
		reg = k.refin ? reflect(k.init, k.width) : k.init << (32 - k.width);
#if VARNOCK_CLMUL
		if (k.how == checkhow::crc && k.refin && k.width == 32 && clmul::here()) {
			clmul = true;
			folds[0] = clmul::foldby(k.poly, 575);
			folds[1] = clmul::foldby(k.poly, 511);
			folds[2] = clmul::foldby(k.poly, 191);
			folds[3] = clmul::foldby(k.poly, 127);
		}
#endif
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
#if VARNOCK_CLMUL
		if (clmul && n >= 128)
			reg = clmul::foldcrc(folds, tab, reg, p, n);
#endif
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

namespace {

// The matrix m, as its columns, applied to the register v.
uint32_t bymatrix(const uint32_t *m, uint32_t v)
{
	uint32_t r = 0;
	for (unsigned j = 0; v; j++, v >>= 1)
		if (v & 1)
			r ^= m[j];
	return r;
}

} // namespace

void check::feedfill(unsigned char byte, uint64_t n)
{
	if (kind.how == checkhow::sum || kind.how == checkhow::zero) {
		sum += uint32_t(byte) * uint32_t(n); // modulo 2^32, as the sum is kept
		return;
	}
	unsigned char run[256];
	memset(run, byte, sizeof run);
	// Short runs as bytes, and the first bytes of a word, so that what is
	// left is whole words, whose bytes all alike need no reversing.
	if (n < 4096) {
		for (size_t k; n; n -= k)
			feed(run, k = n < sizeof run ? size_t(n) : sizeof run);
		return;
	}
	if (nparts) {
		n -= 4 - nparts;
		feed(run, 4 - nparts);
	}
	size_t tail = kind.how == checkhow::words ? size_t(n & 3) : 0;
	n -= tail;
	// A byte b takes the register r to Z r + t(b), Z what a zero byte does;
	// n of them are the square of that map taken by the bits of n.
	constexpr unsigned most = sizeof zeros / sizeof zeros[0];
	for (; n >> (most - 1); n -= uint64_t(1) << (most - 2))
		feedfill(byte, uint64_t(1) << (most - 2));
	if (!nzeros) {
		for (unsigned j = 0; j < 32; j++) {
			uint32_t c = uint32_t(1) << j;
			zeros[0][j] = kind.refin ? tab[0][c & 0xFF] ^ (c >> 8) : tab[0][c >> 24] ^ (c << 8);
		}
		nzeros = 1;
	}
	uint32_t v = tab[0][byte];
	for (unsigned k = 0; n >> k; k++) {
		if (k == nzeros) {
			for (unsigned j = 0; j < 32; j++)
				zeros[k][j] = bymatrix(zeros[k - 1], zeros[k - 1][j]);
			nzeros++;
		}
		if (n >> k & 1)
			reg = bymatrix(zeros[k], reg) ^ v;
		v = bymatrix(zeros[k], v) ^ v;
	}
	feed(run, tail);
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
