#include "cli/msg.h"
#include "convert/convert.h"
#include "flat.h"
#include "format/fast.h"
#include "image/place.h"
#include "image/view.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

using namespace varnock;

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each fault has its entry in the message table, at its own place, and
// each entry that is told at a place in the input has a text.
TEST(messages, faulttable)
{
	constexpr size_t n = sizeof msg::faulttexts / sizeof msg::faulttexts[0];
	ASSERT_EQ(n, size_t(fault::count_));
	for (size_t i = 0; i < n; i++) {
		SCOPED_TRACE(i);
		const msg::faulttext &t = msg::faulttexts[i];
		EXPECT_EQ(size_t(t.f), i);
		EXPECT_EQ(t.text != nullptr, t.told == msg::where::input || t.told == msg::where::image);
	}
}

TEST(aton, digitvalues)
{
	struct {
		int ch, n;
	} cases[] = {
		{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {':', 3}, // strictly below 0x3A takes the digit rule
		{'a', 42},                                          // no folding in aton itself
		{' ', -16}, {0xFF, 200}, {EOF, 200},                // a stream's end indication arrives as code 0xFF
		{0x130, 0},                                         // only the low 8 bits count
	};
	for (auto c : cases)
		EXPECT_EQ(aton(c.ch), c.n) << "ch " << c.ch;
}

namespace {

struct outcome {
	result r;
	std::string image;
};

// One image for every conversion, as a program has: what a conversion
// before left in it must not show in the next.
image img;

// A file of the test's own for the input: tmpfile() gives every process
// the same names on some systems, and the tests run side by side.
struct scratch {
	fs::path dir;
	scratch()
	{
		std::random_device rd;
		do
			dir = fs::temp_directory_path() / ("varnock-core-" + std::to_string(rd()));
		while (!fs::create_directory(dir));
	}
	~scratch() { fs::remove_all(dir); }
} scratch;

outcome conv(const std::string &hex, const opts &o = opts())
{
	fs::path in = scratch.dir / "in.hex";
	{
		std::ofstream f(in, std::ios::binary);
		f << hex;
	}
	FILE *infile = fopen(in.string().c_str(), "rb");
	EXPECT_NE(infile, nullptr);
	outcome out{convert(infile, img, o.win, o.nosum), ""};
	fclose(infile);
	if (out.r.f == fault::none)
		out.image = flat(img, o.win.fill);
	return out;
}

std::string zeros(size_t n)
{
	return std::string(n, '\0');
}

// A record from its digits up to the checksum, with the right checksum and
// a line feed.
std::string withsum(const std::string &digits)
{
	unsigned sum = 0;
	for (size_t i = 1; i + 1 < digits.size(); i += 2)
		sum += unsigned(std::stoul(digits.substr(i, 2), nullptr, 16));
	char ck[8];
	snprintf(ck, sizeof ck, "%02X\n", -sum & 0xFF);
	return digits + ck;
}

const std::string end = ":00000001FF\n";

// n records of 16 bytes from address 0 up, and the image they make; off
// is added to every checksum.
std::string records(int n, std::string *image, bool down = false, int off = 0)
{
	std::string body;
	image->clear();
	for (int k = 0; k < n; k++) {
		int i = down ? n - 1 - k : k;
		int sum = 0x10 + (i * 16 >> 8) + (i * 16 & 0xFF) + 0x69 + (i & 0xFF);
		char r[64];
		snprintf(r, sizeof r, ":10%04X00000102030405060708090A0B0C0D0E%02X%02X\n", i * 16, i & 0xFF,
			(-sum + off) & 0xFF);
		body += r;
	}
	for (int i = 0; i < n; i++)
		*image += std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 15) +
			  char(i & 0xFF);
	return body;
}

// The warnings of r are these, in order.
void warnings(const result &r, const std::vector<warning> &w)
{
	ASSERT_EQ(r.nwarn, w.size());
	for (size_t i = 0; i < w.size(); i++) {
		EXPECT_EQ(r.w[i].kind, w[i].kind);
		EXPECT_EQ(r.w[i].at.line, w[i].at.line);
		EXPECT_EQ(r.w[i].at.col, w[i].at.col);
		EXPECT_EQ(r.w[i].sum.given, w[i].sum.given);
		EXPECT_EQ(r.w[i].sum.want, w[i].sum.want);
		EXPECT_EQ(r.w[i].addr, w[i].addr);
	}
}

opts ignoring()
{
	opts o;
	o.nosum = true;
	return o;
}

opts cropping(uint64_t size = 0)
{
	opts o;
	o.win.crop = true;
	o.win.size = size;
	return o;
}

opts sized(uint64_t size)
{
	opts o;
	o.win.size = size;
	return o;
}

opts based(uint64_t base, bool crop = false, uint64_t size = 0)
{
	opts o;
	o.win.hasbase = true;
	o.win.base = base;
	o.win.crop = crop;
	o.win.size = size;
	return o;
}

// A 16-byte record at a, its bytes from v up.
std::string rec16(unsigned a, int v)
{
	char s[64];
	int n = snprintf(s, sizeof s, ":10%04X00", a & 0xFFFF);
	for (int k = 0; k < 16; k++)
		n += snprintf(s + n, sizeof s - n, "%02X", (v + k) & 0xFF);
	return withsum(s);
}

std::string run16(int v)
{
	std::string s;
	for (int k = 0; k < 16; k++)
		s += char(v + k);
	return s;
}

opts filling(unsigned char fill, uint64_t size = 0)
{
	opts o;
	o.win.fill = fill;
	o.win.size = size;
	return o;
}

} // namespace

