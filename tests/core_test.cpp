#include "convert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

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

outcome conv(const std::string &hex, variant v)
{
	// fmemopen refuses a zero-sized buffer on some C libraries.
	std::string in = hex.empty() ? " "s : hex;
	FILE *infile = fmemopen(in.data(), in.size(), "rb");
	char *buf = nullptr;
	size_t len = 0;
	FILE *otfile = open_memstream(&buf, &len);
	outcome o{convert(infile, otfile, v), ""};
	o.image.assign(buf, len);
	free(buf);
	return o;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

const std::string eof = ":00000001FF\n";

struct okcase {
	const char *name;
	std::string hex;
	std::string len; // image with the length-bounded loop
	std::string end; // image with the end-bounded loop
};

} // namespace

TEST(convert, images)
{
	std::string r16 = ":100000000102030405060708090A0B0C0D0E0F1068\n";
	std::string r16at8 = ":10000800A1A2A3A4A5A6A7A8A9AAABACADAEAFB0FF\n";
	std::string a8 = "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8";
	std::string a16 = a8 + "\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0";
	std::string b16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
	std::string two = "\x02\x00\x30"s + zeros(13) + "\xA5";
	okcase cases[] = {
		{"lf", ":03000000020030CB\n:01001000A54A\n" + eof, two, two},
		{"crlf", ":03000000020030CB\r\n:01001000A54A\r\n:00000001FF\r\n", two, two},
		{"gap", ":020004001234B4\n" + eof, zeros(4) + "\x12\x34", zeros(4) + "\x12\x34"},
		{"only end", eof, "", ""},
		{"text around", "junk; no colon\n" "x:0100000042BD trailing\n:00000001FF:0100010099XX", "\x42", "\x42"},
		{"end without rest", ":01000000AB54\n:00", "\xAB", "\xAB"},
		{"bad checksum kept", ":0100000042FF\n" + eof, "\x42", "\x42"},
		{"lower case", ":02000000abCd00\n" + eof, "\xAB\xCD", "\xAB\xCD"},
		{"at 8000", ":01800000EE00\n" + eof, zeros(0x8000) + "\xEE", zeros(0x8000) + "\xEE"},
		{"at FFFF", ":01FFFF0077\n" + eof, zeros(0xFFFF) + "\x77", zeros(0xFFFF) + "\x77"},
		{"at FFF0", ":10FFF0000102030405060708090A0B0C0D0E0F10\n" + eof,
		 zeros(0xFFF0) + b16, zeros(0xFFF0) + b16},
		{"overlap", r16 + r16at8 + eof, b16 + a16, b16 + a8},
		{"backwards", r16at8 + ":0400000001020304\n" + eof, zeros(8) + a16 + "\x01\x02\x03\x04",
		 zeros(8) + a16},
		{"linear 0000", ":020000040000FA\n:0100000042BD\n" + eof, "\x42", "\x42"},
		{"segment 0000", ":020000020000FC\n:0100000042BD\n" + eof, "\x42", "\x42"},
		{"start addresses", ":0400000300000100F8\n:0400000500001000E7\n:0100000042BD\n" + eof, "\x42", "\x42"},
		{"zero length any type", ":0100000042BD\n:00000004FC\n:0100010043BB\n", "\x42", "\x42"},
	};
	for (auto &c : cases) {
		for (variant v : {lenbound, endbound}) {
			outcome o = conv(c.hex, v);
			EXPECT_EQ(o.r.f, none) << c.name << " variant " << v;
			EXPECT_EQ(o.image, v == lenbound ? c.len : c.end) << c.name << " variant " << v;
		}
	}
}

