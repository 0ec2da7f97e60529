#include "convert.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(aton, digitvalues)
{
	struct {
		int ch, n;
	} cases[] = {
		{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15},
		{':', 3},     // strictly below 0x3A takes the digit rule
		{'a', 42},    // no folding in aton itself
		{' ', -16},
		{0xFF, 200},
		{EOF, 200},   // a stream's end indication arrives as code 0xFF
		{0x130, 0},   // only the low 8 bits count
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

outcome conv(const std::string &hex)
{
	fs::path in = scratch.dir / "in.hex";
	{
		std::ofstream f(in, std::ios::binary);
		f << hex;
	}
	FILE *infile = fopen(in.string().c_str(), "rb");
	EXPECT_NE(infile, nullptr);
	outcome o{convert(infile, img), ""};
	if (infile)
		fclose(infile);
	if (o.r.f == none)
		o.image.assign(reinterpret_cast<const char *>(img.b), img.len);
	return o;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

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
		char rec[64];
		snprintf(rec, sizeof rec, ":10%04X00000102030405060708090A0B0C0D0E%02X%02X\n", i * 16, i & 0xFF,
			 (-sum + off) & 0xFF);
		body += rec;
	}
	for (int i = 0; i < n; i++)
		*image += std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 15) +
			  char(i & 0xFF);
	return body;
}

} // namespace

TEST(convert, images)
{
	std::string r16 = ":100000000102030405060708090A0B0C0D0E0F1068\n";
	std::string r16at8 = ":10000800A1A2A3A4A5A6A7A8A9AAABACADAEAFB0FF\n";
	std::string b16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
	std::string a16 = "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0";
	std::string two = "\x02\x00\x30"s + zeros(13) + "\xA5";
	std::string ff255 = ":FFFFFF00" + std::string(510, 'E') + "00\n";
	struct {
		const char *name;
		std::string hex, image;
	} cases[] = {
		{"lf", ":03000000020030CB\n:01001000A54A\n" + end, two},
		{"crlf", ":03000000020030CB\r\n:01001000A54A\r\n:00000001FF\r\n", two},
		{"gap", ":020004001234B4\n" + end, zeros(4) + "\x12\x34"},
		{"only end", end, ""},
		{"text around", "junk; no colon\n" "x:0100000042BD trailing\n:00000001FF:0100010099XX", "\x42"},
		{"end without rest", ":01000000AB54\n:00", "\xAB"},
		{"bad checksum kept", ":0100000042FF\n" + end, "\x42"},
		{"no checksum", ":0100000042\n:0100010043\n" + end, "\x42\x43"},
		{"lower case", ":02000000abCd00\n" + end, "\xAB\xCD"},
		{"at 8000", ":01800000EE00\n" + end, zeros(0x8000) + "\xEE"},
		{"at FFFF", ":01FFFF0077\n" + end, zeros(0xFFFF) + "\x77"},
		{"at FFF0", ":10FFF0000102030405060708090A0B0C0D0E0F10\n" + end, zeros(0xFFF0) + b16},
		{"longest", ff255 + end, zeros(0xFFFF) + std::string(255, '\xEE')},
		// Keil's order: the reset vector last, the rest going down.
		{"backwards", r16at8 + ":0400000001020304\n" + end, "\x01\x02\x03\x04"s + zeros(4) + a16},
		{"reset vector last", ":01001000A54A\n:03000000020030CB\n" + end, two},
		{"same bytes again", r16 + r16 + ":0400040005060708\n" + end, b16},
		{"over a gap", ":01000000AA\n:01000200CC\n:03000000AA00CC\n" + end, "\xAA\x00\xCC"s},
		{"linear 0000", ":020000040000FA\n:0100000042BD\n" + end, "\x42"},
		{"segment 0000", ":020000020000FC\n:0100000042BD\n" + end, "\x42"},
		{"start addresses", ":0400000300000100F8\n:0400000500001000E7\n:0100000042BD\n" + end, "\x42"},
		{"zero length any type", ":0100000042BD\n:00000004FC\n:0100010043BB\n", "\x42"},
	};
	for (auto &c : cases) {
		outcome o = conv(c.hex);
		EXPECT_EQ(o.r.f, none) << c.name;
		EXPECT_TRUE(o.image == c.image) << c.name << ": " << o.image.size() << " bytes";
	}
}

