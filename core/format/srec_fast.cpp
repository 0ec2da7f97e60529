// The fast S-record reader: a data record whole in the block taken at
// once, and runs of 16-byte records a vector at a time where the
// processor has SSE2 or AVX2, chosen once as the HEX kernels are.
#include "srec.h"
#include "kern.h"

#include <cstring>

#if VARNOCK_KERN_X86
#include <emmintrin.h>
// The AVX2 form beside it where the compiler takes a function's target
// (GCC, Clang), chosen as the AVX2 kernel is (kern_avx2.cpp).
#if defined(__GNUC__)
#define SRAVX2 1
#include <immintrin.h>
#include "../sys/x86.h"
#define AVX2 __attribute__((target("avx2")))
#endif
#endif
#ifndef SRAVX2
#define SRAVX2 0
#endif

namespace varnock {

namespace {

// Two characters as one index, the first in the low byte, into the table
// of what they are as a digit pair: the byte, or 0xFFFF where either is no
// hex digit.  A sum of up to 256 pairs is then below 0xFFFF exactly where
// every pair was one; 128 KiB, made only where S-records are read.
uint16_t pairs[1 << 16];
bool pairsmade;

inline unsigned pair(const unsigned char *q)
{
	return pairs[unsigned(q[0]) | unsigned(q[1]) << 8];
}

// t data bytes from q into d: their sum, flags and all.
inline unsigned databytes(const unsigned char *q, unsigned t, unsigned char *d)
{
	unsigned sum = 0;
	for (unsigned k = 0; k < t; k++, q += 2) {
		unsigned b = pair(q);
		sum += b;
		d[k] = (unsigned char)b;
	}
	return sum;
}

// The 32 digits of 16 data bytes at q into d: their sum, 0xFFFF or more
// where a character is no hex digit.
inline unsigned data16(const unsigned char *q, unsigned char *d)
{
	return databytes(q, 16, d);
}

#if VARNOCK_KERN_X86
// Records of 16 data bytes with w bytes of address, every x86-64
// processor's way, as the SSE2 kernel takes Intel HEX (kern_sse2.cpp):
// from just past the count, 48 characters in three rows of 16, the
// address's 2w digits, the data's 32 and the checksum's 2 checked and
// made bytes at once; past the checksum the line end, tested on its own.
// Signed compares after a shift of each range, with the constants read
// through a pointer the compiler cannot see through, as memory operands.
enum { dig0, dign, fold, let0, letn, low, nine, bytes, last2, last3, last4, lastbytes2, lastbytes3, lastbytes4, rows };
alignas(16) const unsigned char srows[rows][16] = {
	{0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50}, // 0x80 - '0'
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89}, // -128 + 9
	{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
	{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}, // 0x80 - 'a'
	{0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85}, // -128 + 5
	{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
	{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
	{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},
	// dign up to the checksum's end in the third row, then never: 6, 8
	// or 10 digits there for an address of 2, 3 or 4 bytes.
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
	// bytes up to the checksum in the third row, then none
	{0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0},
};

using table = const unsigned char (*)[16];

inline __m128i row(table t, int i)
{
	return _mm_load_si128((const __m128i *)t[i]);
}

// Which characters are no hex digit (all ones), and each one's value in
// the low nibble.
inline __m128i nibbles(table t, __m128i x, __m128i &bad, int dn = dign)
{
	__m128i nodig = _mm_cmpgt_epi8(_mm_add_epi8(x, row(t, dig0)), row(t, dn));
	__m128i nolet = _mm_cmpgt_epi8(_mm_add_epi8(_mm_or_si128(x, row(t, fold)), row(t, let0)), row(t, letn));
	bad = _mm_and_si128(nodig, nolet);
	return _mm_add_epi8(_mm_and_si128(x, row(t, low)), _mm_andnot_si128(nolet, row(t, nine)));
}

// Digit pairs into bytes, one in the low half of each word.
inline __m128i bytepairs(table t, __m128i v, int keep = bytes)
{
	return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), row(t, keep));
}

// The S-record of w address bytes at p, just past its S, as srec16run()
// takes one: the count of bytes to just past the next S, else 0.
template <unsigned w> inline size_t sse2rec(table t, const unsigned char *p, uint32_t *a, unsigned char *d)
{
	// The type and the count, as characters: they have no other spelling.
	constexpr uint32_t head = uint32_t('0' + w - 1) | uint32_t("0123456789ABCDEF"[(w + 17) >> 4]) << 8 |
				  uint32_t("0123456789ABCDEF"[(w + 17) & 15]) << 16;
	uint32_t h;
	memcpy(&h, p, 4);
	const unsigned char *q = p + 3;
	__m128i x = _mm_loadu_si128((const __m128i *)q);
	__m128i y = _mm_loadu_si128((const __m128i *)(q + 16));
	__m128i z = _mm_loadu_si128((const __m128i *)(q + 32));
	__m128i badx, bady, badz;
	__m128i vx = nibbles(t, x, badx), vy = nibbles(t, y, bady), vz = nibbles(t, z, badz, last2 + int(w) - 2);
	__m128i bad = _mm_or_si128(_mm_or_si128(badx, bady), badz);
	// The address, the data and the checksum as bytes, in two rows.
	__m128i b1 = _mm_packus_epi16(bytepairs(t, vx), bytepairs(t, vy));
	__m128i b2 = _mm_packus_epi16(bytepairs(t, vz, lastbytes2 + int(w) - 2), _mm_setzero_si128());
	_mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_srli_si128(b1, w), _mm_slli_si128(b2, 16 - w)));
	// The sum mod 256, with the count, that the checksum makes FF: bytes
	// added without carry keep it, then halves, then one psadbw.
	__m128i s = _mm_add_epi8(b1, b2);
	s = _mm_sad_epu8(_mm_add_epi8(s, _mm_srli_si128(s, 8)), _mm_setzero_si128());
	uint32_t addr = uint32_t(_mm_cvtsi128_si32(b1));
	addr = (addr & 0xFF) << 24 | (addr & 0xFF00) << 8 | (addr >> 8 & 0xFF00) | addr >> 24;
	*a = addr >> (32 - 8 * w);
	const unsigned char *l = q + 2 * w + 34;
	size_t k = l[0] == '\r';
	unsigned faults = ((h & 0xFFFFFF) ^ head) | ((unsigned(_mm_cvtsi128_si32(s)) + w + 17 + 1) & 0xFF) |
			  unsigned(_mm_movemask_epi8(bad)) | (l[k] ^ '\n') | (l[k + 1] ^ 'S');
	return faults == 0 ? size_t(l + k + 2 - p) : 0;
}

