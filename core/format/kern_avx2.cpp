// The kernel of x86-64 processors with AVX2: two records a step.
#include "kern.h"

#if VARNOCK_KERN_X86

#include <cstdint>
#include <cstring>

#include <immintrin.h>

// Whether the processor has AVX2, without a CPUID where glibc can tell.
#include "../sys/x86.h"
#if defined(_MSC_VER) && !defined(__clang__)
#define TARGET
#endif
#ifndef TARGET
#define TARGET __attribute__((target("avx2")))
#endif

namespace varnock {

namespace {

// The constants, as rows of 32 bytes read through a pointer the compiler
// cannot see through: it otherwise builds each one in the function from a
// general register, a third of the kernel's instructions.
enum { dig0, dign, fold, let0, letn, low, nine, pair, lastn, lastpair, swap, rows };
// One row a line, as the lanes stand.
// clang-format off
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
};
// clang-format on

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
	__m256i nolet =
		_mm256_cmpgt_epi8(_mm256_add_epi8(_mm256_or_si256(x, row(t, fold)), row(t, let0)), row(t, letn));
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
	__m128i b1 = _mm_shuffle_epi8(
		_mm_packus_epi16(_mm256_castsi256_si128(wa), _mm256_extracti128_si256(wa, 1)), row16(t, swap));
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

// Two records at a time, both with the line end of the first: stride S,
// 44 (LF) or 45 (CR LF).  Every character of both is checked against a
// row per position in one pass: a digit in either case, or the one
// character that must stand there.
//
// The classifier: for a digit, with x folded to lower case (xf), d = x -
// '0' and l = xf - 'a' + 10, the smaller unsigned of the two is its value
// v, and the digit that v spells, in lower case, is xf itself.  Any other
// character spells something else, or nothing where v has its top bit
// (pshufb then gives 0).  Where the one character e must stand, nothing
// is folded and d = x - (e + 1): e itself spells nothing, and an xor with
// e turns that into e, which no other byte comes to.  kern_test.cpp tries
// every byte in every place.
struct pairrows {
	// Per position of the first 32 characters of a record: "10", the
	// address, "00", twelve data bytes.
	alignas(32) unsigned char fold[32], dsub[32], spell[32];
	// Per position of the last 16 in each lane: 10 digits (four data
	// bytes and the checksum), the line end, then the next record's
	// start, whose digits are checked as digits: the first record's next
	// is the second, checked in full, and one after the second that
	// starts with anything else refuses the pair, not the records.
	alignas(32) unsigned char tfold[32], tdsub[32], tspell[32], tweight[32];
	alignas(32) unsigned char lsub[32], lowerhex[32], weight[32], addrpick[32], sumat[32], sumat4[32], ones[32],
		zero[32];
	// The length's and the type's bytes, which the classifier checked
	// but does not decode, as words for the back of each lane: 10 and 00.
	alignas(32) unsigned char head[32];
	constexpr void fixed(unsigned char *f, unsigned char *ds, unsigned char *sp, int i, char e)
	{
		f[i] = 0;
		ds[i] = (unsigned char)(e + 1);
		sp[i] = (unsigned char)e;
	}
	constexpr pairrows(int stride)
	    : fold(), dsub(), spell(), tfold(), tdsub(), tspell(), tweight(), lsub(), lowerhex(), weight(), addrpick(),
	      sumat(), sumat4(), ones(), zero(), head()
	{
		const char *end = stride == 45 ? "\r\n:" : "\n:";
		for (int i = 0; i < 32; i++) {
			int k = i % 16, e = k - 10;
			fold[i] = tfold[i] = 0x20;
			dsub[i] = tdsub[i] = '0';
			lsub[i] = 'a' - 10;
			lowerhex[i] = (unsigned char)"0123456789abcdef"[k];
			weight[i] = k % 2 ? 1 : 0x10;
			tweight[i] = k < 10 ? weight[i] : 0;
			// Each record's address as one number, from the first lane
			// before the lanes are put in order: the first record's
			// bytes 1 and 2, then the second's.
			addrpick[i] = k == 0 ? 2 : k == 1 ? 1 : k == 4 ? 10 : k == 5 ? 9 : 0x80;
			sumat[i] = k == 0 ? 0xFF : 0;
			sumat4[i] = i % 8 == 0 ? 0xFF : 0;
			head[i] = k == 0 ? 0x10 : 0;
			ones[i] = 0xFF;
			if (k >= 10 && e < stride - 42)
				fixed(tfold, tdsub, tspell, i, end[e]);
		}
		// The length 10 and the type 00, their bytes left out.
		fixed(fold, dsub, spell, 0, '1');
		fixed(fold, dsub, spell, 1, '0');
		fixed(fold, dsub, spell, 6, '0');
		fixed(fold, dsub, spell, 7, '0');
		weight[0] = weight[1] = weight[6] = weight[7] = 0;
	}
};
alignas(32) constexpr pairrows rowslf(44), rowscrlf(45);

TARGET inline __m256i at32(const unsigned char *q)
{
	return _mm256_load_si256((const __m256i *)q);
}

// Where 32 characters are what their rows ask (all ones), and their
// digits' values in v.
// A vector the compiler must hold in a register: GCC otherwise loads the
// same characters again for each use.
#if defined(__GNUC__)
#define INREG(v) __asm__("" : "+x"(v))
#else
#define INREG(v)
#endif

// The rows every vector uses, held in registers for a whole run: read
// through r in the loop, they would be read again after every store.
struct heldrows {
	__m256i lsub, lowerhex;
};

TARGET inline __m256i classify(const heldrows &h, __m256i x, const unsigned char *fold, const unsigned char *dsub,
	const unsigned char *spell, __m256i &v)
{
	INREG(x);
	__m256i xf = _mm256_or_si256(x, at32(fold));
	v = _mm256_min_epu8(_mm256_sub_epi8(x, at32(dsub)), _mm256_sub_epi8(xf, h.lsub));
	__m256i c = _mm256_shuffle_epi8(h.lowerhex, v);
	return _mm256_cmpeq_epi8(_mm256_xor_si256(c, at32(spell)), xf);
}

// The two records at p and p + S, S the stride of r, decoded: their data
// in d[0] and d[1] and their addresses in a[0] and a[1], in good where
// their characters are what the rows ask (all ones), and in sum the bytes
// whose sum the checksum makes zero, each record's in its lane.
template <int S>
TARGET inline void decodetwo(const pairrows *r, const pairrows *r2, const heldrows &h, const unsigned char *p,
	unsigned *a, unsigned char (*d)[16], __m256i &good, __m256i &sum)
{
	__m256i v1, v2, vt;
	__m256i ok1 = classify(h, _mm256_loadu_si256((const __m256i *)p), r->fold, r->dsub, r->spell, v1);
	__m256i ok2 = classify(h, _mm256_loadu_si256((const __m256i *)(p + S)), r2->fold, r2->dsub, r2->spell, v2);
	__m256i tails = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(p + 32))),
		_mm_loadu_si128((const __m128i *)(p + S + 32)), 1);
	__m256i okt = classify(h, tails, r->tfold, r->tdsub, r->tspell, vt);
	good = _mm256_and_si256(_mm256_and_si256(ok1, ok2), okt);

	// Per record, a lane: length and type as 0, address, twelve data
	// bytes; then the other four, the checksum, and the length.
	__m256i mixed = _mm256_packus_epi16(
		_mm256_maddubs_epi16(v1, at32(r->weight)), _mm256_maddubs_epi16(v2, at32(r->weight)));
	__m256i front = _mm256_permute4x64_epi64(mixed, 0xD8);
	__m256i back = _mm256_packus_epi16(_mm256_maddubs_epi16(vt, at32(r->tweight)), at32(r->head));
	_mm256_storeu_si256((__m256i *)d, _mm256_alignr_epi8(back, front, 4));
	__m256i addr = _mm256_shuffle_epi8(mixed, at32(r->addrpick));
	_mm_storel_epi64((__m128i *)a, _mm256_castsi256_si128(addr));
	// Bytes added without carry keep the sum mod 256.
	sum = _mm256_add_epi8(front, back);
}

