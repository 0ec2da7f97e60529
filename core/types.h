// The types that every room of core/ shares: the exit status, the fault
// and its place, the warnings, and what the command line asks of a
// conversion.  It includes nothing of ours, and every room may include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnock {

// Exit status of both programs.
constexpr int xok = 0;
constexpr int xfail = 1;

// Why a conversion stopped.  The order is the order of the message table
// (cli/msg.h), which a test holds against this list.
enum class fault {
	none,        // converted up to an end record
	endofinput,  // the input ended before one
	baddigit,    // a character that is no hex digit (detail: character)
	linebreak,   // a line end (character) where a digit of the record must stand
	checksum,    // a checksum that is not the one the record calls for (sum)
	nochecksum,  // no two hex digits where the checksum must stand (sum.want)
	extlength,   // an extended address record whose length is not 02
	startlength, // a start address record of length 00
	enddata,     // an end record (type 01) that holds data
	trailing,    // a hex digit after a record's checksum
	emptydigits, // a record of length 00 with hex digits after its checksum
	marker,      // a line that is a merge conflict marker
	rectype,     // a record type we do not know (rectype)
	srtype,      // an S-record type we do not know: S4, or an S and no digit (character)
	srcount,     // an S-record whose count does not fit its type or its digits (counts)
	srrecords,   // an S5 or S6 record whose count is not that of the data records before it (counts)
	srecinhex,   // an S-record in an Intel HEX file
	hexinsrec,   // an Intel HEX record in an S-record file
	above16,     // a data record whose full address (addr) is above FFFF
	pastsize,    // a data byte at the window's end or above (addr)
	belowbase,   // a data byte below the base (addr)
	past32,      // a data byte past FFFFFFFF (addr)
	movedbelow,  // a record of a file moved down that falls below address 0
	rawtext,     // raw bytes (at addr) that are records as text (character: ':' or 'S')
	readerror,   // reading the input failed (err)
	conflict,    // a data byte (addr) that an earlier input (earlier) gave another value
	// Of the image as a whole, with no place in an input:
	alloutside,  // crop left no data byte of the dropped ones
	allexcluded, // --exclude took every data byte the image held (dropped: how many)
	giantimage,  // the image would run past what is sane without --size (giant)
	nomemory,    // no memory for the image
	count_       // the number of faults, for the table's check
};

enum class warnkind {
	checksum,   // the checksum given, and the one wanted
	nochecksum, // no checksum, and the one wanted
	overlap,    // a record changed bytes written before; addr is the first
	wordaddr,   // the records overlap as word addresses make them; addr is the --address-unit that fits
};

// A place in an input: 1 + the line feeds read before it, and the 1-based
// byte on that line.  Line 0: no place; in the result of a raw binary
// (raw.h), a fault's or a warning's place is line 0 and the byte's offset
// in the file in col.
struct position {
	uint64_t line = 0, col = 0;
};

// A checksum as the record gives it (-1: none) and as its bytes call for.
struct checksums {
	int given = 0, want = 0;
};

// What converted all the same, at its place.
struct warning {
	warnkind kind;
	position at;
	checksums sum; // checksum, nochecksum
	uint64_t addr; // overlap
};
constexpr int maxwarn = 10;

// Data left out under crop, in one of three places.
struct leftout {
	uint64_t n = 0;      // bytes
	uint64_t addr = 0;   // full address of the first
	position at;         // place of its record
	bool unread = false; // raw bytes: the input was not read on to its end, so n is not all
};

// The image that the giant guard refuses: its span from the base, and the
// blocks of data either side of its largest hole, [before0, before1] and
// [after0, after1], as full addresses; where the hole runs from the base,
// only the block after it; where there is no hole at all, the one block
// in after.
enum class giantgap { between, frombase, none };
// The data of an image in groups, where holes of farhole or more part
// them: the group with the most data bytes (the lowest of equal ones) is
// the main block, the flash; the data below and above it lie far from it
// (option bytes, a UICR, a chip's configuration rows).  Full addresses.
constexpr uint64_t farhole = uint64_t(16) << 20;
struct datagroups {
	uint64_t main0 = 0, main1 = 0;
	bool below = false, above = false;
	uint64_t below0 = 0, below1 = 0, above0 = 0, above1 = 0;
};
struct giantguard {
	uint64_t span = 0;
	datagroups groups;
	giantgap gap = giantgap::between;
	uint64_t before0 = 0, before1 = 0, after0 = 0, after1 = 0;
};

// An S-record's count against what it counts.  srcount: the count byte,
// the record's type (1 for S1), whether the count can be one of that type
// at all; where it can, the hex digits that stand after it, and where it
// cannot, the count of that type (the least for S0 to S3, which hold
// data).  srrecords: the type (5 or 6), the count the record gives, and
// the data records (S1, S2, S3) before it.
struct srcounts {
	unsigned type = 0;
	uint64_t count = 0;
	bool fits = true;
	uint64_t digits = 0;
	unsigned least = 0;
	uint64_t records = 0;
};

// The start address an input gave: an Intel HEX 03 (CS:IP, cs << 16 | ip
// in addr) or 05 (linear) record, or an S-record terminator (S7, S8, S9,
// kept as a linear one), for a writer that carries it on.  type 0: none.
struct startrec {
	unsigned char type = 0;
	uint32_t addr = 0;
};

// The most ranges --exclude takes.
constexpr size_t maxexclude = 64;