// As many as follow one another, each with 48 characters from just past
// its count in the block, and the line end and S.
template <unsigned w>
size_t sse2run(const unsigned char *p, const unsigned char *e, uint32_t *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max)
{
	table t = srows;
	OPAQUE(t);
	size_t i = 0, k;
	for (; i < max && e - p >= 3 + 48 && (k = sse2rec<w>(t, p, a + i, d[i])) != 0; i++)
		p += k;
	*end = p;
	return i;
}
#endif

#if SRAVX2
// The same with AVX2: the first 32 characters in one row, each digit pair
// made a byte by one multiply-add.
enum { vdig0, vdign, vfold, vlet0, vletn, vlow, vnine, vpair, vlast2, vlast3, vlast4, vpair2, vpair3, vpair4, vrows };
// clang-format off
alignas(32) const unsigned char vrowsof[vrows][32] = {
	{0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50},
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89},
	{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
	{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F},
	{0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85},
	{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
	{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
	{0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1}, // high * 16 + low
	// The last 16: dign up to the checksum's end, then never.
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
	{0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
	// The last 16: pairs up to the checksum, then nothing.
	{0x10, 1, 0x10, 1, 0x10, 1},
	{0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1},
	{0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1, 0x10, 1},
};
// clang-format on

using vtable = const unsigned char (*)[32];

AVX2 inline __m256i vrow(vtable t, int i)
{
	return _mm256_load_si256((const __m256i *)t[i]);
}

AVX2 inline __m128i vrow16(vtable t, int i)
{
	return _mm_load_si128((const __m128i *)t[i]);
}

AVX2 inline __m256i vnibbles(vtable t, __m256i x, __m256i &bad)
{
	__m256i nodig = _mm256_cmpgt_epi8(_mm256_add_epi8(x, vrow(t, vdig0)), vrow(t, vdign));
	__m256i nolet =
		_mm256_cmpgt_epi8(_mm256_add_epi8(_mm256_or_si256(x, vrow(t, vfold)), vrow(t, vlet0)), vrow(t, vletn));
	bad = _mm256_and_si256(nodig, nolet);
	return _mm256_add_epi8(_mm256_and_si256(x, vrow(t, vlow)), _mm256_andnot_si256(nolet, vrow(t, vnine)));
}

AVX2 inline __m128i vnibbles(vtable t, __m128i x, __m128i &bad, int dn)
{
	__m128i nodig = _mm_cmpgt_epi8(_mm_add_epi8(x, vrow16(t, vdig0)), vrow16(t, dn));
	__m128i nolet =
		_mm_cmpgt_epi8(_mm_add_epi8(_mm_or_si128(x, vrow16(t, vfold)), vrow16(t, vlet0)), vrow16(t, vletn));
	bad = _mm_and_si128(nodig, nolet);
	return _mm_add_epi8(_mm_and_si128(x, vrow16(t, vlow)), _mm_andnot_si128(nolet, vrow16(t, vnine)));
}

template <unsigned w> AVX2 inline size_t avx2rec(vtable t, const unsigned char *p, uint32_t *a, unsigned char *d)
{
	constexpr uint32_t head = uint32_t('0' + w - 1) | uint32_t("0123456789ABCDEF"[(w + 17) >> 4]) << 8 |
				  uint32_t("0123456789ABCDEF"[(w + 17) & 15]) << 16;
	uint32_t h;
	memcpy(&h, p, 4);
	const unsigned char *q = p + 3;
	__m256i bada;
	__m128i badc;
	__m256i va = vnibbles(t, _mm256_loadu_si256((const __m256i *)q), bada);
	__m128i vc = vnibbles(t, _mm_loadu_si128((const __m128i *)(q + 32)), badc, vlast2 + int(w) - 2);
	__m256i wa = _mm256_maddubs_epi16(va, vrow(t, vpair));
	__m128i wc = _mm_maddubs_epi16(vc, vrow16(t, vpair2 + int(w) - 2));
	__m128i b1 = _mm_packus_epi16(_mm256_castsi256_si128(wa), _mm256_extracti128_si256(wa, 1));
	__m128i b2 = _mm_packus_epi16(wc, _mm_setzero_si128());
	_mm_storeu_si128((__m128i *)d, _mm_alignr_epi8(b2, b1, w));
	__m128i s = _mm_add_epi8(b1, b2);
	s = _mm_sad_epu8(_mm_add_epi8(s, _mm_srli_si128(s, 8)), _mm_setzero_si128());
	*a = __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(b1))) >> (32 - 8 * w);
	const unsigned char *l = q + 2 * w + 34;
	size_t k = l[0] == '\r';
	unsigned faults = ((h & 0xFFFFFF) ^ head) | ((unsigned(_mm_cvtsi128_si32(s)) + w + 17 + 1) & 0xFF) |
			  unsigned(_mm256_movemask_epi8(bada)) | unsigned(_mm_movemask_epi8(badc)) | (l[k] ^ '\n') |
			  (l[k + 1] ^ 'S');
	return faults == 0 ? size_t(l + k + 2 - p) : 0;
}

template <unsigned w>
AVX2 size_t avx2run(const unsigned char *p, const unsigned char *e, uint32_t *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max)
{
	vtable t = vrowsof;
	OPAQUE(t);
	size_t i = 0, k;
	for (; i < max && e - p >= 3 + 48 && (k = avx2rec<w>(t, p, a + i, d[i])) != 0; i++)
		p += k;
	*end = p;
	return i;
}

#endif

} // namespace

