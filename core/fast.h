// The fast path: a data record that lies whole in the block, decoded with
// no bound to check per field.  It only ever says "this record, decoded"
// or "not mine"; the careful reader then takes the record from its start.
#pragma once

#include "reader.h"

// Entry contract: p is just past a ':' and e is the end of the block,
// e - p >= fastmin.  A record is taken only where all it needs from p on
// is in the block: its length, address and type, 2 digits a byte, the
// checksum, and a CR LF and the next ':' behind it (8 + 2t + 5 bytes).
// The vector kernel for the 16-byte record reads kneed bytes, taken only
// where e - p >= kneed.  Nothing at or past e is ever read.
constexpr long fastmin = 8;

// The data record at p, if its length is not 0, its type is 00, every
// character a hex digit and its checksum right: then x holds it, and the
// return is the count of bytes taken, up to just past the next ':' where
// "\r\n:" or "\n:" follows, else just past the checksum.  Else 0.
size_t fast(const unsigned char *p, const unsigned char *e, rec &x);
