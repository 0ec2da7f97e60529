// The conversion of one input, as its parts share it: the careful steps
// and the placement (convert.cpp), the fast loop over whole records
// (fastrun.cpp), and the records of an S-record file (srecrun.cpp).
// Private to core/convert/.
#pragma once

#include "../format/fast.h"
#include "../format/reader.h"
#include "../image/image.h"
#include "trail.h"

namespace varnock::conversion {

#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#define COLD __attribute__((noinline, cold))
#else
#define NOINLINE
#define COLD
#endif

// The most 16-byte records the kernel decodes at a time.
constexpr size_t fastbatch = 256;

// One input's conversion.
struct conv {
	stream &s;
	image &img;
	const window &w;
	bool nosum; // bad or missing checksums are warnings
	result &r;
	unsigned char mark; // the input's own, in the marks of the pages
	trail *tr;          // where its bytes came from, kept for an input not read again; or null
	uint64_t seg = 0;   // of the extended address records, added to every load address
	// The window in addresses, [lo, hi), and where the 16-bit default
	// stops taking records (hi) and where --crop cuts it (cut).
	uint64_t lo = 0, hi = 0, cut = 0;
	uint64_t fastend = 0; // the image offset the fast path stops at
	bool wide = false;    // 32-bit addresses, or a window set by --size
	// The page the fast path writes into: image offsets [pagestart,
	// pagestart + pagelen), with pagebias added to a load address giving
	// the offset in it.  No page: pagelen 0.
	page *pg = nullptr;
	uint64_t pagestart = 0, pagelen = 0, pagebias = 0;
	// The last record was read whole, its checksum right, ending on line
	// soundline: what a file that merely lacks its end record ends with.
	bool soundend = false;
	uint64_t soundline = 0;
	uint64_t soundpast = ~uint64_t(0); // the offset just past its checksum, read carefully
	// The last record was an empty data record, sound: where the input
	// ends after it, it was the end record of an old tool.
	bool emptylast = false;
	uint64_t datarecs = 0; // S1, S2 and S3 records read, for an S5 or S6 to count
	// --address-unit: the bytes each address of a record counts.
	unsigned unit = 1;
	// The first three data records, looked at for the overlap that word
	// addresses read as bytes make: none seen (0), one (its address and
	// length in the two fields), two a step of 1/wunit of a length apart
	// (3), or decided (2), when the fast path need not stop for it.
	unsigned char wstate = 0, wunit = 0;
	unsigned wprevn = 0;
	uint64_t wprev = 0;
};

// The fast path's page: the one of offset x, or none yet, where every
// record goes the careful way.
void aim(conv &c, page *pg, uint64_t x);
// A data record's bytes at their full addresses: placed, left out, or a
// fault.
bool placerecord(conv &c, const record &x);
// Whether data record x, the next at full address a, and the one before
// it overlap as word addresses read as bytes make them: warned once.
void watchwords(conv &c, const record &x, uint64_t a);
// Records while the block holds a whole one, from the ':' just passed:
// scan, careful or fault (fast.h).
fastexit fastrun(conv &c, record &x);

// An S-record file, its first S just passed: its records to its
// terminator, or the fault, or the end, as add() reads an Intel HEX file,
// and what add() then reads of the rest; r.srec set.
void srecords(conv &c, record &x);
// What follows the end record (or terminator) of a regular file, by the
// format's next(), which finds a record, and wellformed(): the first
// data record there is warned of.
void afterend(conv &c, bool (*next)(stream &), bool (*wellformed)(stream &));

} // namespace varnock::conversion
