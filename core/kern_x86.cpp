#include "kern.h"

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64))

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace {

// Whether each character is a hex digit (all ones) and its value in the
// low nibble.  Signed compares after a shift of the range, as SSE2 has
// no unsigned ones.
inline __m128i nibbles(__m128i x, __m128i &ok)
{
	__m128i dig = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(char(0x80 - '0'))), _mm_set1_epi8(char(-128 + 10)));
	__m128i let = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8(char(0x80 - 'a'))),
	                             _mm_set1_epi8(char(-128 + 6)));
	ok = _mm_or_si128(dig, let);
	return _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(let, _mm_set1_epi8(9)));
}

// Digit pairs into bytes, one in the low half of each word: no pmaddubsw
// before SSSE3.
inline __m128i pairs(__m128i v)
{
	return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), _mm_set1_epi16(0xFF));
}

size_t sse2_16(const unsigned char *p, unsigned *addr, unsigned char *d)
{
	__m128i a = _mm_loadu_si128((const __m128i *)p);
	__m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
	__m128i c = _mm_loadu_si128((const __m128i *)(p + 32));
	__m128i oka, okb, okc;
	__m128i va = nibbles(a, oka), vb = nibbles(b, okb), vc = nibbles(c, okc);
	// Digits up to the checksum; past it the line end, tested below.
	__m128i ok = _mm_and_si128(_mm_and_si128(oka, okb), _mm_or_si128(okc, _mm_slli_si128(_mm_set1_epi8(-1), 10)));

	// Length, address, type, twelve data bytes; four more, the checksum.
	__m128i b1 = _mm_packus_epi16(pairs(va), pairs(vb));
	__m128i b2 = _mm_packus_epi16(pairs(vc), _mm_setzero_si128());
	_mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_srli_si128(b1, 4), _mm_slli_si128(b2, 12)));
	b2 = _mm_and_si128(b2, _mm_srli_si128(_mm_set1_epi8(-1), 11));
	__m128i s = _mm_add_epi64(_mm_sad_epu8(b1, _mm_setzero_si128()), _mm_sad_epu8(b2, _mm_setzero_si128()));
	s = _mm_add_epi64(s, _mm_srli_si128(s, 8));
	unsigned head = unsigned(_mm_cvtsi128_si32(b1));
	*addr = (head & 0xFF00) | (head >> 16 & 0xFF);

	uint64_t fix = uint64_t(_mm_cvtsi128_si64(a));
	uint32_t end;
	memcpy(&end, p + 42, 4);
	size_t n = (end & 0xFFFFFF) == 0x3A0A0D ? 45 : (end & 0xFFFF) == 0x3A0A ? 44 : 0;
	bool good = _mm_movemask_epi8(ok) == 0xFFFF && (fix & 0xFFFF00000000FFFF) == 0x3030000000003031 &&
	            (_mm_cvtsi128_si32(s) & 0xFF) == 0;
	return good ? n : 0;
}

} // namespace

kern16 ksse2()
{
	return sse2_16;
}

#else

kern16 ksse2()
{
	return nullptr;
}

#endif
