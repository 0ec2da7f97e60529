// Intel HEX (16-bit addresses) to flat binary image, shared by varnock and varnock1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Exit status of both programs.
constexpr int xok = 0;
constexpr int xfail = 1;

enum fault {
	none,     // converted up to a zero-length record
	ended,    // the input ended before one
	digit,    // a character that is no hex digit, in c
	wide,     // an extended address record with a non-zero value
	extlen,   // an extended address record whose length is not 02
	enddata,  // an end record (type 01) that holds data
	rtype,    // a record type we do not know, in c
	conflict, // an address given twice with different data, in addr
	rdfail,   // reading the input failed, errno in err
};

// A record whose checksum is not the one its bytes call for.
struct warning {
	uint64_t line, col; // of the checksum's first digit
	int given;          // -1: no checksum where one must stand
	int want;
};
constexpr int maxwarn = 10;

struct result {
	fault f;
	uint64_t line; // 1 + line feeds read before the fault
	uint64_t col;  // 1-based byte on that line of the character at fault
	int c;
	unsigned addr;
	int err;
	uint64_t nwarn; // records with a checksum warning, of which
	warning w[maxwarn]; // the first ones
};

// The whole address space a record can reach: a 255-byte record at FFFF
// ends at 100FD, since the bound does not wrap.
constexpr size_t imgmax = 0xFFFF + 0xFF;

// The image as it is built: every data byte at its address, and for each
// address whether a record wrote it (FF) or not (00), so that a second
// record for it can be told apart from a gap.  len is one past the highest
// address written.  Both arrays have room for a word read past the end.
struct image {
	unsigned char b[imgmax + 8];
	unsigned char set[imgmax + 8];
	size_t len;
};

// The digit value of a character code: '0'-'9' give 0-9 and 'A'-'F' give
// 10-15.  No check: anything else gives whatever the two rules make of it.
constexpr int aton(int ch)
{
	ch &= 0xFF;
	return ch < 0x3A ? ch - 0x30 : ch - 0x37;
}

// Reads infile up to the first zero-length record into img, and closes
// infile.  A wrong or missing checksum is no fault, only a warning; the
// end record's is not read.  The input is taken as its descriptor hands
// it over, so that a pipe or terminal is done with as soon as the end
// record's length is in.
result convert(FILE *infile, image &img);
// What both programs do once the input is open: convert, then put the
// image under fnamo, or report on standard output why not.  Returns the
// exit status.
int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo);
