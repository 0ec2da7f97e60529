// What is done to the image once every input is in and before it is
// written: what the ranges of --exclude left out told, the slots of END
// placed after the last byte, the end padded by --align, and the stamps of --crc and --length written in; and --info,
// which writes nothing.
#pragma once

#include "run.h"
#include "../image/stamp.h"

namespace varnock {

constexpr size_t maxstamps = 64;

// The stamps in the order given, each with its text as typed, for the
// messages, and what it wrote, for the map.
struct stampset {
	stamp st[maxstamps];
	const char *text[maxstamps];
	stamped done[maxstamps];
	size_t n = 0;
};
// The stamps of --crc and --length of the command line, written into the
// filled image before swap and split: the option parser's, which every
// step after it reads.
stampset &stampsgiven();

// Input in added to img as its kind and o ask: HEX text, moved or not,
// or raw bytes.
result addinput(const input &in, image &img, const opts &o);

// The data of input in that the ranges of --exclude left out as it was
// added (r), told with a warning for each range it had data in: how many
// bytes.
uint64_t excludeinput(const input &in, const result &r, const window &w);

// Once finishimage() has filled the image: its end padded, and the stamps
// written, o.out.length the length written.  false with
// the fault told, and nothing written.
bool finish(const char *prog, const input *in, size_t n, image &img, opts &o);

// The stamps' lines of the map, for the image name; false where one
// cannot be written.
bool mapstamps(FILE *to, const char *name);

// --info: what each of the n files holds, on standard output; the exit
// status.
int info(const char *prog, const input *in, size_t n, const opts &o);

} // namespace varnock
