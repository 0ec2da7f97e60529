// Decoders of the one record form nearly every tool writes, a kernel per
// instruction set, for the path that takes whole records in the block.
#pragma once

#include <cstddef>

// Bytes a kernel may read from p on.
constexpr size_t kneed = 48;
// The record at p (just past its ':'), if it is exactly the one nearly every
// tool writes: ":10AAAA00", 32 hex digits of data, the right checksum, then
// "\r\n:" or "\n:".  Digits in either case.  Then the 16 data bytes are in
// d, the address in *addr, and the return is the count of bytes from p to
// just past the next ':' (44 or 45).  Anything else: 0, and d and *addr
// are not to be used.  At least kneed bytes from p must be readable.
using kern16 = size_t (*)(const unsigned char *p, unsigned *addr, unsigned char *d);
// The best kernel this processor has, chosen once at start; never null.
kern16 pick16();
// Each kernel by name, for the tests: null where not built or not supported here.
kern16 kscalar();
kern16 ksse2();
kern16 kavx2();
kern16 kneon();
