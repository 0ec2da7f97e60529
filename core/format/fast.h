// The fast path: data records that lie whole in the block, decoded with no
// bound to check per field.  It only ever says "these records, decoded"
// or "not mine"; the careful reader then takes the record from its start.
#pragma once

#include "kern.h"
#include "reader.h"

namespace varnock {

// Entry contract: p is just past a ':' and e is the end of the block,
// e - p >= fastmin.  A record is taken only where all it needs from p on
// is in the block: its length, address and type, 2 digits a byte, the
// checksum, and a CR LF and the next ':' behind it (8 + 2t + 5 bytes).
// The vector kernel for the 16-byte record reads kneed bytes, taken only
// where e - p >= kneed.  Nothing at or past e is ever read.
constexpr long fastmin = 8;

// How the fast loop that takes records from the block ends, and how each
// record it takes does:
enum class fastexit {
	next,    // a record taken, and the ':' of the next one passed: on to it
	scan,    // records taken, the last one's checksum not followed by a line
		 // end and ':': the scan finds the next record
	careful, // the record of the ':' just passed is the careful reader's, from
		 // its start: it is no common one, or the block is too short for it
	fault,   // a record taken, whose bytes have a fault in the result
};

// Records of 16 bytes in a row, as nearly every file has them: at most
// max, into a, d and end as kern16run has them; the count.  Needs no more
// than fastmin bytes in the block: a record with fewer than kneed is not
// taken.
inline size_t fast16(const unsigned char *p, const unsigned char *e, unsigned *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max)
{
	return inuse->run(p, e, a, d, end, max);
}

// Any other data record: every length, and the 16-byte ones a kernel
// leaves.  If its length is not 0, its type is 00, every character a hex
// digit and its checksum right, x holds it, and the return is the count
// of bytes taken, up to just past the next ':' where "\r\n:" or "\n:"
// follows, else just past the checksum where no hex digit follows it.
// Else 0.
size_t anyrec(const unsigned char *p, const unsigned char *e, record &x);

} // namespace varnock
