// Intel HEX: data records of --record-length bytes from each stretch's
// first address in steps of that length, none across a 64 KiB boundary,
// an extended address record (04, or 02) before the first data record of
// each 64 KiB segment where any address is above FFFF, the start record,
// and the end record.  Sixteen records of 16 bytes, as nearly every file
// has them, are made at once where the processor has AVX2.
#include "write.h"
#include "text.h"

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64)) && !defined(_MSC_VER)
#define VARNOCK_WRITE_AVX2 1
#include <immintrin.h>
// Whether the processor has AVX2, without a CPUID where glibc can tell.
#include "../sys/x86.h"
#define TARGET __attribute__((target("avx2")))
#else
#define VARNOCK_WRITE_AVX2 0
#endif

namespace varnock {

namespace {

using namespace text;

// One record of n data bytes at d, of type type at the 16-bit address a,
// at o: its length.
size_t record(unsigned char *o, unsigned type, unsigned a, const unsigned char *d, unsigned n, bool crlf)
{
	o[0] = ':';
	pair(o + 1, n);
	pair(o + 3, a >> 8);
	pair(o + 5, a);
	pair(o + 7, type);
	unsigned sum = n + (a >> 8) + a + type + hexbytes(o + 9, d, n);
	pair(o + 9 + 2 * n, 0u - sum);
	return 11 + 2 * n + lineend(o + 11 + 2 * n, crlf);
}

// The length of a data record of n bytes.
constexpr uint64_t recordsize(uint64_t n, bool crlf)
{
	return 11 + 2 * n + (crlf ? 2 : 1);
}

#if VARNOCK_WRITE_AVX2

// The constants, read from memory: built in a register they cost more
// than the records they make.  The digits twice (a table for each half of
// a register) and the low nibble of each byte; then of each record's
// checksum as a word of four bytes: its nibbles' places, the digits'
// table kept out of its last two bytes, and those two bytes, the line end
// (LF and the next record's ':', or CR LF).
alignas(32) const unsigned char rows[2][32] = {
	{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
		'6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'},
	{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
		0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
};
alignas(32) const uint32_t words[6][8] = {
	{0x0000000F, 0x0000000F, 0x0000000F, 0x0000000F, 0x0000000F, 0x0000000F, 0x0000000F, 0x0000000F},
	{0x00000F00, 0x00000F00, 0x00000F00, 0x00000F00, 0x00000F00, 0x00000F00, 0x00000F00, 0x00000F00},
	{0x80800000, 0x80800000, 0x80800000, 0x80800000, 0x80800000, 0x80800000, 0x80800000, 0x80800000},
	{0x3A0A0000, 0x3A0A0000, 0x3A0A0000, 0x3A0A0000, 0x3A0A0000, 0x3A0A0000, 0x3A0A0000, 0x3A0A0000},
	{0x0A0D0000, 0x0A0D0000, 0x0A0D0000, 0x0A0D0000, 0x0A0D0000, 0x0A0D0000, 0x0A0D0000, 0x0A0D0000},
	// The low address byte of record j of a block, 16 j, in the order
	// the sums come in: records 0 2 4 6 | 1 3 5 7, then 8 to 15 so.
	{0, 32, 64, 96, 16, 48, 80, 112},
};
// The prefix of record j of a block: its address's third digit, j.
alignas(16) const unsigned char thirds[16][16] = {
	{0, 0, 0, 0, 0, '0'},
	{0, 0, 0, 0, 0, '1'},
	{0, 0, 0, 0, 0, '2'},
	{0, 0, 0, 0, 0, '3'},
	{0, 0, 0, 0, 0, '4'},
	{0, 0, 0, 0, 0, '5'},
	{0, 0, 0, 0, 0, '6'},
	{0, 0, 0, 0, 0, '7'},
	{0, 0, 0, 0, 0, '8'},
	{0, 0, 0, 0, 0, '9'},
	{0, 0, 0, 0, 0, 'A'},
	{0, 0, 0, 0, 0, 'B'},
	{0, 0, 0, 0, 0, 'C'},
	{0, 0, 0, 0, 0, 'D'},
	{0, 0, 0, 0, 0, 'E'},
	{0, 0, 0, 0, 0, 'F'},
};

TARGET inline __m256i row(const void *p)
{
	return _mm256_load_si256(static_cast<const __m256i *>(p));
}

TARGET inline void put16(unsigned char *o, __m128i x)
{
	_mm_storeu_si128(reinterpret_cast<__m128i *>(o), x);
}

TARGET inline void put32(unsigned char *o, __m256i x)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(o), x);
}

// The four checksum words of c, of the records at o, o + 2 r, o + 4 r and
// o + 6 r, each after its data.
template <size_t r> TARGET inline void tails(unsigned char *o, __m128i c)
{
	_mm_storeu_si32(o + 41, c);
	_mm_storeu_si32(o + 2 * r + 41, _mm_shuffle_epi32(c, 1));
	_mm_storeu_si32(o + 4 * r + 41, _mm_shuffle_epi32(c, 2));
	_mm_storeu_si32(o + 6 * r + 41, _mm_shuffle_epi32(c, 3));
}

// blocks() where the processor has AVX2, two records a step: the digits
// of 32 bytes by a look-up of each nibble, their sums by psadbw, and the
// sixteen checksums of a block together.
template <bool crlf> TARGET size_t blocksavx2(unsigned char *o, unsigned a, const unsigned char *d, size_t nb)
{
	const __m256i digits = row(rows[0]), low = row(rows[1]), zero = _mm256_setzero_si256();
	const __m256i sumlow = row(words[0]), sumhigh = row(words[1]), none = row(words[2]);
	const __m256i tail = row(words[crlf ? 4 : 3]), off = row(words[5]);
	const __m256i off8 = _mm256_add_epi32(off, _mm256_set1_epi32(128));
	constexpr size_t r = size_t(recordsize(16, crlf));
	unsigned char *start = o;
	for (size_t b = 0; b < nb; b++, a += 256, o += 16 * r) {
		// ":10", the address's high byte, its third digit (set below), "000".
		alignas(16) unsigned char pre[16] = {':', '1', '0', 0, 0, 0, '0', '0', '0'};
		memcpy(pre + 3, hexout.p[a >> 8 & 0xFF], 2);
		const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i *>(pre));
		__m256i s[8];
#pragma GCC unroll 8
		for (unsigned k = 0; k < 8; k++) {
			__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + 32 * k));
			s[k] = _mm256_sad_epu8(v, zero);
			// Each record's first eight bytes in the low half, its last
			// eight in the high one: the digits of each then come out
			// of the interleave whole.
			__m256i u = _mm256_permute4x64_epi64(v, 0xD8);
			__m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(u, 4), low));
			__m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(u, low));
			unsigned char *o0 = o + 2 * k * r, *o1 = o0 + r;
			put16(o0, _mm_or_si128(p, _mm_load_si128(reinterpret_cast<const __m128i *>(thirds[2 * k]))));
			put32(o0 + 9, _mm256_unpacklo_epi8(hi, lo));
			put16(o1,
				_mm_or_si128(p, _mm_load_si128(reinterpret_cast<const __m128i *>(thirds[2 * k + 1]))));
			put32(o1 + 9, _mm256_unpackhi_epi8(hi, lo));
		}
		d += 256;
		// The sums of the sixteen records as words: the two halves of each
		// added, records 0 2 4 6 | 1 3 5 7 in w0, 8 to 15 so in w1.
		__m256i q[4];
		for (int k = 0; k < 4; k++)
			q[k] = _mm256_add_epi32(_mm256_unpacklo_epi32(s[2 * k], s[2 * k + 1]),
				_mm256_unpackhi_epi32(s[2 * k], s[2 * k + 1]));
		__m256i w[2] = {_mm256_unpacklo_epi64(q[0], q[1]), _mm256_unpacklo_epi64(q[2], q[3])};
		// The checksum less the length and the address: 0 - (10 + high + low + sum).
		__m256i k = _mm256_set1_epi32(int(0x10 + (a >> 8 & 0xFF)));
		__m256i c[2] = {_mm256_sub_epi32(zero, _mm256_add_epi32(_mm256_add_epi32(k, off), w[0])),
			_mm256_sub_epi32(zero, _mm256_add_epi32(_mm256_add_epi32(k, off8), w[1]))};
		for (int h = 0; h < 2; h++) {
			__m256i at = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c[h], 4), sumlow),
				_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(c[h], 8), sumhigh), none));
			__m256i t = _mm256_or_si256(_mm256_shuffle_epi8(digits, at), tail);
			tails<r>(o + 8 * h * r, _mm256_castsi256_si128(t));
			tails<r>(o + (8 * h + 1) * r, _mm256_extracti128_si256(t, 1));
		}
	}
	return size_t(o - start);
}

