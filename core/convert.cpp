#include "convert.h"
#include "sys.h"

#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__GNUC__)
#define UNROLL8 _Pragma("GCC unroll 8")
#else
#define UNROLL8
#endif

namespace {

// The field rules: the sixteen digits in either case, through aton; -1 for
// anything else.  Folding lives here so that aton keeps its plain rule.
constexpr struct digits {
	signed char v[256];
	constexpr digits() : v()
	{
		for (int c = 0; c < 256; c++) {
			bool upper = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
			bool lower = c >= 'a' && c <= 'f';
			v[c] = upper ? aton(c) : lower ? aton(c - 'a' + 'A') : -1;
		}
	}
} hexv;

// Two digits at once, indexed by the pair as it lies in memory, read as
// one 16-bit word: a byte's value, or nodigit.  One load per data byte
// instead of two, where nearly all of the input is data.  nodigit is
// negative and so large that a record's sum of pairs stays negative if
// any is one: the sum the checksum needs tells the faults too.
constexpr int nodigit = -(1 << 20);
constexpr bool little = std::endian::native == std::endian::little;
struct pairs {
	int v[1 << 16];
	constexpr pairs() : v()
	{
		for (int i = 0; i < 1 << 16; i++) {
			int first = little ? i & 0xFF : i >> 8, second = little ? i >> 8 : i & 0xFF;
			int hi = hexv.v[first], lo = hexv.v[second];
			v[i] = hi < 0 || lo < 0 ? nodigit : hi << 4 | lo;
		}
	}
};
#if defined(_MSC_VER) && !defined(__clang__)
// MSVC's constant evaluation stops far short of 65,536 entries: there the
// table is filled once at start.
const pairs pairv;
#else
constexpr pairs pairv;
#endif

inline int pair(const unsigned char *s)
{
	uint16_t w;
	memcpy(&w, s, 2);
	return pairv.v[w];
}

inline bool same2(const unsigned char *s, const char *t)
{
	uint16_t a, b;
	memcpy(&a, s, 2);
	memcpy(&b, t, 2);
	return a == b;
}

// n bytes from the 2n digits at s into d, and their sum; negative if any
// is no digit (d then holds garbage).
inline int hexbytes(const unsigned char *s, size_t n, unsigned char *d)
{
	int sum = 0;
	unsigned char *const e = d + n;
	UNROLL8 for (; d < e; s += 2, d++) {
		int b = pair(s);
		sum += b;
		*d = (unsigned char)b;
	}
	return sum;
}

// If the 2n characters at s are digits that give the n bytes at d, their
// sum; else negative.
inline int hexsame(const unsigned char *s, size_t n, const unsigned char *d)
{
	int diff = 0, sum = 0;
	const unsigned char *const e = d + n;
	UNROLL8 for (; d < e; s += 2, d++) {
		int b = pair(s);
		diff |= b ^ *d; // nodigit differs from any byte
		sum += b;
	}
	return diff == 0 ? sum : -1;
}

inline uint64_t word(const unsigned char *s)
{
	uint64_t w;
	memcpy(&w, s, 8);
	return w;
}

// Whether every one of the n addresses from s on is marked, n > 0.
inline bool marked(const unsigned char *s, size_t n)
{
	if (n == 16)
		return (word(s) & word(s + 8)) == ~uint64_t(0);
	while (n > 0 && *s == 0xFF)
		s++, n--;
	return n == 0;
}

inline void mark(unsigned char *s, size_t a, size_t n)
{
	memset(s + a, 0xFF, n);
}

// The n bytes of a record for addresses a on into the image.  A byte given
// again takes the later value, as a loader writing records in order leaves
// memory; -1, or the index of the first byte that changed one given before.
long place(image &img, size_t a, size_t n, const unsigned char *d)
{
	long first = -1;
	for (size_t k = 0; k < n; k++) {
		if (first < 0 && img.set[a + k] && img.b[a + k] != d[k])
			first = long(k);
		img.b[a + k] = d[k];
	}
	mark(img.set, a, n);
	if (a + n > img.len)
		img.len = a + n;
	return first;
}

// Zero wherever no record wrote: the bytes there may hold what a record
// left that turned out faulty, in an earlier conversion or this one.  A
// word at a time, the marks being the mask.
void gaps(image &img)
{
	for (size_t x = 0; x < img.len; x += 8) {
		uint64_t w = word(img.b + x) & word(img.set + x);
		memcpy(img.b + x, &w, 8);
	}
}

} // namespace