// Whether both records of decodetwo() are taken: then halves, then one
// psadbw.
TARGET inline bool twook(const pairrows *r, __m256i good, __m256i sum)
{
	sum = _mm256_sad_epu8(_mm256_add_epi8(sum, _mm256_bsrli_epi128(sum, 8)), at32(r->zero));
	return _mm256_testc_si256(good, at32(r->ones)) && _mm256_testz_si256(sum, at32(r->sumat));
}

// Whether all four records of two decodetwo() are: the halves of both
// put side by side first, so that one psadbw sums all four, a record's
// sum in each quarter.
TARGET inline bool fourok(const pairrows *r, __m256i good1, __m256i sum1, __m256i good2, __m256i sum2)
{
	__m256i sum = _mm256_add_epi8(_mm256_unpacklo_epi64(sum1, sum2), _mm256_unpackhi_epi64(sum1, sum2));
	sum = _mm256_sad_epu8(sum, at32(r->zero));
	return _mm256_testc_si256(_mm256_and_si256(good1, good2), at32(r->ones)) &&
	       _mm256_testz_si256(sum, at32(r->sumat4));
}

// The two records at p and p + S: both taken (true), their data in d[0]
// and d[1] and their addresses in a[0] and a[1], or neither.
template <int S>
TARGET inline bool twoat(
	const pairrows *r, const heldrows &h, const unsigned char *p, unsigned *a, unsigned char (*d)[16])
{
	__m256i good, sum;
	decodetwo<S>(r, r, h, p, a, d, good, sum);
	return twook(r, good, sum);
}

