// The types that every room of core/ shares: the exit status, the fault
// and its place, the warnings, and what the command line asks of a
// conversion.  It includes nothing of ours, and every room may include it.
#pragma once

#include <cstddef>
#include <cstdint>

// Exit status of both programs.
constexpr int xok = 0;
constexpr int xfail = 1;

enum fault {
	none,     // converted up to an end record
	ended,    // the input ended before one
	digit,    // a character that is no hex digit, in c
	cut,      // a line end (in c) where a digit of the record must stand
	badsum,   // a checksum (given) that is not the one the record calls for (want)
	nosum,    // no two hex digits where the checksum must stand (want)
	extlen,   // an extended address record whose length is not 02
	startlen, // a start address record of length 00
	enddata,  // an end record (type 01) that holds data
	rtype,    // a record type we do not know, in c
	above,    // a data record whose full address (addr) is above FFFF
	oversize, // a data byte at the window's end or above (addr)
	under,    // a data byte below the base (addr)
	wrap,     // a data byte past FFFFFFFF (addr)
	rdfail,   // reading the input failed, errno in err
	conflict, // a data byte (addr) that an input before gave another value, the input's number in c
	// Of the whole input, with no place in it:
	allout,   // crop left no data byte of the n in all
	giant,    // the image would run past what is sane without --size
	nomem,    // no memory for the image
};

enum wkind {
	wsum,     // checksum given, want
	wnosum,   // no checksum, want
	woverlap, // a record changed bytes written before; addr is the first
};

// What converted all the same, at its place.
struct warning {
	wkind k;
	uint64_t line, col;
	int given, want;
	uint64_t addr;
};
constexpr int maxwarn = 10;

struct result {
	fault f;
	uint64_t line; // 1 + line feeds read before the fault
	uint64_t col;  // 1-based byte on that line of the character at fault
	int c;
	uint64_t addr;
	int given, want;
	int err;
	uint64_t nwarn;     // warnings in all, of which
	warning w[maxwarn]; // the first ones
	// A data record after the end record, in a regular file: where the
	// first stands (line 0: none), and the end record's line.
	uint64_t afterline, aftercol, endline;
	int aftererr; // errno of a read that failed past the end record, or 0
	// No end record, the input ending after a whole record and its line
	// end: where it ended (line 0: there was one).
	uint64_t noendline, noendcol;
	// Data left out under crop: bytes above FFFF, at the window's end
	// and above, and below its base.
	struct left {
		uint64_t n;          // bytes
		uint64_t addr;       // full address of the first
		uint64_t line, col;  // place of its record
	} high, past, low;
	uint64_t placed;   // whether data was placed before an above
	// For giant: the largest hole, between the blocks [a0, a1] and [b0, b1].
	uint64_t a0, a1, b0, b1;
};

// An image that spans more than this, with --base and no --size, is taken
// for a mistake (a RAM section, a vector far above the flash).
constexpr uint64_t giantspan = uint64_t(64) << 20;

// What the command line asks of a conversion.
struct opts {
	bool nosum = false;      // bad or missing checksums are warnings
	bool crop = false;       // data that does not fit is left out, not refused
	uint64_t size = 0;       // the image is exactly this long; 0: as the data make it
	bool hasbase = false;    // 32-bit addresses, from base on
	uint64_t base = 0;       // the address of the image's first byte
	// What is written of the image:
	unsigned swap = 0;       // the bytes of each word of 2 or 4 reversed (0: none)
	unsigned split = 0;      // 2 or 4 lanes in place of one image (0: one)
	bool map = false;        // a table of what went in, after success
	unsigned char fill = 0;  // the byte of every gap
};