TEST(convert, images)
{
	std::string r16 = ":100000000102030405060708090A0B0C0D0E0F1068\n";
	std::string r16at8 = ":10000800A1A2A3A4A5A6A7A8A9AAABACADAEAFB060\n";
	std::string b16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
	std::string a16 = "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0";
	std::string two = "\x02\x00\x30"s + zeros(13) + "\xA5";
	std::string ff255 = withsum(":FFFFFF00" + std::string(510, 'E'));
	struct {
		const char *name;
		std::string hex, image;
		opts o = opts();
	} cases[] = {
		{"lf", ":03000000020030CB\n:01001000A54A\n" + end, two},
		{"crlf", ":03000000020030CB\r\n:01001000A54A\r\n:00000001FF\r\n", two},
		{"gap", ":020004001234B4\n" + end, zeros(4) + "\x12\x34"},
		{"gap filled", ":020004001234B4\n:0100000042BD\n" + end, "\x42\xFF\xFF\xFF\x12\x34"s, filling(0xFF)},
		{"only end", end, ""},
		{"text around",
			"junk; no colon\n"
			"x:0100000042BD trailing\n:00000001FF:0100010099XX",
			"\x42"},
		{"end without rest", ":01000000AB54\n:00000001", "\xAB"},
		// An empty data record goes on; at the end of the file it is the
		// end record of an old tool, and one that is not sound is that
		// end wherever it stands.
		{"empty data records", ":0100000042BD\n:0000000000\n:0100010043BB\n" + end, "\x42\x43"},
		{"empty records between sections",
			":0400000001020304F2\n:00001000F0\n:04002000AABBCCDDCE\n:00000001FF\n",
			"\x01\x02\x03\x04"s + zeros(28) + "\xAA\xBB\xCC\xDD"},
		{"old end record", ":0100000042BD\n:0000000000\r\n\x1A", "\x42"},
		{"old end record without its checksum", ":0100000042BD\n:00000000\n:0100010043BB\n", "\x42"},
		{"old end record with a wrong checksum", ":0100000042BD\n:0000000001\n:0100010043BB\n", "\x42"},
		{"old end record cut short", ":0100000042BD\n:00000000", "\x42"},
		// Lines of = or < that are no marker, as listings have them.
		{"separators that are no marker",
			"========\n<<<<<<<<\n <<<<<<< x\n>>>>>>>x\n=======x\n" + withsum(":0100000042") + end, "\x42"},
		{"a line of = and a word is no marker", "======= x\n" + withsum(":0100000042") + end, "\x42"},
		{"end record with an address", ":0100000042BD\n:00E000011F\n:0100010043BB\n", "\x42"},
		{"lower case", ":02000000abCd86\n" + end, "\xAB\xCD"},
		{"at 8000", withsum(":01800000EE") + end, zeros(0x8000) + "\xEE"},
		{"at FFFF", withsum(":01FFFF0077") + end, zeros(0xFFFF) + "\x77"},
		// A wrong checksum leaves the record to the careful reader.
		{"at FFFF, careful", ":01FFFF007700\n" + end, zeros(0xFFFF) + "\x77", ignoring()},
		{"at FFF0", withsum(":10FFF0000102030405060708090A0B0C0D0E0F10") + end, zeros(0xFFF0) + b16},
		{"longest", ff255 + end, zeros(0xFFFF) + std::string(255, '\xEE')},
		// Keil's order: the reset vector last, the rest going down.
		{"backwards", r16at8 + withsum(":0400000001020304") + end, "\x01\x02\x03\x04"s + zeros(4) + a16},
		{"reset vector last", ":01001000A54A\n:03000000020030CB\n" + end, two},
		{"same bytes again", r16 + r16 + withsum(":0400040005060708") + end, b16},
		{"over a gap", withsum(":01000000AA") + withsum(":01000200CC") + withsum(":03000000AA00CC") + end,
			"\xAA\x00\xCC"s},
		{"patch wins", r16 + withsum(":02000400AABB") + end, "\x01\x02\x03\x04\xAA\xBB"s + b16.substr(6)},
		{"linear 0000", ":020000040000FA\n:0100000042BD\n" + end, "\x42"},
		{"segment 0000", ":020000020000FC\n:0100000042BD\n" + end, "\x42"},
		{"segment 0100", ":020000020100FB\n" + withsum(":0100200042") + end, zeros(0x1020) + "\x42"},
		{"segment past FFFF",
			withsum(":020000020FF0") + withsum(":1000F0000102030405060708090A0B0C0D0E0F10") + end,
			zeros(0xFFF0) + b16},
		{"extended alone", withsum(":0100000042") + withsum(":020000040001") + end, "\x42"},
		// Their high words are no base for the data after them.
		{"start addresses",
			withsum(":0400000312340100") + withsum(":0400000500011000") + ":0100000042BD\n" + end, "\x42"},
		{"bad checksum ignored", ":0100000042FF\n:0100010043\n" + end, "\x42\x43", ignoring()},
		{"down to 0000 and back",
			withsum(":0100000011") + withsum(":020000040001") + withsum(":0100000022") +
				withsum(":020000040000") + withsum(":0100010033") + end,
			"\x11\x33", cropping()},
		{"crop at size", withsum(":020FFF00AABB") + withsum(":0110000011") + end, zeros(0xFFF) + "\xAA",
			cropping(0x1000)},
		// A record that ends at the start of the page the fast path is on,
		// or just below it, is placed the careful way.
		{"just below the page in hand", rec16(0xFFF8, 0x40) + rec16(0xFFF0, 0x40) + end,
			zeros(0xFFF0) + run16(0x40) + run16(0x48).substr(0, 8)},
		{"down from a page above",
			withsum(":020000040001") + rec16(0, 0x60) + withsum(":020000040000") + rec16(0xFFF0, 0x40) +
				end,
			zeros(0xFFF0) + run16(0x40) + run16(0x60), sized(0x20000)},
		{"into the base from below", rec16(0x1000, 0x20) + rec16(0x0FF0, 0x40) + end, run16(0x20),
			based(0x1000, true)},
		{"a run up through the base",
			withsum(":0110000011") + rec16(0x0FE0, 0) + rec16(0x0FF0, 0x10) + rec16(0x1000, 0x20) +
				rec16(0x1010, 0x30) + rec16(0x1020, 0x40) + rec16(0x1030, 0x50) + end,
			run16(0x20) + run16(0x30) + run16(0x40) + run16(0x50), based(0x1000, true)},
		// A batch the kernel hands over, on a page already in hand, with a
		// gap after its first record.
		{"a gap after a batch's first record",
			withsum(":0100000011") + rec16(0x10, 0x10) + rec16(0x30, 0x30) + rec16(0x40, 0x40) + end,
			"\x11"s + zeros(15) + run16(0x10) + zeros(16) + run16(0x30) + run16(0x40)},
		{"a gap before a batch's last record",
			withsum(":0100000011") + rec16(0x10, 0x10) + rec16(0x20, 0x20) + rec16(0x40, 0x40) + end,
			"\x11"s + zeros(15) + run16(0x10) + run16(0x20) + zeros(16) + run16(0x40)},
		// The middle page is never made: its bytes are each conversion's
		// own fill, whatever the one before filled with.
		{"a page never made, fill 00", rec16(0, 0x10) + withsum(":020000040002") + rec16(0, 0x20) + end,
			run16(0x10) + zeros(0x20000 - 16) + run16(0x20), filling(0x00, 0x30000)},
		{"a page never made, fill FF", rec16(0, 0x10) + withsum(":020000040002") + rec16(0, 0x20) + end,
			run16(0x10) + std::string(0x20000 - 16, '\xFF') + run16(0x20), filling(0xFF, 0x30000)},
		{"a page never made, fill 00 again", rec16(0, 0x10) + withsum(":020000040002") + rec16(0, 0x20) + end,
			run16(0x10) + zeros(0x20000 - 16) + run16(0x20), filling(0x00, 0x30000)},
		// Marked once the run after it begins, then given again with its
		// second word changed.
		{"sixteen bytes again, bytes 8-15 changed",
			rec16(0, 0x10) + rec16(0x20, 0x20) + withsum(":100000001011121314151617A8A9AAABACADAEAF") + end,
			run16(0x10).substr(0, 8) + "\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF" + zeros(16) + run16(0x20)},
	};
	// Under each kernel built and supported here, as each hands over its
	// own batches of records.
	for (size_t k = 0; k < nkernels; k++) {
		if (!kernels[k]->supported())
			continue;
		use(*kernels[k]);
		for (auto &c : cases) {
			outcome o = conv(c.hex, c.o);
			EXPECT_EQ(o.r.f, fault::none) << c.name;
			EXPECT_TRUE(o.image == c.image) << c.name << ": " << o.image.size() << " bytes";
		}
	}
	use(best());
}