#endif

// nb blocks of sixteen records of sixteen bytes, 256 nb of them at d, from
// the 16-bit address a on (a multiple of 256, all in one segment), at o:
// nb * 16 * recordsize(16) bytes, and one byte more may be written past
// them.
size_t blocks(unsigned char *o, unsigned a, const unsigned char *d, size_t nb, bool crlf)
{
#if VARNOCK_WRITE_AVX2
	if (hasavx2())
		return crlf ? blocksavx2<true>(o, a, d, nb) : blocksavx2<false>(o, a, d, nb);
#endif
	size_t n = 0;
	for (size_t k = 0; k < 16 * nb; k++)
		n += record(o + n, 0, unsigned(a + 16 * k), d + 16 * k, 16, crlf);
	return n;
}

// Where a step stands, in the zeroed state it starts from.
enum phase : unsigned char { data, startat, endat, done };
struct ihexstate {
	uint64_t at, end; // the next data byte, as an offset of the view, and the end of its stretch
	uint64_t upper;   // the address's upper 16 bits, as the last extended address record set them
	phase ph;
	bool begun;
	bool ext;      // extended address records are written: some address is above FFFF
	bool upperset; // one has been written
};
static_assert(sizeof(ihexstate) <= statemax, "the state fits its room");

size_t step(void *state, const writejob &job, unsigned char *out)
{
	auto &s = *static_cast<ihexstate *>(state);
	const output &o = job.o->out;
	bool crlf = o.crlf;
	size_t n = 0, limit = out ? stepmax : countmax;
	unsigned char scratch[32];
	if (!s.begun) {
		s.begun = true;
		uint64_t last;
		s.ext = lastaddress(job, last) && last > 0xFFFF && o.addrs != addrrecords::none;
	}
	fetcher f{job.v};
	unsigned char tmp[256];
	while (s.ph == data) {
		if (s.at == s.end && !spanfrom(job, s.at, s.at, s.end)) {
			s.ph = startat;
			break;
		}
		uint64_t a = addressof(job, s.at), upper = a >> 16;
		if (s.ext && (!s.upperset || s.upper != upper)) {
			if (n + recordsize(2, crlf) > limit)
				return n;
			// A segment's base is its paragraph: 1000 for 10000.
			unsigned v = o.addrs == addrrecords::segment ? unsigned(upper << 12) : unsigned(upper);
			unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
			n += record(out ? out + n : scratch, o.addrs == addrrecords::segment ? 2 : 4, 0, b, 2, crlf);
			s.upper = upper;
			s.upperset = true;
			continue;
		}
		// As far as the stretch goes, and no further than the segment.
		uint64_t stop = s.end, room = 0x10000 - (a & 0xFFFF), len = o.reclen;
		stop = stop - s.at > room ? s.at + room : stop;
		if (!out) {
			uint64_t k = stop - s.at, full = k / len, size = recordsize(len, crlf),
				 most = (limit - n) / size;
			full = full < most ? full : most;
			n += size_t(full * size);
			s.at += full * len;
			if (s.at < stop && stop - s.at < len && n + recordsize(stop - s.at, crlf) <= limit) {
				n += size_t(recordsize(stop - s.at, crlf));
				s.at = stop;
			}
			if (s.at < stop)
				return n;
			continue;
		}
		while (s.at < stop) {
			uint64_t k = stop - s.at;
			unsigned a16 = unsigned(a & 0xFFFF);
			if (len == 16 && (a16 & 0xFF) == 0 && k >= 256) {
				// As many blocks of sixteen as the room, the stretch and
				// the piece in hand take.
				size_t size = size_t(16 * recordsize(16, crlf)),
				       nb = n + 1 < stepmax ? (stepmax - n - 1) / size : 0;
				if (nb == 0)
					return n;
				uint64_t got;
				const unsigned char *d = f.piece(s.at, s.end, got);
				nb = nb < k / 256 ? nb : size_t(k / 256);
				nb = nb < got / 256 ? nb : size_t(got / 256);
				if (nb == 0)
					d = f.get(s.at, 256, s.end, tmp), nb = 1;
				n += blocks(out + n, a16, d, nb, crlf);
				s.at += 256 * nb;
				a += 256 * nb;
				continue;
			}
			unsigned m = unsigned(k < len ? k : len);
			if (n + recordsize(m, crlf) > stepmax)
				return n;
			n += record(out + n, 0, a16, f.get(s.at, m, s.end, tmp), m, crlf);
			s.at += m;
			a += m;
		}
	}
	if (s.ph == startat) {
		startrec st = startof(job);
		if (st.type) {
			if (n + recordsize(4, crlf) > limit)
				return n;
			unsigned char b[4] = {(unsigned char)(st.addr >> 24), (unsigned char)(st.addr >> 16),
				(unsigned char)(st.addr >> 8), (unsigned char)st.addr};
			n += record(out ? out + n : scratch, st.type == 3 ? 3 : 5, 0, b, 4, crlf);
		}
		s.ph = endat;
	}
	if (s.ph == endat) {
		if (n + recordsize(0, crlf) > limit)
			return n;
		n += record(out ? out + n : scratch, 1, 0, nullptr, 0, crlf);
		s.ph = done;
	}
	return n;
}

// An address that the address records asked for cannot reach.
writefault vet(const writejob &job, writewhy &why)
{
	addrrecords m = job.o->out.addrs;
	if (m == addrrecords::none && firstfrom(job, 0x10000, why.what))
		return why.f = writefault::above16;
	if (m == addrrecords::segment && firstfrom(job, 0x100000, why.what))
		return why.f = writefault::above20;
	return writefault::none;
}

} // namespace

extern const stepper ihexsteps = {step, vet};

} // namespace varnock