// The input is taken a block at a time.  A record that lies whole in the
// block, as nearly every one does, is decoded in place with no bound to
// check per field; the rest (records across the end of a block, faults,
// rare types, text between records) goes one character at a time.  Line
// ends are counted as they are passed, so that a fault can be placed.
result convert(FILE *infile, image &img, const opts &)
{
	// A record of 255 bytes with its colon, checksum and CR LF, and the
	// next record's colon.
	constexpr long room = 1 + 8 + 2 * 255 + 2 + 2 + 1;
	unsigned char ibuf[1 << 16], data[255];
	const unsigned char *p = ibuf, *e = ibuf;
	uint64_t at = 0;            // input offset of ibuf[0]
	uint64_t line = 1, bol = 0; // the line we are on, and the offset it starts at,
	const unsigned char *lp = nullptr; // or where it starts in ibuf, if there
	uint64_t pos = 0;           // offset of the character at fault
	// Records that follow each other without a gap, as most files have
	// them, are written here first and marked in img.set as one run.
	size_t run0 = 0, run1 = 0;
	result r{};

	// What an earlier conversion marked; its bytes are seen to by gaps().
	memset(img.set, 0, img.len);
	img.len = 0;

	auto off = [&](const unsigned char *q) { return at + uint64_t(q - ibuf); };
	auto fill = [&] {
		if (lp) {
			bol = off(lp);
			lp = nullptr;
		}
		at += uint64_t(e - ibuf);
		long n = rdsome(infile, ibuf, sizeof ibuf);
		p = e = ibuf;
		if (n <= 0) {
			r.f = n < 0 ? rdfail : ended;
			r.err = errno;
			pos = at;
			return false;
		}
		e = ibuf + n;
		return true;
	};
	auto field = [&](int n) -> long {
		long x = 0;
		while (n-- > 0) {
			if (p == e && !fill())
				return -1;
			int d = hexv.v[*p];
			if (d < 0) {
				r.f = digit;
				r.c = *p;
				pos = off(p);
				return -1;
			}
			p++;
			x = x << 4 | d;
		}
		return x;
	};
	auto fail = [&](fault f, uint64_t where) {
		r.f = f;
		pos = where;
	};
	// A record above all that is written so far, and so no repeat: its
	// bytes join the run, or begin a new one.
	auto extend = [&](size_t a, size_t n) {
		if (a != run1) {
			mark(img.set, run0, run1 - run0);
			run0 = a;
		}
		run1 = img.len = a + n;
	};
	// The run marked, before the marks are looked at.
	auto flush = [&] {
		if (run1 != run0)
			mark(img.set, run0, run1 - run0);
		run0 = run1 = 0;
	};
	// A checksum that is not the one the record's sum calls for.
	auto check = [&](uint64_t where, int given, int sum) {
		int want = -sum & 0xFF;
		if (given == want || r.f != none)
			return; // a file cut short is told once, as such
		if (r.nwarn < maxwarn)
			r.w[r.nwarn] = {given < 0 ? wnosum : wsum, line, where - (lp ? off(lp) : bol) + 1, given, want, 0};
		r.nwarn++;
	};

	auto overlap = [&](uint64_t where, size_t a) {
		if (r.nwarn < maxwarn)
			r.w[r.nwarn] = {woverlap, line, where - (lp ? off(lp) : bol) + 1, 0, 0, a};
		r.nwarn++;
	};

	for (;;) {
		// To just past the next ':'.
		for (;;) {
			while (p < e) {
				unsigned char c = *p++;
				if (c == ':')
					goto found;
				if (c == '\n') {
					line++;
					lp = p;
				}
			}
			if (!fill())
				goto out;
		}
	found:
		// The common data record, whole in the block.
		while (e - p >= room) {
			if (!same2(p + 6, "00"))
				break; // the type: all but data records take the long way
			int t = pair(p), hu = pair(p + 2), hl = pair(p + 4);
			if (t <= 0 || (hu | hl) < 0)
				break;
			size_t a = size_t(hu) << 8 | size_t(hl), n = size_t(t);
			int sum = t + hu + hl, ds;
			if (a >= img.len) {
				// Above all that is written so far: straight in.
				// Sixteen, the length nearly every tool writes, unrolled whole.
				if ((ds = n == 16 ? hexbytes(p + 8, 16, img.b + a) : hexbytes(p + 8, n, img.b + a)) < 0)
					break;
				extend(a, n);
			} else {
				flush();
				// Given again whole, as a file that repeats itself has
				// it: compared as it is decoded.
				if (marked(img.set + a, n) &&
				    (ds = n == 16 ? hexsame(p + 8, 16, img.b + a) : hexsame(p + 8, n, img.b + a)) >= 0)
					goto done;
				if ((ds = hexbytes(p + 8, n, data)) < 0)
					break;
				long k = place(img, a, n, data);
				if (k >= 0)
					overlap(off(p) + 8 + 2 * uint64_t(k), a + size_t(k));
			}
		done:
			p += 8 + 2 * n;
			// The checksum, the line end and the next ':' as nearly
			// every file has them; anything else is left to the scan.
			int ck = pair(p);
			if (((ck + sum + ds) & 0xFF) != 0 || ck < 0)
				check(off(p), ck < 0 ? -1 : ck, sum + ds);
			if (ck >= 0)
				p += 2;
			if (same2(p, "\r\n") && p[2] == ':')
				p += 3;
			else if (same2(p, "\n:"))
				p += 2;
			else
				goto next;
			line++;
			lp = p - 1;
		}

		// Any record, one character at a time.
		{
			uint64_t rec = off(p);
			long t = field(2);
			if (t < 0)
				goto out;
			if (t == 0)
				break; // the end record: nothing after its length is read
			long u = field(4), type = u < 0 ? -1 : field(2);
			if (type < 0)
				goto out;
			// A record's own form, before any of its data is taken.
			if (type == 1) {
				fail(enddata, rec);
				goto out;
			}
			if ((type == 2 || type == 4) && t != 2) {
				fail(extlen, rec);
				goto out;
			}
			if (type > 5) {
				r.c = int(type);
				fail(rtype, rec + 6);
				goto out;
			}
			int sum = int(t + (u >> 8) + (u & 0xFF) + type);
			for (long k = 0; k < t; k++) {
				long b = field(2);
				if (b < 0)
					goto out;
				data[k] = (unsigned char)b;
				sum += int(b);
			}
			if (type == 0 && size_t(u) >= img.len) {
				memcpy(img.b + u, data, size_t(t));
				extend(size_t(u), size_t(t));
			} else if (type == 0) {
				flush();
				long k = place(img, size_t(u), size_t(t), data);
				if (k >= 0)
					overlap(rec + 8 + 2 * uint64_t(k), size_t(u + k));
			} else if ((type == 2 || type == 4) && (data[0] | data[1]) != 0) {
				// Extended segment and linear address: only 0000 fits 16 bits.
				fail(above, rec + 8);
				goto out;
			}
			// Types 03 and 05, start addresses, hold no image data.

			// The checksum, if two digits stand there; the scan
			// passes over whatever does.
			uint64_t where = off(p);
			int hi = -1, lo = -1;
			if ((p < e || fill()) && (hi = hexv.v[*p]) >= 0 && (++p < e || fill()) &&
			    (lo = hexv.v[*p]) >= 0)
				p++;
			check(where, hi < 0 || lo < 0 ? -1 : hi << 4 | lo, sum);
		}
	next:;
	}
	// One run from 0000 to the end, as from objcopy, leaves no gap.
	if (run0 != 0 || run1 != img.len) {
		flush();
		gaps(img);
	}
out:
	if (lp)
		bol = off(lp);
	r.line = line;
	r.col = pos - bol + 1;
	return r;
}
