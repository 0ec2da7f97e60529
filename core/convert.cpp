#include "convert.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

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
// one 16-bit word: a byte's value, or -1.  One load per data byte instead
// of two, where nearly all of the input is data.
constexpr bool little = std::endian::native == std::endian::little;
constexpr struct pairs {
	short v[1 << 16];
	constexpr pairs() : v()
	{
		for (int i = 0; i < 1 << 16; i++) {
			int first = little ? i & 0xFF : i >> 8, second = little ? i >> 8 : i & 0xFF;
			int hi = hexv.v[first], lo = hexv.v[second];
			v[i] = short(hi < 0 || lo < 0 ? -1 : hi << 4 | lo);
		}
	}
} pairv;

int pair(const unsigned char *s)
{
	uint16_t w;
	memcpy(&w, s, 2);
	return pairv.v[w];
}

// n bytes from the 2n digits at s into d; false if any is no digit (d then
// holds garbage).
bool decode(const unsigned char *s, unsigned long n, unsigned char *d)
{
	int bad = 0;
#pragma GCC unroll 8
	for (unsigned long i = 0; i < n; i++) {
		int b = pair(s + 2 * i);
		bad |= b;
		d[i] = (unsigned char)b;
	}
	return bad >= 0;
}

// Line feeds in [s, e).  The inner sum is a byte wide and runs over at
// most 240 bytes (15 vectors of 16), so that the compiler keeps it in vector
// lanes with no byte-by-byte tail.
unsigned long feeds(const unsigned char *s, const unsigned char *e)
{
	unsigned long n = 0;
	while (s < e) {
		long k = e - s < 240 ? e - s : 240;
		unsigned char c = 0;
		for (long i = 0; i < k; i++)
			c += s[i] == '\n';
		n += c;
		s += k;
	}
	return n;
}

} // namespace

// The input is taken a block at a time and the image given out a block at
// a time: per character, a pointer step is all the stream costs.  The line
// number is only wanted for a message, so line feeds are counted per block
// and, at a fault, up to the character at fault.
result convert(FILE *infile, FILE *otfile, variant v)
{
	unsigned char ibuf[1 << 16], obuf[1 << 16];
	unsigned char *p = ibuf, *e = ibuf, *o = obuf, *const oe = obuf + sizeof obuf;
	unsigned long lines = 0; // line feeds in the blocks before this one
	unsigned long count = 0;
	result r{none, 0, 0, 0};

	auto fill = [&] {
		lines += feeds(ibuf, e);
		size_t n = fread(ibuf, 1, sizeof ibuf, infile);
		p = ibuf;
		e = ibuf + n;
		if (n == 0) {
			r.f = ferror(infile) ? rdfail : ended;
			r.err = errno;
		}
		return n > 0;
	};
	// One digit at a time, for what the fast paths below leave: fields
	// across the end of a block, faults, rare records.
	auto field = [&](int n) -> long {
		long x = 0;
		while (n-- > 0) {
			if (p == e && !fill())
				return -1;
			int d = hexv.v[*p];
			if (d < 0) {
				r.f = digit;
				r.c = *p;
				return -1;
			}
			p++;
			x = x << 4 | d;
		}
		return x;
	};
	auto flush = [&] {
		size_t n = o - obuf;
		o = obuf;
		if (n > 0 && fwrite(obuf, 1, n, otfile) != n) {
			r.f = wrfail;
			r.err = errno;
			return false;
		}
		return true;
	};

	for (;;) {
		for (;;) {
			auto *q = static_cast<unsigned char *>(memchr(p, ':', e - p));
			if (q) {
				p = q + 1;
				break;
			}
			p = e;
			if (!fill())
				goto out;
		}
		long t, u, type;
		if (e - p >= 8 && (t = pair(p)) > 0 && (u = pair(p + 2) * 256 | pair(p + 4)) >= 0 &&
		    (type = pair(p + 6)) >= 0) {
			p += 8; // the whole header at once, as nearly every record has it
		} else {
			t = field(2);
			if (t <= 0) {
				if (t == 0)
					flush(); // the end record: nothing after its length is read
				goto out;
			}
			u = field(4);
			type = u < 0 ? -1 : field(2);
			if (type < 0)
				goto out;
		}
		if (type != 0) {
			if (type == 2 || type == 4) {
				// Extended segment and linear address: only 0000 fits 16 bits.
				if (t != 2 || field(4) != 0) {
					if (r.f == none)
						r.f = wide;
					goto out;
				}
				continue;
			}
			if (type == 3 || type == 5)
				continue; // start addresses hold no image data
			r.f = rtype;
			r.c = int(type);
			goto out;
		}
		while (count < (unsigned long)u) {
			if (o == oe && !flush())
				goto out;
			size_t k = oe - o;
			if (k > u - count)
				k = u - count;
			memset(o, 0, k);
			o += k;
			count += k;
		}
		// Both loops come down to a number of bytes: all t of them, or
		// those that reach past what the image already holds.
		unsigned long end = (unsigned long)u + t;
		unsigned long n = v == lenbound ? t : end > count ? end - count : 0;
		if ((unsigned long)(e - p) >= 2 * n && (unsigned long)(oe - o) >= n && decode(p, n, o)) {
			p += 2 * n;
			o += n;
			count += n;
			continue;
		}
		// Near the end of a block, or at a fault: one field at a time.
		for (; n > 0; n--) {
			long b = field(2);
			if (b < 0 || (o == oe && !flush()))
				goto out;
			*o++ = (unsigned char)b;
			count++;
		}
	}
out:
	r.line = 1 + lines + feeds(ibuf, p);
	if (fclose(infile) == EOF && r.f == none) {
		r.f = rdfail;
		r.err = errno;
	}
	if (fclose(otfile) == EOF && r.f == none) {
		r.f = wrfail;
		r.err = errno;
	}
	return r;
}
