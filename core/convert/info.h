// What a file holds, told without converting it: the part of it that the
// conversion itself has no use for.
#pragma once

#include <cstdint>
#include <cstdio>

namespace varnock {

// An S-record file's header: the data of its first S0 record, most often
// the name of the file or the module a tool wrote it from.
struct srheader {
	bool found = false;
	unsigned n = 0;
	unsigned char text[255];
};

// The start address record of the input f, read from its start: the last
// one (type 03 or 05) and its four data bytes as one value, high byte
// first; of an S-record file, its terminator, type 7, 8 or 9 for S7, S8
// or S9, and its address, and where h is given, its header in *h.  false
// where it has none, or it cannot be read.
bool startrecord(FILE *f, unsigned &type, uint32_t &value, srheader *h = nullptr);

// The lowest full address of a data byte of the input f, read from where
// it stands to its end record or first fault; false where it has none.
bool lowestaddress(FILE *f, uint64_t &low);

} // namespace varnock
