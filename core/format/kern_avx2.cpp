// The kernel of x86-64 processors with AVX2: two records a step.
#include "kern.h"

#if VARNOCK_KERN_X86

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

namespace varnock {

namespace {

// The constants, as rows of 32 bytes read through a pointer the compiler
// cannot see through: it otherwise builds each one in the function from a
// general register, a third of the kernel's instructions.
enum { dig0, dign, fold, let0, letn, low, nine, pair, lastn, lastpair, swap, lastn2, lastpair2, rows };
alignas(32) const unsigned char krows[rows][32] = {
	{0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50}, // 0x80 - '0'
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89}, // -128 + 9
	{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
	{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}, // 0x80 - 'a'
	{0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85}, // -128 + 5
	{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
	{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
	{0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1}, // high * 16 + low
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // dign up to the checksum, then never
	{0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // pair up to the checksum, then nothing
	{2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, // address low, high; length; type
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, // lastn, for two records
	{0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0, 0, 0, 0, 0, 0, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0, 0, 0, 0, 0, 0}, // lastpair, for two records
};

using table = const unsigned char (*)[32];

TARGET inline __m256i row(table t, int i)
{
	return _mm256_load_si256((const __m256i *)t[i]);
}

TARGET inline __m128i row16(table t, int i)
{
	return _mm_load_si128((const __m128i *)t[i]);
}

// Which characters are no hex digit (all ones), and each one's value in
// the low nibble.  Signed compares after a shift of each range; the
// constants can then be memory operands.
TARGET inline __m256i nibbles(table t, __m256i x, __m256i &bad, int dn = dign)
{
	__m256i nodig = _mm256_cmpgt_epi8(_mm256_add_epi8(x, row(t, dig0)), row(t, dn));
	__m256i nolet = _mm256_cmpgt_epi8(_mm256_add_epi8(_mm256_or_si256(x, row(t, fold)), row(t, let0)), row(t, letn));
	bad = _mm256_and_si256(nodig, nolet);
	return _mm256_add_epi8(_mm256_and_si256(x, row(t, low)), _mm256_andnot_si256(nolet, row(t, nine)));
}

TARGET inline __m128i nibbles(table t, __m128i x, __m128i &bad, int dn)
{
	__m128i nodig = _mm_cmpgt_epi8(_mm_add_epi8(x, row16(t, dig0)), row16(t, dn));
	__m128i nolet = _mm_cmpgt_epi8(_mm_add_epi8(_mm_or_si128(x, row16(t, fold)), row16(t, let0)), row16(t, letn));
	bad = _mm_and_si128(nodig, nolet);
	return _mm_add_epi8(_mm_and_si128(x, row16(t, low)), _mm_andnot_si128(nolet, row16(t, nine)));
}

// 32 characters at once, then the last 16.
TARGET size_t avx2_16(const unsigned char *p, unsigned *addr, unsigned char *d)
{
	table t = krows;
	OPAQUE(t);
	__m256i bada;
	__m128i badc;
	__m256i va = nibbles(t, _mm256_loadu_si256((const __m256i *)p), bada);
	// Digits up to the checksum; past it the line end, tested below, and
	// nothing of it in the sum.
	__m128i vc = nibbles(t, _mm_loadu_si128((const __m128i *)(p + 32)), badc, lastn);

	// Each pair of digits as high * 16 + low in a word.
	__m256i wa = _mm256_maddubs_epi16(va, row(t, pair));
	__m128i wc = _mm_maddubs_epi16(vc, row16(t, lastpair));
	// Length, address, type, twelve data bytes; four more, the checksum.
	// The address's two bytes swapped, so that they read as one number.
	__m128i b1 = _mm_shuffle_epi8(_mm_packus_epi16(_mm256_castsi256_si128(wa), _mm256_extracti128_si256(wa, 1)),
	                              row16(t, swap));
	__m128i b2 = _mm_packus_epi16(wc, _mm_setzero_si128());
	_mm_storeu_si128((__m128i *)d, _mm_alignr_epi8(b2, b1, 4));
	// The sum mod 256 that the checksum makes zero: bytes added without
	// carry keep it, then halves, then one psadbw.
	__m128i s = _mm_add_epi8(b1, b2);
	s = _mm_sad_epu8(_mm_add_epi8(s, _mm_srli_si128(s, 8)), _mm_setzero_si128());
	unsigned head = unsigned(_mm_cvtsi128_si32(b1));
	*addr = head & 0xFFFF;

	// A CR, if there is one, and then LF and the next colon.  Length and
	// type as bytes: 10 and 00, digits as they are, have no other
	// spelling.  Every test in one.
	size_t k;
	unsigned faults = lineend(p, k) | ((head & 0xFFFF0000) ^ 0x100000) | (_mm_cvtsi128_si32(s) & 0xFF) |
	                  unsigned(_mm256_movemask_epi8(bada)) | unsigned(_mm_movemask_epi8(badc));
	return faults == 0 ? k : 0;
}

// The 32 characters from p on, with the record's last bytes decoded as b2
// holds them: the 16 data bytes into d, the address into *addr; the
// faults but those of the last 16 characters.
TARGET inline unsigned front(table t, const unsigned char *p, __m128i b2, unsigned char *d, unsigned *addr)
{
	__m256i bad;
	__m256i w = _mm256_maddubs_epi16(nibbles(t, _mm256_loadu_si256((const __m256i *)p), bad), row(t, pair));
	__m128i b1 = _mm_shuffle_epi8(_mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)),
	                              row16(t, swap));
	_mm_storeu_si128((__m128i *)d, _mm_alignr_epi8(b2, b1, 4));
	__m128i s = _mm_add_epi8(b1, b2);
	s = _mm_sad_epu8(_mm_add_epi8(s, _mm_srli_si128(s, 8)), _mm_setzero_si128());
	unsigned head = unsigned(_mm_cvtsi128_si32(b1));
	*addr = head & 0xFFFF;
	size_t k;
	return lineend(p, k) | ((head & 0xFFFF0000) ^ 0x100000) | (_mm_cvtsi128_si32(s) & 0xFF) |
	       unsigned(_mm256_movemask_epi8(bad));
}

// Two records at once, the second at q, where the first ends if it is
// good: the last 16 characters of both in one vector.  How many are good
// in a row.
TARGET inline unsigned two(const unsigned char *p, const unsigned char *q, unsigned *addr, unsigned char (*d)[16])
{
	table t = krows;
	OPAQUE(t);
	__m256i badc;
	__m256i tails = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(p + 32))),
	                                        _mm_loadu_si128((const __m128i *)(q + 32)), 1);
	__m256i wc = _mm256_maddubs_epi16(nibbles(t, tails, badc, lastn2), row(t, lastpair2));
	__m256i bc = _mm256_packus_epi16(wc, _mm256_setzero_si256());
	unsigned tb = unsigned(_mm256_movemask_epi8(badc));
	unsigned f1 = front(t, p, _mm256_castsi256_si128(bc), d[0], addr) | (tb & 0xFFFF);
	unsigned f2 = front(t, q, _mm256_extracti128_si256(bc, 1), d[1], addr + 1) | (tb >> 16);
	return unsigned(f1 == 0) + unsigned((f1 | f2) == 0);
}

// Two at a time while both are sure to fit, then one at a time.
TARGET size_t avx2_16run(const unsigned char *p, const unsigned char *e, unsigned *a, unsigned char (*d)[16],
		       const unsigned char **end, size_t max)
{
	size_t i = 0, k, sure = e - p >= long(kneed) ? size_t(e - p - long(kneed)) / 45 + 1 : 0;
	sure = sure < max ? sure : max;
	for (; i + 2 <= sure; i += 2) {
		const unsigned char *q = p + 44 + (p[42] == '\r');
		unsigned g = two(p, q, a + i, d + i);
		if (g < 2) {
			if (g == 1)
				p = q, i++;
			*end = p;
			return i;
		}
		p = q + 44 + (q[42] == '\r');
	}
	for (; i < max && e - p >= long(kneed) && (k = avx2_16(p, a + i, d[i])) != 0; i++)
		p += k;
	*end = p;
	return i;
}

bool hasavx2()
{
	return HASAVX2();
}

} // namespace

const kernel avx2kernel = {"avx2", avx2_16, avx2_16run, hasavx2};

} // namespace varnock

#endif