int srform = -1;

int srbest()
{
#if SRAVX2
	if (hasavx2())
		return 2;
#endif
	return VARNOCK_KERN_X86 ? 1 : 0;
}

namespace {

} // namespace

void srready()
{
	if (srform < 0)
		srform = srbest();
	if (pairsmade)
		return;
	memset(pairs, 0xFF, sizeof pairs);
	for (int h = 0; h < 256; h++)
		for (int l = 0; l < 256; l++)
			if (hexv.v[h] >= 0 && hexv.v[l] >= 0)
				pairs[h | l << 8] = uint16_t(hexv.v[h] << 4 | hexv.v[l]);
	pairsmade = true;
}

size_t anysrec(const unsigned char *p, const unsigned char *e, record &x)
{
	if (e - p < 8)
		return 0;
	unsigned type = unsigned(p[0]) - '0';
	if (type - 1 > 2)
		return 0;
	unsigned n = pair(p + 1), w = type + 1;
	if (n > 0xFF || n < w + 1 || e - p < long(3 + 2 * n + 3))
		return 0;
	const unsigned char *q = p + 3;
	unsigned sum = n, u = 0;
	for (unsigned k = 0; k < w; k++, q += 2) {
		unsigned b = pair(q);
		sum += b;
		u = u << 8 | (b & 0xFF);
	}
	unsigned t = n - w - 1;
	sum += t == 16 ? data16(q, x.data) : databytes(q, t, x.data);
	q += 2 * t;
	sum += pair(q);
	q += 2;
	if (sum >= 0xFFFF || (sum & 0xFF) != 0xFF)
		return 0;
	x.t = t;
	x.u = u;
	x.type = type;
	x.sound = true;
	x.datapos = (unsigned char)(2 + 2 * w);
	if (q[0] == '\r' && q[1] == '\n' && q[2] == 'S')
		q += 3;
	else if (q[0] == '\n' && q[1] == 'S')
		q += 2;
	else if (hexv.v[q[0]] >= 0)
		return 0; // a digit after the checksum: the careful reader's to tell
	return size_t(q - p);
}