TEST(convert, faults)
{
	struct {
		const char *name;
		std::string hex;
		fault f;
		uint64_t line, col;
		int c = 0;
		uint64_t addr = 0;
		opts o = opts();
	} cases[] = {
		{"empty", "", fault::endofinput, 1, 1},
		{"cut in length", ":0100000042BD\r\n:0", fault::endofinput, 2, 3},
		{"cut in data", "\n\n:0200000042", fault::endofinput, 3, 12},
		{"cut in checksum", ":0100000042B", fault::endofinput, 1, 13},
		{"upper G", ":0100000G42BD\n" + end, fault::baddigit, 1, 9, 'G'},
		{"blank in field", "\r\n:01 0000042BD\n" + end, fault::baddigit, 2, 4, ' '},
		{"short record", ":02000000FF\r\n" + end, fault::linebreak, 1, 12, '\r'},
		{"line feed in data", ":02000000FF\n" + end, fault::linebreak, 1, 12, '\n'},
		{"line feed in address", ":0100\n", fault::linebreak, 1, 6, '\n'},
		{"bad type digit", ":010000Z042BD\n" + end, fault::baddigit, 1, 8, 'Z'},
		{"bad length", ":g100000042BD\n" + end, fault::baddigit, 1, 2, 'g'},
		{"high byte",
			":01000000\xE9"
			"2BD\n" +
				end,
			fault::baddigit, 1, 10, 0xE9},
		// One record for the kernel alone, the next one its own.
		{"after a lone CR LF record", ":100000000102030405060708090A0B0C0D0E0F1068\r\n:0100000G42BD\r\n" + end,
			fault::baddigit, 2, 9, 'G'},
		{"linear long", ":03000004000000F9\n" + end, fault::extlength, 1, 2},
		{"segment short", ":0100000200FD\n" + end, fault::extlength, 1, 2},
		// Of length 00, only types 00 and 01 end the conversion.
		{"linear empty", ":0100000042BD\n:00000004FC\n:0100010043BB\n" + end, fault::extlength, 2, 2},
		{"segment empty", ":00000002FE\n" + end, fault::extlength, 1, 2},
		{"start empty", ":00000003FD\n" + end, fault::startlength, 1, 2},
		{"linear start empty", "\n:00000005FB\n" + end, fault::startlength, 2, 2},
		{"type 06 empty", ":00000006FA\n" + end, fault::rectype, 1, 8, 6},
		{"empty, cut in its type", ":0000000", fault::endofinput, 1, 9},
		{"end with data", ":01000001AA54\n" + end, fault::enddata, 1, 2},
		// Hex digits after the checksum, the careful way and the fast one.
		{"a digit after the checksum", ":0100000042BD0\n" + end, fault::trailing, 1, 14},
		{"digits after a 16-byte record", ":100000000102030405060708090A0B0C0D0E0F1068AA\r\n" + end,
			fault::trailing, 1, 44},
		{"digits after a record in the block", withsum(":0100000011") + ":0100010042BC42\n" + end,
			fault::trailing, 2, 14},
		{"a digit after an end-less file's checksum", ":0100000042BD0", fault::trailing, 1, 14},
		// A length of 00 where it is not: a damaged digit.
		{"length 00 with data", ":00001000101112131415161718191A1B1C1D1E1F68\n" + end, fault::emptydigits, 1,
			12},
		{"a merge conflict marker", withsum(":0100000011") + "<<<<<<< HEAD\n" + withsum(":0100000022") + end,
			fault::marker, 2, 1},
		{"a marker alone on its line", withsum(":0100000011") + "=======\r\n" + end, fault::marker, 2, 1},
		{"a marker at the start", ">>>>>>>\n" + end, fault::marker, 1, 1},
		{"a marker of a three-way merge", "\n||||||| base\n" + end, fault::marker, 2, 1},
		{"type 06", ":0100000642B7\n" + end, fault::rectype, 1, 8, 6},
		{"type FF", ":010000FF42BD\n" + end, fault::rectype, 1, 8, 0xFF},
		{"above FFFF", withsum(":020000040001") + "\n" + withsum(":02000E00AABB") + end, fault::above16, 3, 4,
			0, 0x1000E},
		{"segment above FFFF", withsum(":020000021000") + withsum(":0100000042") + end, fault::above16, 2, 4, 0,
			0x10000},
		{"the middle refused",
			withsum(":0100000011") + withsum(":020000040001") + withsum(":0100000022") +
				withsum(":020000040000") + withsum(":0100010033") + end,
			fault::above16, 3, 4, 0, 0x10000},
		{"at size", withsum(":01100000AA") + end, fault::pastsize, 1, 4, 0, 0x1000, sized(0x1000)},
		{"across size", withsum(":020FFF00AABB") + end, fault::pastsize, 1, 4, 0, 0x1000, sized(0x1000)},
	};
	for (auto &c : cases) {
		result r = conv(c.hex, c.o).r;
		EXPECT_EQ(r.f, c.f) << c.name;
		EXPECT_EQ(r.at.line, c.line) << c.name;
		EXPECT_EQ(r.at.col, c.col) << c.name;
		if (c.f == fault::baddigit || c.f == fault::linebreak) {
			EXPECT_EQ(r.character, c.c) << c.name;
		}
		if (c.f == fault::rectype) {
			EXPECT_EQ(int(r.rectype), c.c) << c.name;
		}
		if (c.f == fault::above16 || c.f == fault::pastsize) {
			EXPECT_EQ(r.addr, c.addr) << c.name;
		}
	}
}

