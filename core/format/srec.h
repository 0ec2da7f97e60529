// Motorola S-records, read beside Intel HEX on the same stream, with the
// same digits and the same places for every fault and warning.
#pragma once

#include "reader.h"

namespace varnock {

// The bytes of an S-record's address by its type's digit: S0, S1, S5 and
// S9 two, S2, S6 and S8 three, S3 and S7 four; S4 none, being no type.
constexpr unsigned char sraddr[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// Whether the record x is one of S-record data: S1, S2 or S3.
inline bool srdata(const record &x)
{
	return x.type >= 1 && x.type <= 3;
}

// The input just started (start()), read up to the first character that
// is no blank (space, tab, CR, LF) and past a UTF-8 byte order mark before
// it, counting lines.  true where that character is an S and a digit
// follows it, the first S-record: s is then just past its S, as after
// scans().  false for anything else, Intel HEX or no records at all: s
// is then at that character, or at the end, for scan().
bool sniff(stream &s);

// To just past the next S that begins a line, past blanks, counting lines;
// false if the input ends first.  False also at a line that is a merge
// conflict marker, with marker set, and at a ':' that begins a line,
// past blanks, an Intel HEX record, with other set.  What else a line
// holds is passed over, as scan() passes text.
bool scans(stream &s);

// Reads the S-record whose S was just passed, by the rules of the format,
// up to its checksum: none, or the fault with its place in r.  The
// address is the record's full address, in x.u; the data of S0, S1, S2
// and S3 in x.data; of S5 and S6 the count in x.u, of S7, S8 and S9 the
// start address.  A bad or missing checksum is a warning in r instead
// where nosum.
fault carefuls(stream &s, record &x, result &r, bool nosum);

// Whether a well-formed data record (S1, S2 or S3, every digit a hex digit,
// as many as its count says, its checksum right) stands at the S just
// passed; reads no further than its checksum, counting no lines.
bool srwellformed(stream &s);

// The digit pairs' table the fast reader below takes, made once before
// it is first used, and the form of srec16run() chosen.
void srready();
// The forms of srec16run(): 0 plain C++, 1 SSE2 (x86-64), 2 AVX2; the one
// in use (-1: none yet, srready() takes the best), and the best this
// processor runs, for the tests to try each.
extern int srform;
int srbest();

// The fast reader: entered just past an S with the bytes from p to e in
// the block.  Where an S1, S2 or S3 record stands there whole, its digits
// all hex digits and its checksum right, with three bytes more in the
// block, x holds it (but its lenat) and the return is the count of bytes
// taken, up to just past the next S where "\r\nS" or "\nS" follows, else
// just past the checksum where no hex digit follows it.  Else 0, for
// carefuls() to take the record from its start.  Reads nothing at or past e.
size_t anysrec(const unsigned char *p, const unsigned char *e, record &x);

// S1, S2 and S3 records of 16 data bytes in a row, as nearly every tool
// writes them, from p just past an S: at most max, each taken as anysrec()
// takes it and followed by "\r\nS" or "\nS", their full addresses in a
// and their data in d, and in *end just past the last one's next S; the
// count.  Reads nothing at or past e.
size_t srec16run(const unsigned char *p, const unsigned char *e, uint32_t *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max);

} // namespace varnock
