// Intel HEX (16-bit addresses) to flat binary image, shared by varnock and varnock1.
#pragma once

#include <cstdio>

// Exit status of both programs.
constexpr int xok = 0;
constexpr int xfail = 1;

// How the data bytes of a record are counted: lenbound writes all t bytes
// wherever the output stands (varnock); endbound writes only while the
// output is below u + t (varnock1).  They differ only for records that go
// backwards or overlap.
enum variant { lenbound, endbound };

enum fault {
	none,   // converted up to a zero-length record
	ended,  // the input ended before one
	digit,  // a character that is no hex digit, in c
	wide,   // an extended address record with a non-zero value
	rtype,  // a record type we do not know, in c
	rdfail, // reading the input failed, errno in err
	wrfail, // writing or closing the output failed, errno in err
};

struct result {
	fault f;
	unsigned long line; // 1 + line feeds read before the fault
	int c;
	int err;
};

// The digit value of a character code: '0'-'9' give 0-9 and 'A'-'F' give
// 10-15.  No check: anything else gives whatever the two rules make of it.
constexpr int aton(int ch)
{
	ch &= 0xFF;
	return ch < 0x3A ? ch - 0x30 : ch - 0x37;
}

// Reads infile up to the first zero-length record and writes the image to
// otfile.  Closes both streams, infile first, whatever happens.
result convert(FILE *infile, FILE *otfile, variant v);
// What both programs do once the input is open: create fnamo, convert,
// report a failure on standard output, and never leave a partial image.
// Returns the exit status.
int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo, variant v);