// The image as a whole against its window: an image of exactly the
// largest span taken without --size, one byte more refused, and data all
// left out by --crop an error, not an empty image.
TEST(convert, window)
{
	const std::string lowest = withsum(":020000040800") + withsum(":0100000011");
	struct {
		const char *name;
		std::string hex;
		opts o;
		fault f;
		uint64_t len, dropped;
	} cases[] = {
		{"exactly the largest span", lowest + withsum(":020000040BFF") + withsum(":01FFFF0022") + end,
			based(0x08000000), fault::none, giantlimit, 0},
		{"one byte more", lowest + withsum(":020000040C00") + withsum(":0100000022") + end, based(0x08000000),
			fault::giantimage, giantlimit + 1, 0},
		{"all below the base cropped", withsum(":010FFF0001") + end, based(0x8000, true), fault::alloutside, 0,
			1},
		{"all above the size cropped", withsum(":021000000102") + end, cropping(0x1000), fault::alloutside, 0,
			2},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::path in = scratch.dir / "in.hex";
		{
			std::ofstream f(in, std::ios::binary);
			f << c.hex;
		}
		FILE *infile = fopen(in.string().c_str(), "rb");
		ASSERT_NE(infile, nullptr);
		result r = convert(infile, img, c.o.win, c.o.nosum);
		fclose(infile);
		EXPECT_EQ(r.f, c.f);
		if (c.f == fault::alloutside) {
			EXPECT_EQ(r.dropped, c.dropped);
		} else {
			EXPECT_EQ(r.f == fault::giantimage ? r.giant.span : img.len, c.len);
		}
	}
}

