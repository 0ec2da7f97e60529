// The input as a stream of blocks, and the careful record reader: the one
// place where the format's rules are stated, one character at a time.
#pragma once

#include "../types.h"
#include "digits.h"

#include <cstdio>

namespace varnock {

// An input as it is read: the block in hand, and where we are in the file.
struct stream {
	FILE *f;
	unsigned char buf[1 << 18];
	const unsigned char *p, *e; // next character, end of what is in buf
	uint64_t bufat;             // file offset of buf[0]
	uint64_t line, bol;         // the line we are on, and the offset where it begins
	bool eof;                   // the end was seen: never read again
	int err;                    // errno of a failed read, or 0
	bool marker;                // scan() stopped at a merge conflict marker, at bol
	// scan() stopped at a record of the other format, whose first
	// character is the one before s.p: an S-record in Intel HEX, a ':'
	// record among S-records.
	bool other;
};

// The file offset of q, a pointer into the block.
inline uint64_t off(const stream &s, const unsigned char *q)
{
	return s.bufat + uint64_t(q - s.buf);
}

// The 1-based column of the character at file offset x, on the line we are on.
inline uint64_t col(const stream &s, uint64_t x)
{
	return x - s.bol + 1;
}

// A line feed just passed, at q.
inline void newline(stream &s, const unsigned char *q)
{
	s.line++;
	s.bol = off(s, q) + 1;
}

void openstream(stream &s, FILE *f);
// The next block; false at the end of the input or on a read error.
bool refill(stream &s);
// To just past the next ':', counting lines; false if the input ends first.
// False also at a line that is a merge conflict marker, with marker set,
// and at an S-record (an S and a digit first on a line, past blanks), with
// other set.
bool scan(stream &s);

// The character in hand, reading on if need be; -1 at the end.
inline int peek(stream &s)
{
	return s.p < s.e || refill(s) ? *s.p : -1;
}

// Whether the line whose first character, ch, was just passed is one of
// git's merge conflict markers: seven of <, | or > and then a blank or the
// line end, or ======= alone.  What matches is passed; nothing else is.
bool ismarker(stream &s, int ch);

// n digits, most significant first; -1 where they are not, the character
// that is none left unread and, where r is given, the fault in it: the
// end, a line end or a bad digit.
long field(stream &s, int n, result *r);

// A record as read, fast or careful.
struct record {
	// Intel HEX: length, load address, record type; an S-record: its
	// data bytes, its full address, and its type's digit (1 for S1).
	unsigned t, u, type;
	uint64_t lenat; // file offset of its length field
	bool sound;     // read whole, its checksum the one its bytes call for
	// The digits from the length field to the data: 8 in Intel HEX; in
	// an S-record 2 for the count and 4, 6 or 8 for the address.
	unsigned char datapos = 8;
	unsigned char data[255];
};

// The file offset of the first digit of data byte i of x.
inline uint64_t dataat(const record &x, uint64_t i)
{
	return x.lenat + x.datapos + 2 * i;
}

// The base that the addresses of the records after x are taken from: what
// an extended segment (02) or linear (04) address record sets, else seg.
inline uint64_t segment(const record &x, uint64_t seg)
{
	if (x.type != 2 && x.type != 4)
		return seg;
	uint64_t v = uint64_t(x.data[0]) << 8 | x.data[1];
	return x.type == 2 ? v << 4 : v << 16;
}

// Reads the record whose ':' was just passed, checksum and all, by the
// rules of the format: none, or the fault with its place in r.  A bad or
// missing checksum is a warning in r instead where nosum.  Of the end
// record (length 00, type 00 or 01) nothing after the type is read.
fault careful(stream &s, record &x, result &r, bool nosum);

// Whether a well-formed data record stands at the ':' just passed; reads
// no further than its checksum, counting no lines.
bool wellformed(stream &s);

// The fault f, at file offset x of the line we are on.
fault setfault(result &r, const stream &s, fault f, uint64_t x);
// The input ended, or could not be read, at the character in hand.
fault ended(result &r, const stream &s);
// A warning at file offset x of the line we are on.
void warn(result &r, const stream &s, warnkind k, uint64_t x, checksums sum, uint64_t addr);

// Whether the first n bytes of a file hold records as text, past a UTF-8
// byte order mark and blanks: ':' and the ten digits of a record's length,
// address and type, or 'S', a digit, and the six of an S-record's count
// and 16-bit address.  The ':' or 'S' (0 for neither), and in at its
// offset.  A HEX file named where raw bytes or an image belong is told by
// it.
int textrecord(const unsigned char *d, size_t n, size_t &at);

} // namespace varnock
