// What is written of an image: one file, the lanes of an EPROM set, or
// standard output; and the map of what went in.
#pragma once

#include "run.h"
#include "../image/image.h"
#include "../sys/sys.h"

namespace varnock {

// The name of lane k of a split: name with .k in front of its last suffix,
// or at its end where it has none (rom.bin: rom.0.bin; rom: rom.0).
void lanename(char *buf, size_t n, const char *name, unsigned k);

// The blocks of data of each input, kept as each comes in, for the map.
struct block {
	size_t in;         // the input's index
	uint64_t from, to; // addresses, to one past the last
};
// How each input was read, for the map: result's fields of the threads.
struct readon {
	unsigned threads = 0;
	bool handedback = false;
	int64_t backat = -1;
};
struct blocklist {
	block *b = nullptr;
	size_t n = 0, room = 0;
	readon ro[maxinputs];
};
// The blocks that input k, the last one in img, gave, added; false where
// memory runs out.
bool keepblocks(blocklist &l, const image &img, size_t k, uint64_t base);
void freeblocks(blocklist &l);

// Puts the finished image under fnamo as o asks (lanes, swapped words, or
// standard output where fnamo is null), and prints the map if asked: the exit status.
int writeimage(const char *prog, const image &img, const opts &o, const char *fnamo, const input *in, size_t n,
	const blocklist &l);

} // namespace varnock