TEST(convert, faults)
{
	struct {
		const char *name;
		std::string hex;
		fault f;
		uint64_t line, col;
		int c;
		unsigned addr;
	} cases[] = {
		{"empty", "", ended, 1, 1, 0, 0},
		{"no end record", ":0100000042BD\n", ended, 2, 1, 0, 0},
		{"cut in length", ":0100000042BD\r\n:0", ended, 2, 3, 0, 0},
		{"cut in data", "\n\n:0200000042", ended, 3, 12, 0, 0},
		{"upper G", ":0100000G42BD\n" + end, digit, 1, 9, 'G', 0},
		{"blank in field", "\r\n:01 0000042BD\n" + end, digit, 2, 4, ' ', 0},
		{"short record", ":02000000FF\r\n" + end, digit, 1, 12, '\r', 0},
		{"line feed in data", ":02000000FF\n" + end, digit, 1, 12, '\n', 0},
		{"bad type digit", ":010000Z042BD\n" + end, digit, 1, 8, 'Z', 0},
		{"bad length", ":g100000042BD\n" + end, digit, 1, 2, 'g', 0},
		{"high byte", ":01000000\xE9" "2BD\n" + end, digit, 1, 10, 0xE9, 0},
		{"linear nonzero", "\n:020000040001F9\n" + end, above, 2, 10, 0, 0},
		{"segment nonzero", ":020000021000EC\n" + end, above, 1, 10, 0, 0},
		{"linear long", ":03000004000000F9\n" + end, extlen, 1, 2, 0, 0},
		{"segment short", ":0100000200FD\n" + end, extlen, 1, 2, 0, 0},
		{"end with data", ":01000001AA54\n" + end, enddata, 1, 2, 0, 0},
		{"type 06", ":0100000642B7\n" + end, rtype, 1, 8, 6, 0},
		{"type FF", ":010000FF42BD\n" + end, rtype, 1, 8, 0xFF, 0},
	};
	for (auto &c : cases) {
		result r = conv(c.hex).r;
		EXPECT_EQ(r.f, c.f) << c.name;
		EXPECT_EQ(r.line, c.line) << c.name;
		EXPECT_EQ(r.col, c.col) << c.name;
		if (c.f == digit || c.f == rtype) {
			EXPECT_EQ(r.c, c.c) << c.name;
		}
		if (c.f == above) {
			EXPECT_EQ(r.addr, c.addr) << c.name;
		}
	}
}

// A checksum that is not the one the record's bytes call for is noted, not
// a fault; the end record's is never read.
TEST(convert, checksums)
{
	struct {
		const char *name;
		std::string hex;
		std::vector<warning> w;
	} cases[] = {
		{"right", ":0100000042BD\n:020000040000FA\n:0400000300000100F8\n" + end, {}},
		{"lower case right", ":02000000abCd86\n" + end, {}},
		{"wrong", "\n:0100000042BE\n" + end, {{wsum, 2, 12, 0xBE, 0xBD, 0}}},
		{"no checksum", ":0100000042\r\n" + end, {{wnosum, 1, 12, -1, 0xBD, 0}}},
		{"one digit", ":0100000042B\n" + end, {{wnosum, 1, 12, -1, 0xBD, 0}}},
		{"start address wrong", ":0400000300000100F7\n" + end, {{wsum, 1, 18, 0xF7, 0xF8, 0}}},
		{"extended wrong", ":020000040000FB\n" + end, {{wsum, 1, 14, 0xFB, 0xFA, 0}}},
		{"repeat wrong", ":0100000042BD\n:0100000042BC\n" + end, {{wsum, 2, 12, 0xBC, 0xBD, 0}}},
		{"end record", ":0100000042BD\n:0000000177\n", {}},
	};
	for (auto &c : cases) {
		result r = conv(c.hex).r;
		EXPECT_EQ(r.f, none) << c.name;
		ASSERT_EQ(r.nwarn, c.w.size()) << c.name;
		for (size_t i = 0; i < c.w.size(); i++) {
			EXPECT_EQ(r.w[i].line, c.w[i].line) << c.name;
			EXPECT_EQ(r.w[i].col, c.w[i].col) << c.name;
			EXPECT_EQ(r.w[i].given, c.w[i].given) << c.name;
			EXPECT_EQ(r.w[i].want, c.w[i].want) << c.name;
		}
	}
	// A file cut short in a checksum is told as such, with no warning.
	result r = conv(":0100000042B").r;
	EXPECT_EQ(r.f, ended);
	EXPECT_EQ(r.nwarn, 0u);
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
	EXPECT_EQ(r.f, rdfail);
	EXPECT_EQ(r.err, EISDIR);
}