// A checksum that is not the one the record's bytes call for is a fault,
// or with nosum a warning; the end record's is never read.
TEST(convert, checksums)
{
	struct {
		const char *name;
		std::string hex;
		std::vector<warning> w;
	} cases[] = {
		{"right", ":0100000042BD\n:020000040000FA\n:0400000300000100F8\n" + end, {}},
		{"lower case right", ":02000000abCd86\n" + end, {}},
		{"wrong", "\n:0100000042BE\n" + end, {{warnkind::checksum, 2, 12, 0xBE, 0xBD, 0}}},
		{"no checksum", ":0100000042\r\n" + end, {{warnkind::nochecksum, 1, 12, -1, 0xBD, 0}}},
		{"none, then no digit", ":0100000042x\n" + end, {{warnkind::nochecksum, 1, 12, -1, 0xBD, 0}}},
		{"start address wrong", ":0400000300000100F7\n" + end, {{warnkind::checksum, 1, 18, 0xF7, 0xF8, 0}}},
		{"extended wrong", ":020000040000FB\n" + end, {{warnkind::checksum, 1, 14, 0xFB, 0xFA, 0}}},
		{"repeat wrong", ":0100000042BD\n:0100000042BC\n" + end, {{warnkind::checksum, 2, 12, 0xBC, 0xBD, 0}}},
		{"end record", ":0100000042BD\n:0000000177\n", {}},
		// Nor is the old end record's, type 00, if it has one at all.
		{"old end record, no checksum", ":0100000042BD\n:00000000\n", {}},
		{"old end record, wrong checksum", ":0100000042BD\n:0000000012\n", {}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		result r = conv(c.hex).r;
		if (c.w.empty()) {
			EXPECT_EQ(r.f, fault::none);
			EXPECT_EQ(r.nwarn, 0u);
			continue;
		}
		const warning &w = c.w[0];
		EXPECT_EQ(r.f, w.kind == warnkind::checksum ? fault::checksum : fault::nochecksum);
		EXPECT_EQ(r.at.line, w.at.line);
		EXPECT_EQ(r.at.col, w.at.col);
		EXPECT_EQ(r.sum.given, w.sum.given);
		EXPECT_EQ(r.sum.want, w.sum.want);

		r = conv(c.hex, ignoring()).r;
		EXPECT_EQ(r.f, fault::none);
		warnings(r, c.w);
	}
	// One digit alone where the checksum's two must stand: a digit was
	// dropped somewhere, and the data took the checksum's first one.  No
	// option forgives that, and a file cut there is told as such.
	struct {
		const char *name;
		std::string hex;
		fault f;
		uint64_t col;
		int c;
	} refused[] = {
		{"one digit", ":0100000042B\n" + end, fault::linebreak, 13, '\n'},
		{"one digit, CR LF", ":0100000042B\r\n" + end, fault::linebreak, 13, '\r'},
		{"dropped digit", ":10001000101112131415161718191A1BC1D1E1F68\n" + end, fault::linebreak, 43, '\n'},
		{"one digit, then no digit", ":0100000042Bx\n" + end, fault::baddigit, 13, 'x'},
		{"cut in the checksum", ":0100000042B", fault::endofinput, 13, 0},
	};
	for (auto &c : refused)
		for (const opts &o : {opts(), ignoring()}) {
			SCOPED_TRACE(testing::Message() << c.name << (o.nosum ? ", ignoring" : ""));
			result r = conv(c.hex, o).r;
			EXPECT_EQ(r.f, c.f);
			EXPECT_EQ(r.at.line, 1u);
			EXPECT_EQ(r.at.col, c.col);
			if (c.f != fault::endofinput) {
				EXPECT_EQ(r.character, c.c);
			}
			EXPECT_EQ(r.nwarn, 0u);
		}
}

// What converts with a word to say: bytes given again with other data,
// records after the end, data left out.
TEST(convert, warnings)
{
	std::string r16 = ":100000000102030405060708090A0B0C0D0E0F1068\n";
	std::string rest = withsum(":0100100042");
	struct {
		const char *name;
		std::string hex;
		opts o;
		std::vector<warning> w;
		uint64_t afterline, aftercol, endline;
		leftout high, past;
	} cases[] = {
		{"identical repeat", r16 + r16 + end, {}, {}, 0, 0, 3, {}, {}},
		{"patch", r16 + "\n" + withsum(":03000300AA04BB") + withsum(":0100090042") + end, {},
			{{warnkind::overlap, 3, 10, 0, 0, 3}, {warnkind::overlap, 4, 10, 0, 0, 9}}, 0, 0, 5, {}, {}},
		{"patch past its first byte",
			r16 + withsum(":0300030004AA06") + withsum(":1000000001020304AA0607FF090A0B0C0D0E0F10") + end,
			{}, {{warnkind::overlap, 2, 12, 0, 0, 4}, {warnkind::overlap, 3, 24, 0, 0, 7}}, 0, 0, 4, {},
			{}},
		{"after the end", r16 + end + "\n" + rest, {}, {}, 4, 2, 2, {}, {}},
		{"junk after the end",
			r16 + end + "\x1A\x1A\x1A:0100100042BC\n:01001000ZZ\n:00000001FF\n" + rest.substr(0, 9), {}, {},
			0, 0, 2, {}, {}},
		// Records after the end that are no data, or no whole record.
		{"no data after the end",
			r16 + end + withsum(":020000040001") + withsum(":0400000500001000") +
				withsum(":0400000300000100") + ":0000000000\n",
			{}, {}, 0, 0, 2, {}, {}},
		{"damage after the end",
			r16 + end + ":01001000G2BC\n:0100100042BC\n:01001000422\n:0200100042BC\n:01001000\n" +
				":0100GG0042BC\n:0G00100042BC\n",
			{}, {}, 0, 0, 2, {}, {}},
		{"cropped above FFFF",
			r16 + withsum(":020000040001") + withsum(":02000E00AABB") + withsum(":020010001122") + end,
			cropping(), {}, 0, 0, 5, {4, 0x1000E, 3, 4}, {}},
		{"cropped at size", withsum(":02000000AABB") + withsum(":020FFF00AABB") + withsum(":0110000011") + end,
			cropping(0x1000), {}, 0, 0, 4, {}, {2, 0x1000, 2, 4}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		result r = conv(c.hex, c.o).r;
		EXPECT_EQ(r.f, fault::none);
		warnings(r, c.w);
		EXPECT_EQ(r.after.line, c.afterline);
		EXPECT_EQ(r.after.col, c.aftercol);
		EXPECT_EQ(r.endline, c.endline);
		for (auto [got, want] : {std::pair{r.high, c.high}, std::pair{r.past, c.past}}) {
			EXPECT_EQ(got.n, want.n);
			EXPECT_EQ(got.addr, want.addr);
			EXPECT_EQ(got.at.line, want.at.line);
			EXPECT_EQ(got.at.col, want.at.col);
		}
	}
}

// No end record: after whole records, each line ended and each checksum
// right, the image with a warning where the input ends; anything less is
// a file cut short.
TEST(convert, noend)
{
	std::string image, three = records(3, &image);
	struct {
		const char *name;
		std::string hex;
		fault f;
		uint64_t line, col;
		std::string image = "";
		opts o = opts();
	} cases[] = {
		{"after a line feed", ":0100000042BD\n", fault::none, 2, 1, "\x42"},
		{"blank lines and text after", ":0100000042BD\r\n\r\n junk", fault::none, 3, 6, "\x42"},
		{"after an address record", ":0100000042BD\n" + withsum(":020000040000"), fault::none, 3, 1, "\x42"},
		{"records of 16 bytes", three, fault::none, 4, 1, image},
		{"line not ended", ":0100000042BD", fault::none, 1, 14, "\x42"},
		{"junk after the last checksum", ":0100000042BD junk", fault::endofinput, 1, 19},
		{"only a CR after", ":0100000042BD\r", fault::none, 1, 15, "\x42"},
		{"text after the CR", ":0100000042BD\rx", fault::endofinput, 1, 16},
		{"cut after the colon", ":0100000042BD\n:", fault::endofinput, 2, 2},
		{"checksum forgiven", ":0100000042BE\n", fault::endofinput, 2, 1, "", ignoring()},
		{"no checksum forgiven", ":0100000042\n", fault::endofinput, 2, 1, "", ignoring()},
		{"no record", "junk\n", fault::endofinput, 2, 1},
		{"empty", "", fault::endofinput, 1, 1},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = conv(c.hex, c.o);
		EXPECT_EQ(o.r.f, c.f);
		if (c.f != fault::none) {
			EXPECT_EQ(o.r.at.line, c.line);
			EXPECT_EQ(o.r.at.col, c.col);
			EXPECT_EQ(o.r.noend.line, 0u);
			continue;
		}
		EXPECT_EQ(o.r.noend.line, c.line);
		EXPECT_EQ(o.r.noend.col, c.col);
		EXPECT_EQ(o.r.after.line, 0u);
		EXPECT_TRUE(o.image == c.image);
	}
	EXPECT_EQ(conv(":0100000042BD\n" + end).r.noend.line, 0u);
}

TEST(convert, folderasinput)
{
#ifdef _WIN32
	GTEST_SKIP() << "a folder does not open as a file here";
#endif
	// A folder opens for reading here, and only the first read fails.
	FILE *dir = fopen(".", "rb");
	ASSERT_NE(dir, nullptr);
	result r = convert(dir, img);
	fclose(dir);
	EXPECT_EQ(r.f, fault::readerror);
	EXPECT_EQ(r.err, EISDIR);
}

// What a faulty record wrote before its fault was found, in this
// conversion or an earlier one, stays out of the gaps of the next image.
TEST(convert, nothingstale)
{
	EXPECT_EQ(conv(":10001000" + std::string(30, 'E') + "G0\n" + end).r.f, fault::baddigit);
	EXPECT_EQ(conv(withsum(":01003000AA") + ":01003000BB\n").r.f, fault::nochecksum);
	EXPECT_EQ(conv(withsum(":01002000AA") + withsum(":01001000BB") + ":01001000CC2").r.f, fault::endofinput);
	outcome o = conv(withsum(":0400100011223344") + ":10000000" + std::string(30, 'E') + "x0\n" + end);
	EXPECT_EQ(o.r.f, fault::baddigit);
	o = conv(withsum(":01002100DD") + end);
	ASSERT_EQ(o.r.f, fault::none);
	EXPECT_TRUE(o.image == zeros(0x21) + "\xDD");

	// Bytes 40 to 5F at 0000 from a conversion before, where this one
	// has not written: no conflict for a record over such a gap, and no
	// repeat for a record given again over a stretch only half written.
	std::string before = withsum(":10000000404142434445464748494A4B4C4D4E4F") +
			     withsum(":10001000505152535455565758595A5B5C5D5E5F") + end;
	std::string at30 = withsum(":0100300099");
	struct {
		const char *name;
		std::string hex, image;
	} cases[] = {
		{"a record over a gap",
			withsum(":0100000040") + withsum(":0100020042") + withsum(":03000000400042") + end,
			"\x40\x00\x42"s},
		{"sixteen bytes again over eight",
			withsum(":080000004041424344454647") + at30 +
				withsum(":10000000404142434445464748494A4B4C4D4E4F") + end,
			"\x40\x41\x42\x43\x44\x45\x46\x47\x48\x49\x4A\x4B\x4C\x4D\x4E\x4F"s + zeros(0x20) + "\x99"},
		{"eight bytes again over four",
			withsum(":0400000040414243") + at30 + withsum(":080000004041424344454647") + end,
			"\x40\x41\x42\x43\x44\x45\x46\x47"s + zeros(0x28) + "\x99"},
		{"zeros into a gap between two marked stretches",
			withsum(":0400000040414243") + withsum(":04000800484A4B4C") + withsum(":0400040000000000") +
				end,
			"\x40\x41\x42\x43\x00\x00\x00\x00\x48\x4A\x4B\x4C"s},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(conv(before).r.f, fault::none);
		o = conv(c.hex);
		ASSERT_EQ(o.r.f, fault::none);
		EXPECT_EQ(o.r.nwarn, 0u);
		EXPECT_TRUE(o.image == c.image) << o.image.size() << " bytes";
	}
}

// The input is read in blocks; a record split across two of them, at any
// character, must convert the same, in either order, and a fault past the
// first block must still be placed.
TEST(convert, blocks)
{
	std::string image;
	std::string up = records(1500, &image), down = records(1500, &image, true);
	std::string bad = records(1500, &image, false, 1);
	ASSERT_GT(up.size(), 65536u);
	for (int pad = 0; pad < 46; pad++) {
		SCOPED_TRACE(pad);
		std::string front(pad, ' ');
		for (auto *body : {&up, &down}) {
			outcome o = conv(front + *body + end);
			ASSERT_EQ(o.r.f, fault::none);
			EXPECT_TRUE(o.image == image);
			EXPECT_EQ(o.r.nwarn, 0u);
			result r = conv(front + *body + ":02FFF000FFxF00\n").r;
			EXPECT_EQ(r.f, fault::baddigit);
			EXPECT_EQ(r.at.line, 1501u);
			EXPECT_EQ(r.at.col, 12u);
			EXPECT_EQ(r.character, 'x');
			r = conv(front + *body + withsum(":01001000FF") + end).r;
			EXPECT_EQ(r.f, fault::none);
			ASSERT_EQ(r.nwarn, 1u);
			EXPECT_EQ(r.w[0].kind, warnkind::overlap);
			EXPECT_EQ(r.w[0].at.line, 1501u);
			EXPECT_EQ(r.w[0].addr, 0x10u);
		}
		// Every checksum wrong: each record is counted, wherever it falls.
		outcome o = conv(front + bad + end, ignoring());
		ASSERT_EQ(o.r.f, fault::none);
		EXPECT_EQ(o.r.nwarn, 1500u);
		EXPECT_EQ(o.r.w[9].at.line, 10u);
		EXPECT_EQ(o.r.w[9].at.col, 42u);
	}
}

// The stretches of written bytes, a word of marks at a time, as the rule
// for each byte has them: marks of several inputs, the run in hand not yet
// marked, stretches that start and end at every place of a word.
TEST(image, blocks)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 300; round++) {
		image im;
		for (int input = 0, inputs = 1 + round % 3; input < inputs; input++) {
			nextinput(im);
			// A page given whole, as a dense image has them: one run
			// not yet marked while its input lasts.
			for (size_t at = 0; round % 4 == input && at < psize; at += 16) {
				unsigned char d[16] = {1};
				placebytes(*pageof(im, psize), at, 16, d, im.mark);
			}
			for (unsigned k = rng() % 7; k > 0; k--) {
				uint64_t at = rng() % (2 * psize);
				size_t n = 1 + rng() % 40, in = size_t(at & pmask);
				n = in + n > psize ? psize - in : n;
				unsigned char d[40];
				for (auto &b : d)
					b = (unsigned char)(rng() % 3);
				page *pg = pageof(im, at);
				ASSERT_NE(pg, nullptr);
				placebytes(*pg, in, n, d, im.mark);
			}
		}
		for (unsigned mark = 0; mark <= im.mark; mark++) {
			std::vector<std::pair<uint64_t, uint64_t>> want, got;
			eachpage(im, [&](uint64_t i, const page *pg) {
				for (size_t k = 0; k < pg->len; k++) {
					unsigned m = pg->marks[k]                                    ? pg->marks[k]
						     : k >= pg->state.runfrom && k < pg->state.runto ? im.mark
												     : 0;
					uint64_t x = i << pbits | k;
					if (!m || (mark && m != mark))
						continue;
					if (!want.empty() && want.back().second == x)
						want.back().second++;
					else
						want.push_back({x, x + 1});
				}
			});
			blocks(
				im,
				[&](uint64_t from, uint64_t to) {
					got.push_back({from, to});
				},
				(unsigned char)mark);
			ASSERT_EQ(got, want) << "round " << round << ", mark " << mark;
		}
		clearimage(im);
	}
}

