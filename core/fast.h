// The fast path: a data record that lies whole in the block, decoded with
// no bound to check per field.  It only ever says "this record, decoded"
// or "not mine"; the careful reader then takes the record from its start.
#pragma once

#include "reader.h"

// Entry contract: p is just past a ':', and at least room bytes from p on
// are in the block: the longest record (length, address, type, 255 bytes
// of data, checksum) and a CR LF and the next ':' behind it.
constexpr size_t room = 2 + 4 + 2 + 2 * 255 + 2 + 3;

// The data record at p, if its length is not 0, its type is 00, every
// character a hex digit and its checksum right: then x holds it, and the
// return is the count of bytes taken, up to just past the next ':' where
// "\r\n:" or "\n:" follows, else just past the checksum.  Else 0.
size_t fast(const unsigned char *p, rec &x);
