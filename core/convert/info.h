// What a file holds, told without converting it: the part of it that the
// conversion itself has no use for.
#pragma once

#include <cstdint>
#include <cstdio>

namespace varnock {

// The start address record of the input f, read from its start: the last
// one (type 03 or 05) and its four data bytes as one value, high byte
// first.  false where it has none, or it cannot be read.
bool startrecord(FILE *f, unsigned &type, uint32_t &value);

// The lowest full address of a data byte of the input f, read from where
// it stands to its end record or first fault; false where it has none.
bool lowestaddress(FILE *f, uint64_t &low);

} // namespace varnock
