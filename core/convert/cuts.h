// Where a large file is cut for its threads: line starts found in small
// reads; and the pages of its parts merged again.  Private to
// core/convert/.
#pragma once

#include "../image/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varnock::cutting {

// Each thread's block of the file, read at its offset.
constexpr size_t blocksize = size_t(1) << 18;
constexpr uint64_t none = ~uint64_t(0);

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

// Every page of from merged into img, from's pages given back or moved;
// false where a part changed a byte another gave.
bool merge(image &img, image &from, unsigned char mark);
// An image of a part's given back whole, its tables too.
void release(image &img);

} // namespace varnock::cutting
