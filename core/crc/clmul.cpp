// The carry-less folds of a reflected CRC-32 and the wide sum, on the
// processors that have them.
#include "clmul.h"

#if VARNOCK_CLMUL
#include <cstring>

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64))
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
#include <arm_neon.h>
#include <sys/auxv.h>
#define HASCLMUL() ((getauxval(AT_HWCAP) & HWCAP_PMULL) != 0)
#if defined(__clang__)
#define CLMULTARGET __attribute__((target("aes")))
#else
#define CLMULTARGET __attribute__((target("+crypto")))
#endif
#endif

namespace varnock::clmul {

namespace {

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
} // namespace

uint64_t foldby(uint32_t poly, unsigned e)
{
	return uint64_t(reflect(xpow(poly, e), 32)) << 32;
}

namespace {
// 0 not asked yet, 1 yes, 2 no.
int clmulhere;
} // namespace

bool here()
{
	if (!clmulhere)
		clmulhere = HASCLMUL() ? 1 : 2;
	return clmulhere == 1;
}

namespace {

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
} // namespace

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

} // namespace varnock::clmul
#endif