size_t srec16run(const unsigned char *p, const unsigned char *e, uint32_t *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max)
{
	*end = p;
	if (e - p < 3 + 48)
		return 0;
		// A file has records of one type: that of the first, a batch long.
#if SRAVX2
	if (srform == 2)
		switch (p[0]) {
		case '1':
			return avx2run<2>(p, e, a, d, end, max);
		case '2':
			return avx2run<3>(p, e, a, d, end, max);
		case '3':
			return avx2run<4>(p, e, a, d, end, max);
		}
#endif
#if VARNOCK_KERN_X86
	if (srform == 1)
		switch (p[0]) {
		case '1':
			return sse2run<2>(p, e, a, d, end, max);
		case '2':
			return sse2run<3>(p, e, a, d, end, max);
		case '3':
			return sse2run<4>(p, e, a, d, end, max);
		}
#endif
	size_t i = 0;
	for (; i < max; i++) {
		// The type's digit, the count, w bytes of address, 16 of data, the
		// checksum, a CR, a LF and the next S.
		if (e - p < 3 + 48)
			break;
		unsigned w = unsigned(p[0]) - '0' + 1;
		if (w - 2 > 2 || pair(p + 1) != w + 17)
			break;
		const unsigned char *q = p + 3;
		unsigned sum = w + 17, u = 0;
		for (unsigned k = 0; k < w; k++, q += 2) {
			unsigned b = pair(q);
			sum += b;
			u = u << 8 | (b & 0xFF);
		}
		sum += data16(q, d[i]);
		sum += pair(q + 32);
		q += 34;
		if (sum >= 0xFFFF || (sum & 0xFF) != 0xFF)
			break;
		if (q[0] == '\n' && q[1] == 'S')
			q += 2;
		else if (q[0] == '\r' && q[1] == '\n' && q[2] == 'S')
			q += 3;
		else
			break;
		a[i] = u;
		p = q;
	}
	*end = p;
	return i;
}

} // namespace varnock
