// A writer: the finished image into one output format, a piece at a time,
// as the file the output code saves (a file being replaced, standard
// output).  A format that carries addresses is handed the image's blocks
// in address order and leaves the gaps out; one that does not is handed
// the window as flat bytes, through the view.
#pragma once

#include "../image/view.h"
#include "../sys/sys.h"
#include "../types.h"

#include <cstddef>
#include <cstdint>

namespace varnock {

// What a writer makes one file of: the finished image as the view shows it
// (its length, fill, swap and lane), the options that shape the records,
// and the output's name as typed (null for standard output).
struct writejob {
	view v;
	const opts *o;
	const char *name;
};

// A text made in steps, for the formats that are not the image's bytes
// themselves: step() writes the next bytes of the file at out, at most
// stepmax of them, and returns how many, 0 once the file is whole; the
// state starts zeroed at the file's start.  A step holds whole records,
// so that a writer never keeps a record half written across two.
constexpr size_t stepmax = 4096;
constexpr size_t statemax = 256;
struct stepper {
	size_t (*step)(void *state, const writejob &job, unsigned char *out);
};

// The file of one writer as savefiles() drains it: its size, counted by a
// pass over the steps before the first byte is asked for, and its bytes
// from any offset, the steps made again from the start where an earlier
// offset is asked for (an old file overwritten in place asks for its tail
// first).
struct textfile {
	writejob job;
	const stepper *steps;
	alignas(8) unsigned char state[statemax];
	unsigned char buf[1 << 16];
	uint64_t bufat; // the file's offset of buf[0]
	size_t buflen;  // bytes of the file in buf
	bool ended;     // the last step is in buf
};

// One row of the writers' table: the name -O takes, the suffixes that
// choose it (an empty string ends them), and how its file is made.
struct writerrow {
	outformat format;
	const char *name;
	const char *suffixes[8];
	bool addresses;       // carries addresses: the gaps stay out
	const stepper *steps; // null: the view's bytes as they are
};
const writerrow &writerof(outformat f);
// The format whose name is name, false where none is.
bool formatnamed(const char *name, outformat &f);
// The format a file of that name is written in, by its suffix; binary where
// none fits.
outformat formatforname(const char *name);

// The bytes of the file job makes, as the save takes them.  tf is the
// room a text format's steps need, kept by the caller as long as the
// source is read.
bytesource writesource(const writejob &job, textfile &tf);

} // namespace varnock