struct result {
	fault f = fault::none;
	position at; // of the character at fault
	// The fault's detail: each field is read only for the faults named.
	int character = 0;       // baddigit, linebreak, srtype
	unsigned rectype = 0;    // rectype
	srcounts counts;         // srcount, srrecords
	checksums sum;           // checksum, nochecksum
	uint64_t addr = 0;       // above16, pastsize, belowbase, past32, conflict: the byte's full address
	bool dataplaced = false; // above16, pastsize: data was placed before it, so the hint is not --base
	uint64_t lowest = 0;     // above16, pastsize with no data before: the lowest data address, for the --base hint
	size_t earlier = 0;      // conflict: the index of the input that gave the byte before
	int err = 0;             // readerror: errno
	uint64_t dropped = 0;    // alloutside: the data bytes the inputs left out
	giantguard giant;        // giantimage
	// Warnings: their count in all, and the first ones.
	uint64_t nwarn = 0;
	warning w[maxwarn];
	// Of them, the records that gave bytes given before other values, and
	// the first such byte: counted whatever came before them.
	uint64_t overlaps = 0;
	uint64_t overlapat = 0;
	// A data record after the end record, in a regular file: where the
	// first stands (line 0: none), and the end record's line.
	position after;
	uint64_t endline = 0;
	int aftererr = 0; // errno of a read that failed past the end record, or 0
	// No end record, the input ending after a whole record and its line
	// end: where it ended (line 0: there was one).
	position noend;
	// Data left out under crop: bytes above FFFF, at the window's end
	// and above, and below its base.
	leftout high, past, low;
	// Data left out by --exclude, counted as crop counts it, under the
	// first range that holds each byte, in the order of the ranges.
	leftout excl[maxexclude];
	startrec start;    // the input's first start record
	bool srec = false; // the input was read as S-records
	// For the map: the threads that read it (0: one), and whether they
	// handed it back, at the file offset of the first record one of them
	// could not take (-1: no one record to blame).
	unsigned threads = 0;
	bool handedback = false;
	int64_t backat = -1;
};

// An image that spans more than this, with --base and no --size, is taken
// for a mistake (a RAM section, a vector far above the flash).
constexpr uint64_t giantlimit = uint64_t(64) << 20;

// What the command line asks of a conversion, in three parts, each for
// the room that needs it: the window (the image's addresses and its fill),
// what is written of the image, and one flag for the reader.
struct span {
	uint64_t from, to; // addresses, to included
};
struct window {
	bool crop = false;      // data that does not fit is left out, not refused
	uint64_t size = 0;      // the image is exactly this long; 0: as the data make it
	bool hasbase = false;   // 32-bit addresses, from base on
	uint64_t base = 0;      // the address of the image's first byte
	unsigned char fill = 0; // the byte of every gap
	// Added to every record's full address before the window applies, as a
	// HEX file linked at 0 and flashed higher is moved (FILE@+N, FILE@-N).
	int64_t moveby = 0;
	// Ranges whose data is left out (--exclude), with a warning for each.
	const span *exclude = nullptr;
	size_t nexclude = 0;
	// Threads that may decode one large regular file (-j): 0 as many as
	// the processors, up to a cap; 1 one, never more.
	unsigned jobs = 0;
	// The output leaves the gaps out (a format that carries addresses,
	// without --fill): an image of any span is meant, and no guard holds it.
	bool sparse = false;
	// Every Intel HEX record's full address counts words of this many
	// bytes (--address-unit 1, 2, 4 or 8): its bytes go from the address
	// times this on.  S-records and raw bytes count bytes whatever it is.
	unsigned addrunit = 1;
};
// The format of the file written: the image's bytes, or a text of records
// that carries their addresses.
enum class outformat { binary, ihex, srec, readmemh, coe, mif, carray, uf2 };
// The extended address records of Intel HEX (--address-records): 04
// (linear, 32-bit), 02 (segment, 20-bit) or none (16-bit).
enum class addrrecords { linear, segment, none };
// Where the start address written comes from (--start): the first input
// that gives one, the option's own, or nowhere.
enum class startuse { inputs, given, none };
struct output {
	outformat format = outformat::binary; // -O, or the output's suffix
	unsigned swap = 0;                    // the bytes of each word of 2 or 4 reversed (0: none)
	unsigned split = 0;                   // 2 or 4 lanes in place of one image (0: one)
	bool map = false;                     // a table of what went in, after success
	uint64_t align = 0;                   // the image's length padded to a multiple of this (0: as it is)
	uint64_t length = 0;                  // the length written, padded and stamped (finish() sets it)

	// Of a text: what chooses it, and what shapes its records.
	bool formatgiven = false; // -O given: it wins over the output's suffix
	bool gapsfilled = false;  // --fill given: a format that carries addresses writes the gaps too
	unsigned reclen = 16;     // --record-length: data bytes a record, 1 to 255
	bool crlf = false;        // CR LF line ends, not LF
	unsigned srectype = 0;    // --srec-type: S1, S2 or S3 data records; 0: as the highest address needs
	addrrecords addrs = addrrecords::linear;
	startuse startfrom = startuse::inputs;
	startrec start; // --start ADDR; once the inputs are in, the start address written

	// Of a memory dump: the image as words of this many bytes (--word N,
	// 1, 2, 4 or 8), the first byte the lowest of its word unless wordbe.
	unsigned word = 1;
	bool wordbe = false;
	// Of UF2: the family ID its blocks carry (--family), given or not.
	bool hasfamily = false;
	uint32_t family = 0;
};
struct opts {
	bool nosum = false;              // bad or missing checksums are warnings
	const char *sizetyped = nullptr; // --size as the user wrote it, for the messages
	bool info = false;               // what each file holds is told, and nothing written
	window win;
	output out;
};

} // namespace varnock
