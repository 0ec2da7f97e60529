// Words a line, as the memory dumps write them: each word's digits, the
// highest byte first, then a comma or nothing, then the line end.  Where
// the processor has AVX2, 32 bytes at a time: their digits through the
// table in a register, laid out by masks made once at compile time for
// each width, order, comma and line end.
#include "text.h"

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64)) && !defined(_MSC_VER)
#define VARNOCK_LINES_AVX2 1
#include <immintrin.h>
#include "../sys/x86.h"
#define TARGET __attribute__((target("avx2")))
#else
#define VARNOCK_LINES_AVX2 0
#endif

namespace varnock::text {

namespace {

// The bytes of one line of a word of w bytes.
constexpr size_t linelen(const wordform &f)
{
	return 2 * f.w + f.comma + (f.crlf ? 2 : 1);
}

#if VARNOCK_LINES_AVX2

// The lines of 16 bytes, at most 80 bytes of them, in 16-byte chunks,
// each made of the digits of bytes 0-7 (a), of bytes 8-15 (b) and the
// fixed characters (c).
struct layout {
	unsigned char a[5][16], b[5][16], c[5][16];
	unsigned chunks, out;
};

constexpr layout makelayout(unsigned w, bool be, bool comma, bool crlf)
{
	layout l{};
	unsigned len = 2 * w + comma + (crlf ? 2 : 1);
	l.out = 16 / w * len;
	l.chunks = (l.out + 15) / 16;
	for (unsigned p = 0; p < 80; p++) {
		unsigned k = p / 16, i = p % 16, line = p / len, col = p % len;
		l.a[k][i] = l.b[k][i] = 0x80;
		if (p >= l.out)
			continue;
		if (col < 2 * w) {
			unsigned pair = col / 2, byte = line * w + (be ? pair : w - 1 - pair), at = 2 * byte + col % 2;
			if (at < 16)
				l.a[k][i] = (unsigned char)at;
			else
				l.b[k][i] = (unsigned char)(at - 16);
		} else {
			unsigned t = col - 2 * w;
			l.c[k][i] = (unsigned char)(comma && t == 0 ? ',' : crlf && t == len - 2 * w - 2 ? '\r' : '\n');
		}
	}
	return l;
}

// Every width, order, comma and line end, by index.
struct layouts {
	layout l[32];
	constexpr layouts() : l()
	{
		for (unsigned x = 0; x < 32; x++)
			l[x] = makelayout(1u << (x & 3), x & 4, x & 8, x & 16);
	}
};
constexpr layouts all;

constexpr unsigned indexof(const wordform &f)
{
	unsigned lg = f.w == 1 ? 0 : f.w == 2 ? 1 : f.w == 4 ? 2 : 3;
	return lg | (f.be ? 4 : 0) | (f.comma ? 8 : 0) | (f.crlf ? 16 : 0);
}

TARGET inline __m256i both(const unsigned char *p)
{
	return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// g groups of 32 bytes at d as lines at o, K chunks of the layout a
// group's half: 2 g l.out bytes, and up to 15 more written past them.
template <unsigned K> TARGET size_t groups(unsigned char *o, const unsigned char *d, size_t g, const layout &l)
{
	const __m256i digits = both(reinterpret_cast<const unsigned char *>("0123456789ABCDEF"));
	const __m256i low = _mm256_set1_epi8(0x0F);
	__m256i ma[K], mb[K], mc[K];
	// Unrolled, so that the masks and the lines stay in registers.
#pragma GCC unroll 8
	for (unsigned k = 0; k < K; k++) {
		ma[k] = both(l.a[k]);
		mb[k] = both(l.b[k]);
		mc[k] = both(l.c[k]);
	}
	const size_t out = l.out;
	for (size_t i = 0; i < g; i++, d += 32, o += 2 * out) {
		__m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
		__m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
		__m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(x, low));
		__m256i a = _mm256_unpacklo_epi8(hi, lo), b = _mm256_unpackhi_epi8(hi, lo);
		// The first half's lines, then the second's over the first's spill.
		__m256i r[K];
#pragma GCC unroll 8
		for (unsigned k = 0; k < K; k++) {
			r[k] = _mm256_or_si256(
				_mm256_or_si256(_mm256_shuffle_epi8(a, ma[k]), _mm256_shuffle_epi8(b, mb[k])), mc[k]);
			_mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * k), _mm256_castsi256_si128(r[k]));
		}
#pragma GCC unroll 8
		for (unsigned k = 0; k < K; k++)
			_mm_storeu_si128(
				reinterpret_cast<__m128i *>(o + out + 16 * k), _mm256_extracti128_si256(r[k], 1));
	}
	return 2 * out * g;
}

#endif

} // namespace

size_t wordlines(unsigned char *o, const unsigned char *d, size_t n, const wordform &f)
{
	size_t done = 0;
	unsigned char *start = o;
#if VARNOCK_LINES_AVX2
	if (n >= 32 && hasavx2()) {
		const layout &l = all.l[indexof(f)];
		size_t g = n / 32;
		o += l.chunks == 3   ? groups<3>(o, d, g, l)
		     : l.chunks == 4 ? groups<4>(o, d, g, l)
				     : groups<5>(o, d, g, l);
		done = 32 * g;
	}
#endif
	const size_t len = linelen(f);
	for (; done < n; done += f.w, o += len) {
		const unsigned char *b = d + done;
		if (f.be)
			hexbytes(o, b, f.w);
		else
			for (unsigned i = 0; i < f.w; i++)
				pair(o + 2 * i, b[f.w - 1 - i]);
		unsigned char *t = o + 2 * f.w;
		if (f.comma)
			*t++ = ',';
		lineend(t, f.crlf);
	}
	return size_t(o - start);
}

size_t wordlinesize(size_t n, const wordform &f)
{
	return n / f.w * linelen(f);
}

} // namespace varnock::text