// What a faulty record wrote before its fault was found, in this
// conversion or an earlier one, stays out of the gaps of the next image.
TEST(convert, nothingstale)
{
	EXPECT_EQ(conv(":10001000" + std::string(30, 'E') + "G0\n" + end).r.f, digit);
	EXPECT_EQ(conv(":01002000AA\n:01001000" "BB\n:01001000CC\n").r.f, ended);
	outcome o = conv(":0400100011223344\n:10000000" + std::string(30, 'E') + "x0\n" + end);
	EXPECT_EQ(o.r.f, digit);
	o = conv(":01002100DD\n" + end);
	ASSERT_EQ(o.r.f, none);
	EXPECT_TRUE(o.image == zeros(0x21) + "\xDD");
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
			ASSERT_EQ(o.r.f, none);
			EXPECT_TRUE(o.image == image);
			EXPECT_EQ(o.r.nwarn, 0u);
			result r = conv(front + *body + ":02FFF000FFxF00\n").r;
			EXPECT_EQ(r.f, digit);
			EXPECT_EQ(r.line, 1501u);
			EXPECT_EQ(r.col, 12u);
			EXPECT_EQ(r.c, 'x');
			r = conv(front + *body + ":01001000FF\n" + end).r;
			EXPECT_EQ(r.f, none);
			ASSERT_EQ(r.nwarn, 2u);
			EXPECT_EQ(r.w[0].k, woverlap);
			EXPECT_EQ(r.w[0].line, 1501u);
			EXPECT_EQ(r.w[0].addr, 0x10u);
		}
		// Every checksum wrong: each record is counted, wherever it falls.
		outcome o = conv(front + bad + end);
		ASSERT_EQ(o.r.f, none);
		EXPECT_EQ(o.r.nwarn, 1500u);
		EXPECT_EQ(o.r.w[9].line, 10u);
		EXPECT_EQ(o.r.w[9].col, 42u);
	}
}

// Every code at every digit of a record: a hex digit in either case lands
// as its value, anything else is a fault that names it.
TEST(convert, everycode)
{
	const std::string rec = ":1000000000112233445566778899AABBCCDDEEFF00\n";
	std::string image;
	for (int i = 0; i < 16; i++)
		image += char(i * 0x11);
	for (int c = 0; c < 256; c++) {
		int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
			: c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
		for (size_t at = 1; at < 9 + 32; at++) {
			std::string hex = rec;
			hex[at] = char(c);
			std::string want = image;
			if (d >= 0 && at >= 9) {
				int k = int(at - 9) / 2;
				want[k] = char(at % 2 ? d << 4 | (want[k] & 0x0F) : (want[k] & 0xF0) | d);
			}
			outcome o = conv(hex + end);
			if (d < 0) {
				EXPECT_EQ(o.r.f, digit) << c << " at " << at;
				EXPECT_EQ(o.r.c, c) << c << " at " << at;
				EXPECT_EQ(o.r.col, at + 1) << c << " at " << at;
			} else if (at >= 9) {
				EXPECT_EQ(o.r.f, none) << c << " at " << at;
				EXPECT_EQ(o.image, want) << c << " at " << at;
			}
		}
	}
}