// Every code at every digit of a record: a hex digit in either case lands
// as its value, anything else is a fault that names it.
TEST(convert, everycode)
{
	const std::string line = ":1000000000112233445566778899AABBCCDDEEFF00\n";
	std::string image;
	for (int i = 0; i < 16; i++)
		image += char(i * 0x11);
	for (int c = 0; c < 256; c++) {
		int d = c >= '0' && c <= '9'   ? c - '0'
			: c >= 'A' && c <= 'F' ? c - 'A' + 10
			: c >= 'a' && c <= 'f' ? c - 'a' + 10
					       : -1;
		for (size_t at = 1; at < 9 + 32; at++) {
			std::string hex = line;
			hex[at] = char(c);
			std::string want = image;
			if (d >= 0 && at >= 9) {
				int k = int(at - 9) / 2;
				want[k] = char(at % 2 ? d << 4 | (want[k] & 0x0F) : (want[k] & 0xF0) | d);
			}
			outcome o = conv(hex + end, ignoring());
			if (d < 0) {
				EXPECT_EQ(o.r.f, c == '\n' || c == '\r' ? fault::linebreak : fault::baddigit)
					<< c << " at " << at;
				EXPECT_EQ(o.r.character, c) << c << " at " << at;
				EXPECT_EQ(o.r.at.col, at + 1) << c << " at " << at;
			} else if (at >= 9) {
				EXPECT_EQ(o.r.f, fault::none) << c << " at " << at;
				EXPECT_EQ(o.image, want) << c << " at " << at;
			}
		}
	}
}