using rec16 = unsigned char[16];

// Pairs at stride S while n more records are sure to fit; how many taken.
template <int S> TARGET inline size_t pairs(const unsigned char *p, unsigned *a, unsigned char (*d)[16], size_t n)
{
	const pairrows *r = S == 45 ? &rowscrlf : &rowslf, *r2 = r, *rc = r;
	// The same rows by other names, which the compiler cannot see are
	// the same: a row both records read, or the test after a refusal
	// reads again, is otherwise loaded into a register every step.
	OPAQUE(r);
	OPAQUE(r2);
	OPAQUE(rc);
	const heldrows h = {at32(r->lsub), at32(r->lowerhex)};
	// Two pairs a step, for half the loop's own work, and one index for
	// both arrays, counted in bytes of a: four of them to sixteen of d.
	// The index runs up to 0 from below, from the arrays' ends: the
	// step's own add then tests it, with no compare.
	size_t stop = n / 4 * 16;
	auto *ab = reinterpret_cast<unsigned char *>(a) + stop, *db = reinterpret_cast<unsigned char *>(d) + 4 * stop;
	long j = -long(stop);
	for (; j < 0; j += 16, p += 4 * S) {
		__m256i good1, sum1, good2, sum2;
		decodetwo<S>(r, r2, h, p, reinterpret_cast<unsigned *>(ab + j), reinterpret_cast<rec16 *>(db + 4 * j),
			good1, sum1);
		decodetwo<S>(r, r2, h, p + 2 * S, reinterpret_cast<unsigned *>(ab + j + 8),
			reinterpret_cast<rec16 *>(db + 4 * j + 32), good2, sum2);
		// One test for the four; where it fails, the first two alone.
		if (!fourok(r, good1, sum1, good2, sum2)) [[unlikely]]
			return size_t(long(stop) + j) / 4 + (twook(rc, good1, sum1) ? 2 : 0);
	}
	size_t i = stop / 4;
	return i + 2 <= n && twoat<S>(r, h, p, a + i, d + i) ? i + 2 : i;
}

// Two at a time while both are sure to fit, then one at a time.
TARGET size_t avx2_16run(const unsigned char *p, const unsigned char *e, unsigned *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max)
{
	size_t i = 0, k, sure = e - p >= long(kneed) ? size_t(e - p - long(kneed)) / 45 + 1 : 0;
	sure = sure < max ? sure : max;
	while (i + 2 <= sure) {
		// The stride the first record's line end sets, for as long as it holds.
		size_t s = p[42] == '\r' ? 45 : 44;
		size_t n = s == 45 ? pairs<45>(p, a + i, d + i, sure - i) : pairs<44>(p, a + i, d + i, sure - i);
		p += n * s;
		i += n;
		if (i + 2 > sure)
			break;
		// A pair refused: its first record alone, which ends the run if
		// it is refused too.
		if ((k = avx2_16(p, a + i, d[i])) == 0) {
			*end = p;
			return i;
		}
		p += k;
		i++;
	}
	for (; i < max && e - p >= long(kneed) && (k = avx2_16(p, a + i, d[i])) != 0; i++)
		p += k;
	*end = p;
	return i;
}

} // namespace

const kernel avx2kernel = {"avx2", avx2_16, avx2_16run, hasavx2};

} // namespace varnock

#endif
