// What both programs do once the inputs are open.
#pragma once

#include "../types.h"

#include <cstdio>

namespace varnock {

// An input and its name as the messages give it; raw bytes placed from
// address at on, or HEX text moved by moveby.  f null: it could not be
// opened, for the reason openerr, told in its turn as a fault of its own.
struct input {
	const char *name = nullptr;
	FILE *f = nullptr;
	bool raw = false;
	uint64_t at = 0;
	int64_t moveby = 0;
	int openerr = 0;
	// What followed the '@' of its operand (+08000000), for the options
	// that --info names; null: the file as it stands.
	const char *as = nullptr;
	// HEX text moved so that its lowest data address lands at at
	// (FILE@=ADDR): moveby is found by landed() before it is read.
	bool tolow = false;
};

// The fault of r and its warnings, told as the message table says (from:
// the earlier place of a conflict).
void report(const char *prog, const char *fnami, const result &r, const opts &o, const char *from = "");

// The place where input k, in, gave the byte at address a, as the
// messages name it: FILE:LINE:COL where it is known, NAME+OFFSET of raw
// bytes, else the name alone.
void place(char *buf, size_t n, const input &in, size_t k, uint64_t a);

// The fault of r in input in, told: as what the file is where it is
// neither Intel HEX nor S-records at all (an ELF file, an HTML page,
// binary data, no record), else as report() tells it.
void tell(const char *prog, const input &in, const result &r, const opts &o, const char *from = "");

// A name not found whose part before its last '@' is a file: what follows
// the '@' was meant as its address, and is none; told as a note.
void noaddress(const char *name, int err);
// Why the file name could not be opened or made, err its errno, as
// msg::sys tells it: a name no file can have told as such, where the
// system answers as for one that is not there, or an invalid argument.
const char *reason(const char *name, int err);

// A file moved to an address (tolow): its lowest data address read first,
// and moveby set from it.  false where it cannot be read twice, told.
bool landed(const char *prog, input &in);

// Converts the n inputs in turn into one image, then puts it under fnamo
// (null: standard output), or reports on standard error why not.  Closes
// the inputs.  Returns the exit status.
int convertinputs(const char *prog, const input *in, size_t n, const char *fnamo, const opts &o = opts());

} // namespace varnock