#ifdef __linux__
namespace {

// The input handed over in the blocks given, each one read as it was
// written: a SOCK_SEQPACKET pair keeps the writes apart.  A writer thread,
// so that many small blocks do not fill the socket; it stops where the
// reader stops, at a fault.
result blocks(const std::vector<std::string> &parts, const opts &o = opts())
{
	int sv[2];
	EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
	std::thread writer([&] {
		for (auto &p : parts)
			if (send(sv[1], p.data(), p.size(), MSG_NOSIGNAL) != ssize_t(p.size()))
				break;
		shutdown(sv[1], SHUT_WR);
	});
	FILE *f = fdopen(sv[0], "rb");
	result r = convert(f, img, o.win, o.nosum);
	fclose(f);
	writer.join();
	close(sv[1]);
	return r;
}

// Seven bytes a block: too few for the fast path, so every record takes
// the careful one.
std::vector<std::string> sevens(const std::string &s)
{
	std::vector<std::string> v;
	for (size_t i = 0; i < s.size(); i += 7)
		v.push_back(s.substr(i, 7));
	return v;
}

std::string bytes(const image &im)
{
	return flat(im);
}

void same(const result &a, const result &b)
{
	EXPECT_EQ(a.f, b.f);
	EXPECT_EQ(a.at.line, b.at.line);
	EXPECT_EQ(a.at.col, b.at.col);
	EXPECT_EQ(a.character, b.character);
	EXPECT_EQ(a.rectype, b.rectype);
	EXPECT_EQ(a.sum.given, b.sum.given);
	EXPECT_EQ(a.sum.want, b.sum.want);
	EXPECT_EQ(a.nwarn, b.nwarn);
}

} // namespace

// The longest record ending exactly at a block's end, with an earlier
// block's text lying beyond it in the buffer: a bound short of what the
// fast path really needs would read that text as the record's line end.
TEST(convert, blockend)
{
	std::string lead(13, ' ');
	for (int i = 0; i < 35; i++)
		lead += ":0100000042BD\r\n"; // "\r\n:" at 521 to 523
	std::string longest = ":FF010000" + std::string(510, 'E') + "EE";
	ASSERT_EQ(lead.substr(521, 3), "\r\n:");
	std::string want = "\x42" + zeros(0xFF) + std::string(255, '\xEE');
	for (const char *tail : {"", "\r", "\r\n"}) {
		SCOPED_TRACE(strlen(tail));
		std::string rest = std::string("\r\n" + 0 + strlen(tail)) + end;
		result r = blocks({lead, longest + tail, rest});
		EXPECT_EQ(r.f, fault::none);
		EXPECT_EQ(r.nwarn, 0u);
		EXPECT_TRUE(bytes(img) == want);
	}
}

// Records that sit across the fast path's edges, as whole blocks give
// them, against the same text read by the careful path alone: a record
// ending 1 to 40 bytes before the block's end, every character of it
// replaced by each kind of non-digit, in lower case, with both line ends.
TEST(convert, edges)
{
	const std::string kinds = "/:@G`g \r\n"s + '\0' + "\xB0\xFF";
	// Records before it, and it follows them up the addresses: whole
	// runs of records are placed as one, and it may or may not join them.
	const std::string r16 = ":10002000A0B1C2D3E4F5061728394A5B6C7D8E9F";
	const std::string lead1 = withsum(":10001000" + std::string(32, '2'));
	const std::string lead2 = withsum(":10000000" + std::string(32, '1')) + lead1;
	for (const char *eol : {"\n", "\r\n"}) {
		std::string rec16 = withsum(r16);
		rec16.insert(rec16.size() - 1, eol + 0, strlen(eol) - 1);
		for (size_t k = 1; k <= 40; k++) {
			SCOPED_TRACE(k);
			for (size_t at = 0; at <= rec16.size(); at++) {
				std::string r = rec16;
				if (at == rec16.size()) {
					for (auto &ch : r) // every letter in lower case
						ch = char(ch >= 'A' && ch <= 'F' ? ch + 0x20 : ch);
				} else {
					r[at] = kinds[(k + at) % kinds.size()];
				}
				// One record before it or two: it is the first of a pair
				// the kernel takes together, or the second.
				const std::string &lead = k % 2 ? lead1 : lead2;
				std::string text = lead + r + std::string(k, ' ') + withsum(":0100300011") + end;
				size_t cutat = lead.size() + r.size() + k;
				result slow = blocks(sevens(text), ignoring());
				std::string slowimg = bytes(img);
				for (size_t ki = 0; ki < nkernels; ki++) {
					const kernel *kern = kernels[ki];
					if (!kern->supported())
						continue;
					use(*kern);
					result fastr = blocks({text.substr(0, cutat), text.substr(cutat)}, ignoring());
					same(fastr, slow);
					if (fastr.f == fault::none && slow.f == fault::none) {
						EXPECT_TRUE(slowimg == bytes(img)) << at;
					}
				}
				use(best());
			}
		}
	}
}
#endif

