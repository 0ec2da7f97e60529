#include "kern.h"

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64))

#include <cstdint>
#include <cstring>

#include <immintrin.h>

// Whether the processor has AVX2, without a CPUID: under a hypervisor
// each one traps, and costs more than a small file's whole conversion.
// glibc reads the features once as it loads a program.
#if defined(__GLIBC__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// The header is C: clang's stdbool.h gives C++ no _Bool under -std=c++20.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define HASAVX2() CPU_FEATURE_ACTIVE(AVX2)
#endif
#endif
#if !defined(HASAVX2) && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
static bool msvcavx2()
{
	int r[4];
	__cpuid(r, 0);
	if (r[0] < 7)
		return false;
	__cpuid(r, 1);
	// The system saves the wide registers (OSXSAVE, then XCR0) and the AVX bit.
	if ((r[2] & (1 << 27)) == 0 || (r[2] & (1 << 28)) == 0 || (_xgetbv(0) & 6) != 6)
		return false;
	__cpuidex(r, 7, 0);
	return (r[1] & (1 << 5)) != 0;
}
#define HASAVX2() msvcavx2()
#define TARGET
#endif
#ifndef HASAVX2
#define HASAVX2() __builtin_cpu_supports("avx2")
#endif
#ifndef TARGET
#define TARGET __attribute__((target("avx2")))
#endif

namespace {

TARGET inline __m256i nibbles(__m256i x, __m256i &ok)
{
	__m256i dig = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(-128 + 10)), _mm256_add_epi8(x, _mm256_set1_epi8(char(0x80 - '0'))));
	__m256i let = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(-128 + 6)),
	                                _mm256_add_epi8(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(char(0x80 - 'a'))));
	ok = _mm256_or_si256(dig, let);
	return _mm256_add_epi8(_mm256_and_si256(x, _mm256_set1_epi8(0x0F)), _mm256_and_si256(let, _mm256_set1_epi8(9)));
}

TARGET inline __m128i nibbles(__m128i x, __m128i &ok)
{
	__m128i dig = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(char(0x80 - '0'))), _mm_set1_epi8(char(-128 + 10)));
	__m128i let = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8(char(0x80 - 'a'))),
	                             _mm_set1_epi8(char(-128 + 6)));
	ok = _mm_or_si128(dig, let);
	return _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(let, _mm_set1_epi8(9)));
}

// 32 characters at once, then the last 16.
TARGET size_t avx2_16(const unsigned char *p, unsigned *addr, unsigned char *d)
{
	__m256i a = _mm256_loadu_si256((const __m256i *)p);
	__m128i c = _mm_loadu_si128((const __m128i *)(p + 32));
	__m256i oka;
	__m128i okc;
	__m256i va = nibbles(a, oka);
	__m128i vc = nibbles(c, okc);
	// Digits up to the checksum; past it the line end, tested below.
	okc = _mm_or_si128(okc, _mm_slli_si128(_mm_set1_epi8(-1), 10));
	__m128i ok = _mm_and_si128(_mm_and_si128(_mm256_castsi256_si128(oka), _mm256_extracti128_si256(oka, 1)), okc);

	// Each pair of digits as high * 16 + low in a word.
	__m256i wa = _mm256_maddubs_epi16(va, _mm256_set1_epi16(0x0110));
	__m128i wc = _mm_maddubs_epi16(vc, _mm_set1_epi16(0x0110));
	// Length, address, type, twelve data bytes; four more, the checksum.
	__m128i b1 = _mm_packus_epi16(_mm256_castsi256_si128(wa), _mm256_extracti128_si256(wa, 1));
	__m128i b2 = _mm_packus_epi16(wc, _mm_setzero_si128());
	_mm_storeu_si128((__m128i *)d, _mm_alignr_epi8(b2, b1, 4));
	b2 = _mm_and_si128(b2, _mm_srli_si128(_mm_set1_epi8(-1), 11));
	__m128i s = _mm_add_epi64(_mm_sad_epu8(b1, _mm_setzero_si128()), _mm_sad_epu8(b2, _mm_setzero_si128()));
	s = _mm_add_epi64(s, _mm_srli_si128(s, 8));
	unsigned head = unsigned(_mm_cvtsi128_si32(b1));
	*addr = (head & 0xFF00) | (head >> 16 & 0xFF);

	uint64_t fix = uint64_t(_mm_cvtsi128_si64(_mm256_castsi256_si128(a)));
	uint32_t end;
	memcpy(&end, p + 42, 4);
	size_t n = (end & 0xFFFFFF) == 0x3A0A0D ? 45 : (end & 0xFFFF) == 0x3A0A ? 44 : 0;
	bool good = _mm_movemask_epi8(ok) == 0xFFFF && (fix & 0xFFFF00000000FFFF) == 0x3030000000003031 &&
	            (_mm_cvtsi128_si32(s) & 0xFF) == 0;
	return good ? n : 0;
}

} // namespace

kern16 kavx2()
{
	return HASAVX2() ? avx2_16 : nullptr;
}

#else

kern16 kavx2()
{
	return nullptr;
}

#endif
