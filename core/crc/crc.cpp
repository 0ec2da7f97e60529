// The CRC and sum engine: tables built at first use, fed a piece of the
// image at a time, sixteen bytes a step.
#include "crc.h"
#include "crcrows.h"

#include <cstring>

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64))
#define VARNOCK_CLMUL 1
#include <immintrin.h>
// Whether the processor has the carry-less multiply, as the kernels ask:
// from what glibc read as it loaded the program, else by CPUID.
#include "../sys/x86.h"
#ifdef VARNOCK_CPU_FEATURES
#define HASCLMUL() CPU_FEATURE_ACTIVE(PCLMULQDQ)
#endif
#if !defined(HASCLMUL) && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
static bool msvcclmul()
{
	int r[4];
	__cpuid(r, 1);
	return (r[2] & (1 << 1)) != 0;
}
#define HASCLMUL() msvcclmul()
#define CLMULTARGET
#endif
#ifndef HASCLMUL
#define HASCLMUL() __builtin_cpu_supports("pclmul")
#endif
#ifndef CLMULTARGET
#define CLMULTARGET __attribute__((target("pclmul")))
#endif
#elif VARNOCK_SIMD && defined(__aarch64__) && !defined(__AARCH64EB__) && defined(__linux__)
// ARM64's PMULL, of the crypto extension, as the system tells it.
#define VARNOCK_CLMUL 1
#include <arm_neon.h>
#include <sys/auxv.h>
#define HASCLMUL() ((getauxval(AT_HWCAP) & HWCAP_PMULL) != 0)
#if defined(__clang__)
#define CLMULTARGET __attribute__((target("aes")))
#else
#define CLMULTARGET __attribute__((target("+crypto")))
#endif
#else
#define VARNOCK_CLMUL 0
#endif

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

#if VARNOCK_CLMUL
// x^e modulo the CRC-32 of poly, highest power at the top, and the same
// reflected into the top half of 64 bits, the form the folds multiply by.
uint32_t xpow(uint32_t poly, unsigned e)
{
	uint64_t r = 1;
	for (unsigned i = 0; i < e; i++) {
		r <<= 1;
		if (r >> 32)
			r ^= uint64_t(1) << 32 | poly;
	}
	return uint32_t(r);
}
uint64_t foldby(uint32_t poly, unsigned e)
{
	return uint64_t(reflect(xpow(poly, e), 32)) << 32;
}

// 0 not asked yet, 1 yes, 2 no: the programs have one thread.
int clmulhere;

bool hasclmul()
{
	if (!clmulhere)
		clmulhere = HASCLMUL() ? 1 : 2;
	return clmulhere == 1;
}

// A block of 16 bytes and what the folds do with it, on each processor.
#if defined(__x86_64__) || defined(_M_X64)
using vec = __m128i;
inline vec vload(const unsigned char *p)
{
	return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
// The register added into the first four bytes, as the tables take it.
inline vec vloadwith(const unsigned char *p, uint32_t c)
{
	return _mm_xor_si128(vload(p), _mm_cvtsi32_si128(int(c)));
}
inline vec vpair(uint64_t lo, uint64_t hi)
{
	return _mm_set_epi64x(int64_t(hi), int64_t(lo));
}
inline void vstore(unsigned char *p, vec x)
{
	_mm_storeu_si128(reinterpret_cast<__m128i *>(p), x);
}
// The low half times the low constant plus the high half times the high
// one, plus y.
CLMULTARGET inline vec foldon(vec x, vec k, vec y)
{
	return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), y);
}
#else
using vec = uint64x2_t;
inline vec vload(const unsigned char *p)
{
	return vreinterpretq_u64_u8(vld1q_u8(p));
}
inline vec vloadwith(const unsigned char *p, uint32_t c)
{
	return veorq_u64(vload(p), vsetq_lane_u64(c, vdupq_n_u64(0), 0));
}
inline vec vpair(uint64_t lo, uint64_t hi)
{
	return vsetq_lane_u64(hi, vdupq_n_u64(lo), 1);
}
inline void vstore(unsigned char *p, vec x)
{
	vst1q_u8(p, vreinterpretq_u8_u64(x));
}
CLMULTARGET inline vec foldon(vec x, vec k, vec y)
{
	vec lo = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(x, 0), vgetq_lane_u64(k, 0)));
	vec hi = vreinterpretq_u64_p128(vmull_high_p64(vreinterpretq_p64_u64(x), vreinterpretq_p64_u64(k)));
	return veorq_u64(veorq_u64(lo, hi), y);
}
#endif

