// What the text writers share: a byte's two digits and a run of them
// through the table, the line end, the view's bytes fetched for a record,
// and the start address a job carries.  Private to core/write/.
#pragma once

#include "write.h"
#include "../format/digits.h"

#include <cstring>

namespace varnock::text {

// The two digits of byte b at o.
inline void pair(unsigned char *o, unsigned b)
{
	memcpy(o, hexout.p[b & 0xFF], 2);
}

// The n bytes at d as 2n digits at o; their sum.
inline unsigned hexbytes(unsigned char *o, const unsigned char *d, size_t n)
{
	unsigned sum = 0;
	for (size_t i = 0; i < n; i++) {
		memcpy(o + 2 * i, hexout.p[d[i]], 2);
		sum += d[i];
	}
	return sum;
}

// v in decimal at o: its length.
inline size_t decimalat(unsigned char *o, uint64_t v)
{
	unsigned char t[24];
	size_t n = 0;
	do
		t[n++] = (unsigned char)('0' + v % 10);
	while (v /= 10);
	for (size_t i = 0; i < n; i++)
		o[i] = t[n - 1 - i];
	return n;
}

// The line end at o: its length.
inline size_t lineend(unsigned char *o, bool crlf)
{
	if (crlf)
		*o++ = '\r';
	*o = '\n';
	return crlf ? 2 : 1;
}

// The view's bytes for the records of a step, a piece at a time: a pointer
// to want bytes from offset x on, gathered into tmp where they straddle
// two pieces.  Valid until the next get().
struct fetcher {
	const view &v;
	uint64_t at = 0, n = 0; // the piece in hand, [at, at + n) of the view
	const unsigned char *p = nullptr;

	// The bytes from x on as they lie in one piece: in got how many (at
	// least one).  end: how far the stretch of x reaches, as far as a
	// piece is asked.
	const unsigned char *piece(uint64_t x, uint64_t end, uint64_t &got)
	{
		if (!p || x < at || x >= at + n) {
			p = viewpiece(v, x, end - x, n);
			at = x;
		}
		got = at + n - x;
		return p + (x - at);
	}

	// end: how far the stretch of x reaches, as far as a piece is asked.
	const unsigned char *get(uint64_t x, size_t want, uint64_t end, unsigned char *tmp)
	{
		if (p && x >= at && x + want <= at + n)
			return p + (x - at);
		p = viewpiece(v, x, end - x, n);
		at = x;
		if (n >= want)
			return p;
		p = nullptr;
		for (size_t got = 0; got < want;) {
			uint64_t k;
			const unsigned char *q = viewpiece(v, x + got, want - got, k);
			memcpy(tmp + got, q, size_t(k));
			got += size_t(k);
		}
		return tmp;
	}
};

// The lines of a memory dump: words of w bytes (1, 2, 4, 8), the first
// byte the highest of its word (be) or the lowest, a comma after each or
// not, and the line end.
struct wordform {
	unsigned w;
	bool be, comma, crlf;
};
// The n bytes at d, whole words, as a line each at o: their length,
// wordlinesize(n); up to 15 bytes more may be written past them.
size_t wordlines(unsigned char *o, const unsigned char *d, size_t n, const wordform &f);
size_t wordlinesize(size_t n, const wordform &f);

// The start address the job writes: the first input's, --start's, or none
// (type 0).  A lane of --split carries none of the inputs': their address
// is the image's, not the lane's.
startrec startof(const writejob &job);
// The first address the job writes that is lim or above; false where none is.
bool firstfrom(const writejob &job, uint64_t lim, uint64_t &addr);
// The last address the job writes, and whether it writes any.
bool lastaddress(const writejob &job, uint64_t &addr);

} // namespace varnock::text
