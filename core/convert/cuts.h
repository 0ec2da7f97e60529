// Where a large file is cut for its threads: line starts found in small
// reads, and the segment that holds at a part's start found by looking
// back.  Private to core/convert/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varnock::cutting {

// Each thread's block of the file, read at its offset.
constexpr size_t blocksize = size_t(1) << 18;
constexpr uint64_t none = ~uint64_t(0);
// How far back from a part's start the last extended address record is
// looked for: objcopy writes one every 184 KB of text, and 64 KiB of data
// takes at most 328 KB in records of 4 bytes.  A 16-bit file has none,
// and each thread reads this much for nothing.
constexpr uint64_t lookmax = uint64_t(2) * blocksize;

// All of [at, at + n) of f into buf; false on an error or a file shorter
// than that.
bool readall(FILE *f, unsigned char *buf, size_t n, uint64_t at);
// The offset of the first ':' at a line start at or after at, looked for
// within a few blocks: size where the file ends first, none where no line
// starts there, as in no clean file.
uint64_t linestart(FILE *f, uint64_t size, uint64_t at, unsigned char *buf);
// The segment an extended address record of type '2' or '4' sets, of
// value v: none where v is no value.
uint64_t segof(unsigned char type, long v);
// The look back: the segment that the last ":02000002" or ":02000004" at
// a line start before at sets, looked for in the lookmax bytes before at
// only: a file without them (16-bit) is not read twice.  None where none
// is found there, or the file cannot be read.
uint64_t lookback(FILE *f, uint64_t size, uint64_t at, unsigned char *buf);

} // namespace varnock::cutting
