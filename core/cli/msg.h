// Every text the two programs print, in one place (with help.h, the
// help), so that the manual pages, the README and the tests have one
// source to agree with.  Format
// strings are arrays, not pointers, so that the compiler checks each use.
#pragma once

#include <cinttypes>
#include <cstdio>

#include "../types.h"
#include "help.h"

namespace varnock {

namespace msg {

// An address as the messages and the map write it: four digits up to FFFF,
// eight above.
struct hx {
	char s[24];
	explicit hx(uint64_t a) { snprintf(s, sizeof s, a > 0xFFFF ? "%08llX" : "%04llX", (unsigned long long)a); }
};
// A range FROM-TO in one width: four digits each where both are below
// 10000, eight each where either is not, as the map writes blocks.
struct rg {
	char s[48];
	rg(uint64_t from, uint64_t last)
	{
		int w = last > 0xFFFF || from > 0xFFFF ? 8 : 4;
		snprintf(s, sizeof s, "%0*llX-%0*llX", w, (unsigned long long)from, w, (unsigned long long)last);
	}
};
// A size as --size takes it back: with M or K where that is exact.
struct sz {
	char s[24];
	explicit sz(uint64_t n)
	{
		if (n && n % (1 << 20) == 0)
			snprintf(s, sizeof s, "%lluM", (unsigned long long)(n >> 20));
		else if (n && n % 1024 == 0)
			snprintf(s, sizeof s, "%lluK", (unsigned long long)(n >> 10));
		else
			snprintf(s, sizeof s, "%llu", (unsigned long long)n);
	}
};

// Standard output: the dialogue of varnock and the two texts the first
// versions printed, kept byte for byte for the scripts that look for them.
constexpr char askin[] = "what filename to convert?";
constexpr char askout[] = "Convert to what filename?";
constexpr char sorry[] = "Sorry, I just can't find that file here.\nBye bye!\n";
constexpr char fopenfail[] = "fopen input file failed.\n";
constexpr char version[] = "%s " VARNOCK_VERSION "\n";

// --crc list: each kind of the catalogue, another name it goes by, its
// parameters, and its check value (of "123456789"; of "12345678" for the
// word check, which takes whole words).
constexpr char listcrc[] = "%s%s%s%s: crc width=%u poly=%0*X init=%0*X refin=%d refout=%d xorout=%0*X check=%0*X\n";
constexpr char listwords[] = "%s: crc of 32-bit words width=%u poly=%0*X init=%0*X refin=%d refout=%d xorout=%0*X "
			     "check=%0*X (of 12345678)\n";
constexpr char listsum[] = "%s: sum of the bytes, %u bits, check=%0*X\n";
constexpr char listzero[] = "%s: the byte that makes the sum of the bytes 00, check=%0*X\n";
constexpr char listbyparams[] = "crc:width=W,poly=P,init=I,refin=0|1,refout=0|1,xorout=X: any other CRC, W 8 to 32\n";

// Standard error, from here on.  The command line:
constexpr char usage1[] = "usage: varnock1 [OPTION]... NAME...\n"
			  "       varnock1 -o IMAGE [OPTION]... FILE...\n";
constexpr char writeerr[] = "%s: write error: %s\n";
constexpr char twice[] = "varnock1: standard input (-) named twice\n";
constexpr char terminal[] = "varnock1: standard output is a terminal; the image is binary\n";
constexpr char toomany[] = "varnock1: at most %d input files\n";
constexpr char splitout[] = "varnock1: --split writes files, not standard output\n";
// Standard input and output, as messages name them.
constexpr char stdinname[] = "<stdin>";
constexpr char stdoutname[] = "<stdout>";

// The map, on standard output (standard error under -o -): a block of an
// input, the image, a lane.
constexpr char mapblock[] = "%s: block %s %llu %s\n";
constexpr char mapstamp[] = "%s: stamp %s\n";
constexpr char mapimage[] = "%s: image %llu bytes base %s fill %02X filled %llu sum16 %04X crc32 %08X\n";
constexpr char maplane[] = "%s: lane %u of %u %llu bytes sum16 %04X crc32 %08X\n";
// How a large file was read: on threads, or handed back to one at a record.
constexpr char mapthreads[] = "%s: read on %u threads\n";
constexpr char mapback[] = "%s: read on one thread: the threads left it at %s:%llu\n";
constexpr char maponeback[] = "%s: read on one thread\n";
// An option refused: the program, the option, the value, its forms.
constexpr char optunknown[] = "%s: unknown option '%s'\n";
constexpr char optneedvalue[] = "%s: option '%s' needs a value\n";
constexpr char optnovalue[] = "%s: option '%s' takes no value\n";
constexpr char optouttwice[] = "%s: option '%s' given twice; one image is written\n";
constexpr char optbadvalue[] = "%s: invalid %s value '%s' (%s)\n";
constexpr char optambiguous[] = "%s: option '%s' is ambiguous\n";
constexpr char tryhelp[] = "Try '%s --help'.\n";
constexpr char kinds[] = "%s: the kinds: %s\n";
constexpr char optmanyvalues[] = "%s: option '%s' takes at most 64 values; '%s' is one more\n";
// Which of them the parser found, by the name it has there; told here,
// each text named in its own call, so that the compiler checks every
// format against what is passed to it.
enum class optionfault { none, unknown, needvalue, novalue, outtwice, badvalue, ambiguous, manyvalues };
using enum optionfault;
inline void refused(optionfault f, const char *prog, const char *what, const char *value, const char *forms)
{
	switch (f) {
	case none:
		break;
	case unknown:
		fprintf(stderr, optunknown, prog, what);
		break;
	case needvalue:
		fprintf(stderr, optneedvalue, prog, what);
		break;
	case novalue:
		fprintf(stderr, optnovalue, prog, what);
		break;
	case outtwice:
		fprintf(stderr, optouttwice, prog, what);
		break;
	case badvalue:
		fprintf(stderr, optbadvalue, prog, what, value, forms);
		break;
	case ambiguous:
		fprintf(stderr, optambiguous, prog, what);
		break;
	case manyvalues:
		fprintf(stderr, optmanyvalues, prog, what, value);
		break;
	}
}
constexpr char alignsize[] = "%s: --size %llu is no multiple of --align %llu\n";
constexpr char infoout[] = "varnock1: --info writes nothing; -o is not taken with it\n";
constexpr char pastspace[] = "%s: the image from %08llX of %llu bytes runs past FFFFFFFF\n";

// The names.
constexpr char noname[] = "varnock: end of input before a file name was given\n";
constexpr char toolong[] = "%s: file name too long\n";
constexpr char nul[] = "varnock: a file name cannot hold a NUL byte\n";
constexpr char prompted[] =
	"varnock: %s: the prompts are written there; varnock1 -o - writes an image to standard output\n";
constexpr char noaddress[] =
	"varnock1: note: %s is a file, and %s after its '@' is no address (hex up to FFFFFFFF, or +N, -N)\n";
constexpr char both[] = "varnock1: %s: this file exists, and so does %s; rename one to say which is meant\n";
constexpr char exists[] = "varnock1: %s: this file exists, but varnock1 reads %s\n";
constexpr char besides[] = "varnock1: %s is there, but varnock1 reads %s\n";
// The quote around a word of that command that cannot stand as it is:
// cmd.exe and PowerShell take a name back in double quotes, which no
// Windows name holds; a POSIX shell in single quotes.
#ifdef _WIN32
constexpr char quote[] = "\"";
#else
constexpr char quote[] = "'";
#endif
// The command for it, with the options given: the image's name, the options, the file.
constexpr char command[] = "varnock1: varnock1 -o %s %s%s%s converts it\n";

// The system: the program, the file and the reason.
constexpr char sys[] = "%s: %s: %s\n";
// The reason of sys for a name no Windows file can have.
constexpr char unholdable[] = "no file on Windows has such a name (< > | \" * ? and a : past the drive are not taken)";
constexpr char nofolder[] = "%s: %s: the folder %.*s does not exist\n";
constexpr char isinput[] = "%s: %s: is the input file, not overwritten\n";
constexpr char holdstext[] = "%s: %s holds %s text; not replaced by an image (remove it first to replace it)\n";
constexpr char hextext[] = "Intel HEX";
constexpr char srectext[] = "Motorola S-record";
constexpr char onefile[] = "%s: %s: is another name of an earlier lane's file, not overwritten\n";
constexpr char lanesdevice[] = "%s: %s: --split writes files, not into a device or a pipe\n";

// The input, at its place, as compilers write it: the file, the line and
// the column, then the kind.
constexpr char error[] = "%s:%" PRIu64 ":%" PRIu64 ": error: ";
constexpr char warning[] = "%s:%" PRIu64 ":%" PRIu64 ": warning: ";
// A raw binary's byte, by its offset in the file.
constexpr char rawerror[] = "%s+0x%" PRIX64 ": error: ";
constexpr char rawwarning[] = "%s+0x%" PRIX64 ": warning: ";
// A place named already, as place() writes it.
constexpr char warnat[] = "%s: warning: ";
constexpr char ended[] = "unexpected end of file\n";
constexpr char digit[] = "invalid hex digit '%c'\n";
constexpr char digitx[] = "invalid hex digit '\\x%02X'\n";
constexpr char cut[] = "record cut short by the line end\n";
constexpr char badsum[] = "checksum %02X, expected %02X\n";
constexpr char nosum[] = "no checksum\n";
constexpr char extlen[] = "bad extended address record\n";
constexpr char startlen[] = "bad start address record\n";
constexpr char enddata[] = "end record with data\n";
constexpr char trailing[] = "hex digits after the checksum\n";
constexpr char emptydigits[] = "record of length 00 followed by hex digits; is its length right?\n";
constexpr char marker[] = "merge conflict marker\n";
constexpr char rtype[] = "unsupported record type %02X\n";
// S-records: a type by its character, printable or by its code; a count
// that its record's digits, or its type, belie; a count record's count.
constexpr char srtype[] = "unsupported record type S%c\n";
constexpr char srtypex[] = "unsupported record type S\\x%02X\n";
constexpr char srcount[] = "count %02llX calls for %llu digits after it; the record has %llu\n";
constexpr char srcountfit[] = "count %02llX does not fit an S%u record (%02X%s)\n";
constexpr char srrecords[] = "data record count %0*llX, expected %0*llX\n";
constexpr char srecinhex[] = "S-record in an Intel HEX file\n";
constexpr char hexinsrec[] = "Intel HEX record in an S-record file\n";
// Types 0A to 0D are the blocks of a micro:bit Universal Hex.
constexpr char universal[] = "record type %02X of a micro:bit Universal Hex, which holds an image for each "
			     "board; this is no Intel HEX file of one image\n";
constexpr char abovebase[] = "address %s is above FFFF; --base %s starts the image there\n";
constexpr char abovecrop[] = "address %s is above FFFF; --base 0 takes 32-bit addresses, --crop leaves it out, "
			     "--size widens the image\n";
constexpr char oversize[] = "address %s lies past the image size %s; --crop leaves it out\n";
constexpr char oversizebase[] = "address %s lies past the image size %s; --base %s starts the image there, "
				"--crop leaves it out\n";
constexpr char under[] = "address %s is below the base %s\n";
constexpr char movedbelow[] = "the move takes this record below address 0\n";
constexpr char wrap[] = "address %s is above FFFFFFFF\n";
constexpr char wordaddr[] = "the records overlap as word addresses make them, each starting 1/%u of its length "
			    "after the one before; --address-unit %u places them as words\n";
constexpr char overlap[] = "address %s given before with other data; the later byte is kept\n";
constexpr char conflict[] = "address %s holds other data from %s\n";
// The earlier place of a conflict, with how far its data runs from there;
// then that place again, as the note an editor takes.
constexpr char conflictone[] = "%s (%s, 1 byte)";
constexpr char conflictrun[] = "%s (%s-%s, %llu bytes)";
constexpr char earlier[] = "%s: note: the earlier data\n";
constexpr char more[] = "%s: warning: %" PRIu64 " more warnings\n";
// A count of data bytes and its noun: "1 data byte", "14 data bytes".
constexpr const char *bytes(uint64_t n)
{
	return n == 1 ? "data byte" : "data bytes";
}
constexpr char high[] = "%" PRIu64 " %s above FFFF left out, the first at %s\n";
constexpr char past[] = "%" PRIu64 " %s at %s and above left out, the first at %s\n";
// The same where raw bytes were not read on past the window's end.
constexpr char highunread[] = "data above FFFF left out, the first at %s; the rest of the input is not read\n";
constexpr char pastunread[] = "data at %s and above left out, the first at %s; the rest of the input is not read\n";
constexpr char high32unread[] = "data above FFFFFFFF left out, the first at %s; the rest of the input is not read\n";
constexpr char high32[] = "%" PRIu64 " %s above FFFFFFFF left out, the first at %s\n";
constexpr char low[] = "%" PRIu64 " %s below the base %s left out, the first at %s\n";
// The whole input, with no place in it.
constexpr char whole[] = "%s: error: ";
// A file that is neither Intel HEX nor S-records, told as what it looks like.
constexpr char notintelhex[] = "not Intel HEX or S-records: it looks like %s\n";
constexpr char lookself[] = "an ELF file";
constexpr char lookshtml[] = "an HTML page";
constexpr char looksbinary[] = "binary data";
constexpr char looksempty[] = "no record in the file\n";
// A raw piece with no byte, as a HEX file with no record.
constexpr char rawempty[] = "empty file\n";
// Binary data named as a HEX file moved: its raw bytes were meant.
constexpr char lowpipe[] = "%s: %s@%s: a pipe is not read twice, to find its lowest address first; "
			   "@+N moves it by N\n";
constexpr char rawmoved[] =
	"not Intel HEX or S-records: it looks like binary data; %s@%llX places its bytes from %llX on\n";
// Raw bytes that are a HEX or S-record file, named as its records moved.
constexpr char rawhex[] = "Intel HEX text, not raw bytes; %s@+%llX takes it as records moved by %llX\n";
constexpr char rawsrec[] = "Motorola S-record text, not raw bytes; %s@+%llX takes it as records moved by %llX\n";
constexpr char allout[] = "all %" PRIu64 " data bytes lie outside the image\n";
constexpr char alloutone[] = "the one data byte lies outside the image\n";
constexpr char allexcl[] = "all %" PRIu64 " data bytes in the image lie in the excluded ranges\n";
constexpr char allexclone[] = "the one data byte in the image lies in an excluded range\n";
constexpr char giant[] = "the image from %s would run to %s (%s): data at %s and at %s; --size sets its length\n";
constexpr char giantstart[] = "the image from %s would run to %s (%s): its data start at %s; "
			      "--base %s starts it there, --size sets its length\n";
constexpr char giantdense[] = "the image from %s would run to %s (%s): data at %s; --size sets its length\n";
// Data far from the main block: the ways to flash the block alone.
constexpr char giantfar[] = "the image from %s would run to %s (%s): data at %s and at %s; %s keeps the main "
			    "block alone, %s leaves the far data out, --size sets its length\n";
constexpr char waybase[] = "--base %s ";
constexpr char waysize[] = "--size %s --crop";
constexpr char waycrop[] = "--crop";
constexpr char wayexcl[] = "%s--exclude %s";
constexpr char joined[] = "%s%s";
constexpr char noend[] = "no end record; the input ends here\n";
constexpr char excluded[] = "%" PRIu64 " %s in the excluded range %s left out, the first at %s\n";
constexpr char after[] = "data records after the end record on line %" PRIu64 " are not converted\n";

// The stamps, each named by its option as typed.
constexpr char stampbefore[] = "%s: %s: END-%llu lies before the image, which is %llu bytes\n";
constexpr char slotout[] = "%s: %s: the slot %s is not all in the image %s\n";
constexpr char rangeout[] = "%s: %s: the range %s is not all in the image %s\n";
constexpr char rangeslot[] = "%s: %s: the range %s holds the slot %s\n";
constexpr char slotoverlap[] = "%s: %s: the slot %s overlaps the slot %s of %s\n";
constexpr char words[] = "%s: %s: the range is %llu bytes, no whole number of 32-bit words\n";
constexpr char wordslot[] = "%s: %s: the slot %s lies inside the range %s off a 32-bit word's edge; "
			    "the CRC unit reads whole words\n";
constexpr char stale[] = "%s: %s: the slot %s lies in the range %s of %s, which is computed first; "
			 "give %s before %s\n";
constexpr char staleboth[] = "%s: %s: the slot %s lies in the range %s of %s, which is computed first, "
			     "and each range holds the other's slot; =FROM-TO keeps one out\n";
constexpr char widelen[] = "%s: %s: the length %llu does not fit in 4 bytes\n";
constexpr char midexcluded[] = "%s: %s: the excluded range %s lies inside the image; =FROM-TO names the range\n";
constexpr char endpast[] = "%s: %s: the slot at %s after the image's last byte does not fit in --size %s\n";
constexpr char endpast32[] = "%s: %s: the slot at %s after the image's last byte runs past FFFFFFFF\n";
constexpr char alignpast[] = "%s: the image padded to a multiple of %llu runs past FFFFFFFF\n";
// A text that cannot hold what it is to hold, told before anything is
// written: the program, the output, and the figures.
constexpr char above16[] = "%s: %s: address %s is above FFFF, which --address-records none cannot write; 04 writes "
			   "32-bit addresses\n";
constexpr char above20[] = "%s: %s: address %s is above FFFFF, which --address-records 02 cannot write; 04 writes "
			   "32-bit addresses\n";
constexpr char srecaddr[] = "%s: %s: address %s is above %s, which S%u records cannot hold; --srec-type %u holds it\n";
constexpr char srecstart[] = "%s: %s: the start address %s is above %s, which S%u cannot hold; --srec-type %u holds "
			     "it\n";
constexpr char srecreclen[] = "%s: %s: --record-length %u is more than S%u records hold (%u data bytes)\n";
constexpr char wordlanes[] = "%s: %s: a lane of --split %u holds bytes, not the %u-byte words of --word; --word 1 "
			     "writes a lane's bytes\n";
constexpr char nofamily[] = "%s: %s: a UF2 file needs --family, the board's family ID (a name as rp2040, or hex)\n";
// A stamp over a gap that the text leaves out: the stamp as typed, the gap, the output.
constexpr char stampgap[] = "%s: %s: its range holds the gap %s, which %s leaves out; --fill writes every gap, as "
			    "the check counts it\n";
// After "PLACE: error: ", at the input's byte under the slot.
constexpr char overdata[] = "the slot of %s holds data at %s; %s:over takes it for a placeholder\n";
constexpr char overdataend[] = "the slot of %s holds data at %s; --size or --align makes room after the data, "
			       "%s:over takes it for a placeholder the linker reserved\n";

// --info, on standard output, after the blocks as the map writes them.
constexpr char infodata[] = "%s: data %llu %s\n";
constexpr char infonostart[] = "%s: start record not looked for: a pipe is not read twice\n";
constexpr char infostart3[] = "%s: start 03 %04X:%04X\n";
constexpr char infostart5[] = "%s: start 05 %08X\n";
// An S-record file's terminator, S7, S8 or S9, its address in as many
// digits as the record has; and its header, the first S0's text.
constexpr char infostarts[] = "%s: start S%u %0*X\n";
constexpr char infoheader[] = "%s: header \"%s\"\n";
constexpr char infotwice[] = "%s: other data for bytes given before in %llu %s, the first at %s\n";
constexpr char infoas[] = "%s: converts as it is\n";
constexpr char infobase[] = "%s: --base %s converts %s, %s\n";
constexpr char infosize[] = "%s: --base %s --size %llu converts %s\n";
// Data far apart: the main block alone, in a flash of its own size, or up
// to its last byte, the far data left out.
constexpr char infomain[] = "%s: --base %s --size %s --crop converts %s as its main block's flash, %s\n";
constexpr char infonear[] = "%s: --base %s%s converts %s without the far data, %s\n";
constexpr char infocrop[] = " --crop";
constexpr char infoexcl[] = " --exclude %s";
// All data high in the 16-bit space: from its start.
constexpr char infofrom[] = "%s: --base %s converts %s without the fill before %s, %s\n";

// Each fault's text, in the order of enum class fault, which a test holds
// against it: where the fault is told (at its place in the input, of the
// image as a whole, or as the system's reason), and its text, with a
// second form where the detail calls for one.
enum class where { nothing, input, image, system };
struct faulttext {
	fault f;
	where told;
	const char *text, *other;
};
constexpr faulttext faulttexts[] = {
	{fault::none, where::nothing, nullptr, nullptr},
	{fault::endofinput, where::input, ended, nullptr},
	{fault::baddigit, where::input, digit, digitx}, // printable, or by its code
	{fault::linebreak, where::input, cut, nullptr},
	{fault::checksum, where::input, badsum, nullptr},
	{fault::nochecksum, where::input, nosum, nullptr},
	{fault::extlength, where::input, extlen, nullptr},
	{fault::startlength, where::input, startlen, nullptr},
	{fault::enddata, where::input, enddata, nullptr},
	{fault::trailing, where::input, trailing, nullptr},
	{fault::emptydigits, where::input, emptydigits, nullptr},
	{fault::marker, where::input, marker, nullptr},
	{fault::rectype, where::input, rtype, universal},    // another, or a Universal Hex block
	{fault::srtype, where::input, srtype, srtypex},      // printable, or by its code
	{fault::srcount, where::input, srcount, srcountfit}, // against the digits, or the type
	{fault::srrecords, where::input, srrecords, nullptr},
	{fault::srecinhex, where::input, srecinhex, nullptr},
	{fault::hexinsrec, where::input, hexinsrec, nullptr},
	{fault::above16, where::input, abovebase, abovecrop},    // no data before it, or some
	{fault::pastsize, where::input, oversize, oversizebase}, // data before it, or none and no --base
	{fault::belowbase, where::input, under, nullptr},
	{fault::past32, where::input, wrap, nullptr},
	{fault::movedbelow, where::input, movedbelow, nullptr},
	{fault::rawtext, where::input, rawhex, rawsrec}, // Intel HEX, or S-records
	{fault::readerror, where::system, nullptr, nullptr},
	{fault::conflict, where::input, conflict, nullptr},
	{fault::alloutside, where::image, allout, alloutone},    // several, or one
	{fault::allexcluded, where::image, allexcl, allexclone}, // several, or one
	{fault::giantimage, where::image, giant, giantstart},    // a hole between blocks, or from the base
	{fault::nomemory, where::system, nullptr, nullptr},
};
static_assert(sizeof faulttexts / sizeof faulttexts[0] == size_t(fault::count_), "a text for every fault");

} // namespace msg

} // namespace varnock
