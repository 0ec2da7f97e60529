// Intel HEX to flat binary image, shared by varnock and varnock1: the one
// place where the format and the image meet.
#pragma once

#include "../image/image.h"
#include "../types.h"

#include <cstdio>

namespace varnock {

// Reads infile up to the end record (length 00, type 00 or 01) into img,
// with every gap below img.len holding w.fill; infile stays open.  The end
// record's checksum is not read.  The input is taken as its descriptor
// hands it over, so that a pipe or terminal is done with as soon as the
// end record's type is in.  A file whose first record is an S and a digit
// is read as S-records (format/srec.h) up to its S7, S8 or S9, read whole.
result convert(FILE *infile, image &img, const window &w = window(), bool nosum = false);

// The addresses of the window every input is placed in, HEX records and
// raw bytes alike: [lo, hi), and whether it takes 32-bit addresses (a
// --base or a --size) or is the 16-bit default, which ends at FFFF (where
// a record that begins below 10000 may still run on to 100FD).
struct bounds {
	bool wide;
	uint64_t lo, hi;
};
bounds boundsof(const window &w);

// The same for several inputs into one image: startimage() once, add() for each
// input in turn (its mark one more than the input's before: a byte that an
// earlier input gave another value is the fault conflict), then done(),
// which fills the gaps and checks the image as a whole: left is the count
// of data bytes that all the inputs left out under crop, and a fault goes
// into r (alloutside or giantimage, with its figures), which is otherwise as it was.
void startimage(image &img);
result add(FILE *infile, image &img, const window &w, bool nosum);
fault finishimage(image &img, const window &w, uint64_t left, result &r);
// The blocks that the giant guard names in g, of img as far as it is
// placed, its addresses from base on; g.span is the caller's.
void measure(const image &img, uint64_t base, giantguard &g);
// The range of --exclude, of w, that holds the address a: its index, and
// one past its last address in stop; else w.nexclude, and the first
// address above a that one holds in stop (or 2^64 - 1).
size_t excludedat(const window &w, uint64_t a, uint64_t &stop);
// The data of img, its addresses from base on, in groups (types.h).
void group(const image &img, uint64_t base, datagroups &g);
// The flash of the main block of g in an image from base on: its first
// address b, on a 1 KiB edge, and its length s, a power of two where that
// stays below 4 GiB, else a multiple of 1 KiB.
void mainwindow(const datagroups &g, uint64_t base, uint64_t &b, uint64_t &s);

// Where input k (from 0, as add() took them), still open as f and moved
// by moveby, last gave the byte at address a: the line and column of that
// byte in its record.
// A regular file is read again from its start through f; standard input
// and a pipe are answered from what add() kept as it read them.  false
// if no record of it holds a, or it cannot be read.
bool origin(FILE *f, size_t k, uint64_t a, int64_t moveby, position &at);

// The line of f, a regular file, that the byte at offset at stands on,
// for the map to name where the threads handed a file back; 0 where it
// cannot be read.
uint64_t lineat(FILE *f, uint64_t at);

} // namespace varnock