TEST(convert, faults)
{
	struct {
		const char *name;
		std::string hex;
		fault f;
		unsigned long line;
		int c;
	} cases[] = {
		{"empty", "", ended, 1, 0},
		{"no end record", ":0100000042BD\n", ended, 2, 0},
		{"cut in length", ":0100000042BD\n:0", ended, 2, 0},
		{"cut in data", "\n\n:0200000042", ended, 3, 0},
		{"upper G", ":0100000G42BD\n" + eof, digit, 1, 'G'},
		{"blank in field", "\r\n:01 0000042BD\n" + eof, digit, 2, ' '},
		{"short record", ":02000000FF\r\n" + eof, digit, 1, '\r'},
		{"line feed in data", ":02000000FF\n" + eof, digit, 1, '\n'},
		{"bad type digit", ":010000Z042BD\n" + eof, digit, 1, 'Z'},
		{"bad length", ":g100000042BD\n" + eof, digit, 1, 'g'},
		{"high byte", ":01000000\xE9" "2BD\n" + eof, digit, 1, 0xE9},
		{"linear nonzero", "\n:020000040001F9\n" + eof, wide, 2, 0},
		{"segment nonzero", ":020000021000EC\n" + eof, wide, 1, 0},
		{"linear long", ":03000004000000F9\n" + eof, wide, 1, 0},
		{"type 06", ":0100000642B7\n" + eof, rtype, 1, 6},
		{"type FF", ":010000FF42BD\n" + eof, rtype, 1, 0xFF},
	};
	for (auto &c : cases) {
		for (variant v : {lenbound, endbound}) {
			result r = conv(c.hex, v).r;
			EXPECT_EQ(r.f, c.f) << c.name;
			EXPECT_EQ(r.line, c.line) << c.name;
			if (c.f == digit || c.f == rtype) {
				EXPECT_EQ(r.c, c.c) << c.name;
			}
		}
	}
}

TEST(convert, iofaults)
{
	static const char hex[] = ":0100000042BD\n:00000001FF\n";

	// A folder opens for reading here, and only the first read fails.
	FILE *dir = fopen(".", "rb");
	ASSERT_NE(dir, nullptr);
	char *buf = nullptr;
	size_t len = 0;
	result r = convert(dir, open_memstream(&buf, &len), endbound);
	free(buf);
	EXPECT_EQ(r.f, rdfail);
	EXPECT_EQ(r.err, EISDIR);

	// The buffered bytes only meet the full disk when the stream is closed.
	FILE *full = fopen("/dev/full", "wb");
	ASSERT_NE(full, nullptr);
	r = convert(fmemopen((void *)hex, sizeof hex - 1, "rb"), full, lenbound);
	EXPECT_EQ(r.f, wrfail);
	EXPECT_EQ(r.err, ENOSPC);
}

// The input is read in blocks; a record split across two of them, at any
// character, must convert the same, and a fault past the first block must
// still name its line.
TEST(convert, blocks)
{
	std::string body, image;
	for (int i = 0; i < 1500; i++) {
		char rec[64];
		snprintf(rec, sizeof rec, ":10%04X00000102030405060708090A0B0C0D0E%02X00\n", i * 16, i & 0xFF);
		body += rec;
		image += std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 15) +
			 char(i & 0xFF);
	}
	ASSERT_GT(body.size(), 65536u);
	for (int pad = 0; pad < 46; pad++) {
		SCOPED_TRACE(pad);
		std::string front(pad, ' ');
		for (variant v : {lenbound, endbound}) {
			outcome o = conv(front + body + eof, v);
			ASSERT_EQ(o.r.f, none);
			EXPECT_TRUE(o.image == image);
			result r = conv(front + body + ":02FFF000FFxF00\n", v).r;
			EXPECT_EQ(r.f, digit);
			EXPECT_EQ(r.line, 1501u);
			EXPECT_EQ(r.c, 'x');
		}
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
			for (variant v : {lenbound, endbound}) {
				outcome o = conv(hex + eof, v);
				if (d < 0) {
					EXPECT_EQ(o.r.f, digit) << c << " at " << at;
					EXPECT_EQ(o.r.c, c) << c << " at " << at;
				} else if (at >= 9) {
					EXPECT_EQ(o.r.f, none) << c << " at " << at;
					EXPECT_EQ(o.image, want) << c << " at " << at;
				}
			}
		}
	}
}