// A CRC-32 lowest bit first, 64 bytes a step: four blocks of 16 bytes,
// each a polynomial whose first bit is its highest, are carried forward
// over the next 64 bytes by a multiply of each half by x^e modulo the
// CRC's polynomial and added to them, which leaves the remainder as it
// was; at the end the four fold into one, and its 16 bytes go through the
// table from a register of 0, since the CRC of a message is the CRC of
// anything congruent to it.  The low half of a block (its first 8 bytes)
// is a polynomial 64 powers above the high half.
CLMULTARGET uint32_t foldcrc(
	const uint64_t *k, const uint32_t (*t)[256], uint32_t c, const unsigned char *&p, size_t &n)
{
	const vec by64 = vpair(k[0], k[1]), by16 = vpair(k[2], k[3]);
	vec a = vloadwith(p, c), b = vload(p + 16), d = vload(p + 32), e = vload(p + 48);
	p += 64;
	n -= 64;
	for (; n >= 64; p += 64, n -= 64) {
		a = foldon(a, by64, vload(p));
		b = foldon(b, by64, vload(p + 16));
		d = foldon(d, by64, vload(p + 32));
		e = foldon(e, by64, vload(p + 48));
	}
	a = foldon(foldon(foldon(a, by16, b), by16, d), by16, e);
	for (; n >= 16; p += 16, n -= 16)
		a = foldon(a, by16, vload(p));
	unsigned char rest[16];
	vstore(rest, a);
	uint32_t r = 0;
	for (unsigned char byte : rest)
		r = t[0][(r ^ byte) & 0xFF] ^ (r >> 8);
	return r;
}

// The sum of the bytes, 64 at once: on x86 psadbw adds each 8 into a
// 64-bit lane; on ARM pairs are added into ever wider lanes.  A lane that
// wraps leaves the sum modulo 2^32 as it is.
uint32_t addwide(uint32_t s, const unsigned char *&p, size_t &n)
{
#if defined(__x86_64__) || defined(_M_X64)
	__m128i acc = _mm_setzero_si128(), zero = _mm_setzero_si128();
	for (; n >= 64; p += 64, n -= 64) {
		__m128i x = _mm_add_epi64(_mm_sad_epu8(vload(p), zero), _mm_sad_epu8(vload(p + 16), zero));
		__m128i y = _mm_add_epi64(_mm_sad_epu8(vload(p + 32), zero), _mm_sad_epu8(vload(p + 48), zero));
		acc = _mm_add_epi64(acc, _mm_add_epi64(x, y));
	}
	acc = _mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc));
	return s + uint32_t(_mm_cvtsi128_si32(acc));
#else
	uint32x4_t acc = vdupq_n_u32(0);
	for (; n >= 64; p += 64, n -= 64) {
		uint16x8_t h = vpaddlq_u8(vld1q_u8(p));
		h = vpadalq_u8(h, vld1q_u8(p + 16));
		h = vpadalq_u8(h, vld1q_u8(p + 32));
		h = vpadalq_u8(h, vld1q_u8(p + 48));
		acc = vpadalq_u16(acc, h);
	}
	return s + vaddvq_u32(acc);
#endif
}
#endif

// The sum of the bytes, eight at once: pairs of them added in four lanes
// of 16 bits, which 128 words cannot overflow (128 x 2 x FF = FF00).
uint32_t addup(uint32_t s, const unsigned char *p, size_t n)
{
	constexpr uint64_t even = 0x00FF00FF00FF00FFu;
#if VARNOCK_CLMUL
	s = addwide(s, p, n);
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
		if (k.how == checkhow::crc && k.refin && k.width == 32 && hasclmul()) {
			clmul = true;
			folds[0] = foldby(k.poly, 575);
			folds[1] = foldby(k.poly, 511);
			folds[2] = foldby(k.poly, 191);
			folds[3] = foldby(k.poly, 127);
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
			reg = foldcrc(folds, tab, reg, p, n);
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
uint32_t apply(const uint32_t *m, uint32_t v)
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
				zeros[k][j] = apply(zeros[k - 1], zeros[k - 1][j]);
			nzeros++;
		}
		if (n >> k & 1)
			reg = apply(zeros[k], reg) ^ v;
		v = apply(zeros[k], v) ^ v;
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
