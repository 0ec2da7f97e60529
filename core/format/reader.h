// The input as a stream of blocks, and the careful record reader: the one
// place where the format's rules are stated, one character at a time.
#pragma once

#include "../types.h"
#include "digits.h"

#include <cstdio>

namespace varnock {

// The block of input in hand, and where we are in the file.
struct src {
	FILE *f;
	unsigned char buf[1 << 16];
	const unsigned char *p, *e; // next character, end of what is in buf
	uint64_t at;                // file offset of buf[0]
	uint64_t line, bol;         // the line we are on, and its offset
	bool eof;                   // the end was seen: never read again
	int err;                    // errno of a failed read, or 0
};

inline uint64_t off(const src &s, const unsigned char *q)
{
	return s.at + uint64_t(q - s.buf);
}

// The 1-based column of the character at file offset x, on the line we are on.
inline uint64_t col(const src &s, uint64_t x)
{
	return x - s.bol + 1;
}

// A line feed just passed, at q.
inline void newline(src &s, const unsigned char *q)
{
	s.line++;
	s.bol = off(s, q) + 1;
}

void start(src &s, FILE *f);
// The next block; false at the end of the input or on a read error.
bool refill(src &s);
// To just past the next ':', counting lines; false if the input ends first.
bool scan(src &s);

// A record as read, fast or careful.
struct rec {
	unsigned t, u, type; // length, load address, record type
	uint64_t pos;        // file offset of its length field
	bool right;          // read whole, its checksum the one its bytes call for
	unsigned char d[255];
};

// Reads the record whose ':' was just passed, checksum and all, by the
// rules of the format: none, or the fault with its place in r.  A bad or
// missing checksum is a warning in r instead where nosum.  Of the end
// record (length 00, type 00 or 01) nothing after the type is read.
fault careful(src &s, rec &x, result &r, bool nosum);

// Whether a well-formed data record stands at the ':' just passed; reads
// no further than its checksum, counting no lines.
bool wellformed(src &s);

// The fault f, at file offset x of the line we are on.
fault fail(result &r, const src &s, fault f, uint64_t x);
// The input ended, or could not be read, at the character in hand.
fault short_(result &r, const src &s);
// A warning at file offset x of the line we are on.
void warn(result &r, const src &s, warnkind k, uint64_t x, checksums sum, uint64_t addr);

} // namespace varnock
