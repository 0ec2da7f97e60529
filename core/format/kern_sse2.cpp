// The kernel of every x86-64 processor.
#include "kern.h"

#if VARNOCK_KERN_X86

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace varnock {

namespace {

// The constants, as rows of 16 bytes read through a pointer the compiler
// cannot see through: it otherwise builds each one in the function from a
// general register, a third of the kernel's instructions.
enum { dig0, dign, fold, let0, letn, low, nine, bytes, lastn, lastbytes, rows };
alignas(16) const unsigned char krows[rows][16] = {
	{0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50}, // 0x80 - '0'
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89}, // -128 + 9
	{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
	{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}, // 0x80 - 'a'
	{0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85}, // -128 + 5
	{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
	{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
	{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
		0x7F},                                                   // dign up to the checksum, then never
	{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}, // bytes up to the checksum, then none
};

using table = const unsigned char (*)[16];

inline __m128i row(table t, int i)
{
	return _mm_load_si128((const __m128i *)t[i]);
}

// Which characters are no hex digit (all ones), and each one's value in
// the low nibble.  Signed compares after a shift of each range, as SSE2
// has no unsigned ones; the constants can then be memory operands.
inline __m128i nibbles(table t, __m128i x, __m128i &bad, int dn = dign)
{
	__m128i nodig = _mm_cmpgt_epi8(_mm_add_epi8(x, row(t, dig0)), row(t, dn));
	__m128i nolet = _mm_cmpgt_epi8(_mm_add_epi8(_mm_or_si128(x, row(t, fold)), row(t, let0)), row(t, letn));
	bad = _mm_and_si128(nodig, nolet);
	return _mm_add_epi8(_mm_and_si128(x, row(t, low)), _mm_andnot_si128(nolet, row(t, nine)));
}

// Digit pairs into bytes, one in the low half of each word: no pmaddubsw
// before SSSE3.
inline __m128i pairs(table t, __m128i v, int keep = bytes)
{
	return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), row(t, keep));
}

KERNBODY size_t sse2_16(const unsigned char *p, unsigned *addr, unsigned char *d)
{
	table t = krows;
	OPAQUE(t);
	__m128i a = _mm_loadu_si128((const __m128i *)p);
	__m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
	__m128i c = _mm_loadu_si128((const __m128i *)(p + 32));
	__m128i bada, badb, badc;
	// Digits up to the checksum; past it the line end, tested below, and
	// nothing of it in the sum.
	__m128i va = nibbles(t, a, bada), vb = nibbles(t, b, badb), vc = nibbles(t, c, badc, lastn);
	__m128i bad = _mm_or_si128(_mm_or_si128(bada, badb), badc);

	// Length, address, type, twelve data bytes; four more, the checksum.
	__m128i b1 = _mm_packus_epi16(pairs(t, va), pairs(t, vb));
	__m128i b2 = _mm_packus_epi16(pairs(t, vc, lastbytes), _mm_setzero_si128());
	_mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_srli_si128(b1, 4), _mm_slli_si128(b2, 12)));
	// The sum mod 256 that the checksum makes zero: bytes added without
	// carry keep it, then halves, then one psadbw.
	__m128i s = _mm_add_epi8(b1, b2);
	s = _mm_sad_epu8(_mm_add_epi8(s, _mm_srli_si128(s, 8)), _mm_setzero_si128());
	unsigned head = unsigned(_mm_cvtsi128_si32(b1));
	*addr = (head & 0xFF00) | (head >> 16 & 0xFF);

	// A CR, if there is one, and then LF and the next colon.  Length and
	// type as bytes: 10 and 00, digits as they are, have no other
	// spelling.  Every test in one.
	size_t k;
	unsigned faults = lineend(p, k) | ((head & 0xFF0000FF) ^ 0x10) | (_mm_cvtsi128_si32(s) & 0xFF) |
			  unsigned(_mm_movemask_epi8(bad));
	return faults == 0 ? k : 0;
}

KERN16RUN(sse2_16run, sse2_16, )

bool always()
{
	return true;
}

} // namespace

const kernel sse2kernel = {"sse2", sse2_16, sse2_16run, always};

} // namespace varnock

#endif