// The CRC-32 of zlib and cksum -a crc32b, on its known values, carried on
// across pieces.
TEST(sums, crc32)
{
	auto crc = [](const std::string &s, uint32_t c = 0) {
		return ::crc32(c, reinterpret_cast<const unsigned char *>(s.data()), s.size());
	};
	EXPECT_EQ(crc(""), 0u);
	EXPECT_EQ(crc("123456789"), 0xCBF43926u);
	EXPECT_EQ(crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
	EXPECT_EQ(crc("56789", crc("1234")), 0xCBF43926u);
}

namespace {

// A HEX file of each stretch of bytes at its 32-bit address: each record
// after its own 04 record, none across a 64 KiB boundary.
std::string hexat(const std::vector<std::pair<uint32_t, std::string>> &parts)
{
	std::string s;
	for (const auto &[a, bytes] : parts)
		for (size_t i = 0, n; i < bytes.size(); i += n) {
			uint32_t x = a + uint32_t(i);
			n = std::min<size_t>({16, bytes.size() - i, 0x10000 - (x & 0xFFFF)});
			char r[64];
			snprintf(r, sizeof r, ":02000004%04X", unsigned(x >> 16));
			s += withsum(r);
			int k = snprintf(r, sizeof r, ":%02X%04X00", unsigned(n), unsigned(x & 0xFFFF));
			for (size_t j = 0; j < n; j++)
				k += snprintf(
					r + k, sizeof r - size_t(k), "%02X", unsigned((unsigned char)bytes[i + j]));
			s += withsum(r);
		}
	return s + end;
}

} // namespace

// Each view of an image of data and long gaps, its length no whole number
// of words, against the same bytes padded, swapped and picked one by one
// from a flat copy: the bytes in pieces of every size the writer may ask,
// and the sums, whose gaps are taken without their fill.
TEST(views, againstflat)
{
	std::mt19937 rng(5);
	auto bytes = [&](size_t n) {
		std::string s(n, '\0');
		for (char &c : s)
			c = char(rng());
		return s;
	};
	// A page's last byte alone, a run across a page's edge, gaps of one
	// page, of several, and of more than the fill's block of 1 MiB; 3
	// bytes in the last page, short of a word, or a gap up to the end.
	std::vector<std::pair<uint32_t, std::string>> parts = {
		{0, bytes(16)},
		{0x1FFF8, bytes(16)},
		{0x10FFFF, bytes(1)},
		{0x180001, bytes(37)},
		{0x350000, bytes(3)},
	};
	for (unsigned char fill : {0xA5, 0x00}) {
		uint64_t size = fill ? 0x350003 : 0x2C0001;
		if (!fill)
			parts.pop_back();
		opts o = based(0, false, size);
		o.win.fill = fill;
		ASSERT_EQ(conv(hexat(parts), o).r.f, fault::none);
		std::string flatimg(size, char(fill));
		for (const auto &[a, b] : parts)
			flatimg.replace(a, b.size(), b);
		for (unsigned swap : {0u, 2u, 4u})
			for (unsigned split : {0u, 2u, 4u})
				for (unsigned lane = 0; lane < (split ? split : 1) + 1; lane++) {
					bool all = lane == (split ? split : 1);
					view v{&img, fill, size, swap, split, all ? alllanes : lane};
					SCOPED_TRACE("fill " + std::to_string(fill) + " swap " + std::to_string(swap) +
						     " split " + std::to_string(split) + " lane " +
						     (all ? "all" : std::to_string(lane)));
					unsigned w = std::max({swap, split, 1u});
					std::string padded = flatimg + std::string((w - size % w) % w, char(fill)),
						    want;
					for (size_t x = 0; swap > 1 && x < padded.size(); x += swap)
						std::reverse(padded.begin() + long(x), padded.begin() + long(x + swap));
					for (size_t x = all ? 0 : lane; x < padded.size();
						x += all || !split ? 1 : split)
						want += padded[x];
					ASSERT_EQ(viewsize(v), want.size());
					for (uint64_t ask : {uint64_t(want.size()), uint64_t(777), uint64_t(65537)}) {
						std::string got;
						for (uint64_t at = 0, n; at < want.size(); at += n) {
							uint64_t m = std::min<uint64_t>(ask, want.size() - at);
							const unsigned char *p = viewpiece(v, at, m, n);
							ASSERT_GE(n, 1u);
							ASSERT_LE(n, m);
							got.append(reinterpret_cast<const char *>(p), size_t(n));
						}
						ASSERT_TRUE(got == want) << "asked " << ask;
					}
					uint32_t sum = 0;
					for (char c : want)
						sum += (unsigned char)c;
					sums s = sumof(v);
					EXPECT_EQ(s.sum16, sum & 0xFFFF);
					EXPECT_EQ(s.crc, crc32(0, reinterpret_cast<const unsigned char *>(want.data()),
								 want.size()));
				}
	}
}

// The sums of a window of 4 GiB less one, filled but for its first 16 and
// last 15 bytes, against python3's zlib.crc32 and sum() of the same bytes:
// gaps of thousands of pages taken whole, and lengths past 32 bits.
TEST(views, widestwindow)
{
	std::string head, tail;
	for (int i = 0; i < 16; i++)
		head += char(i);
	for (int i = 0xF0; i < 0xFF; i++)
		tail += char(i);
	opts o = based(0, false, 0xFFFFFFFF);
	o.win.fill = 0xFF;
	fs::path in = scratch.dir / "wide.hex";
	{
		std::ofstream f(in, std::ios::binary);
		f << hexat({{0, head}, {0xFFFFFFF0, tail}});
	}
	FILE *infile = fopen(in.string().c_str(), "rb");
	ASSERT_NE(infile, nullptr);
	result r = convert(infile, img, o.win, o.nosum);
	fclose(infile);
	ASSERT_EQ(r.f, fault::none);
	view v{&img, 0xFF, 0xFFFFFFFF, 0, 0, alllanes};
	sums s = sumof(v);
	EXPECT_EQ(s.crc, 0x5880520Au);
	EXPECT_EQ(s.sum16, 0xEF11u);
	// Two lanes of it: one more byte of fill, half the words each; the
	// second lane's last byte that fill.
	v.split = 2;
	v.lane = 1;
	EXPECT_EQ(viewsize(v), uint64_t(1) << 31);
	uint64_t n;
	const unsigned char *p = viewpiece(v, (uint64_t(1) << 31) - 8, 8, n);
	ASSERT_EQ(n, 8u);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), 8), "\xF1\xF3\xF5\xF7\xF9\xFB\xFD\xFF");
}
