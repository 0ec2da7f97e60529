#include "image/crc.h"
#include "image/view.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnock;

namespace {

checkkind kind(const std::string &name)
{
	checkkind k{};
	EXPECT_EQ(parsekind(name.data(), name.size(), k), kindfault::none) << name;
	return k;
}

uint32_t value(const checkkind &k, const unsigned char *p, size_t n)
{
	check c(k);
	c.feed(p, n);
	return c.value();
}

uint32_t value(const checkkind &k, const std::string &s)
{
	return value(k, reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

// The same bytes for every run, made as the script that computed the
// expected values below made them.
std::vector<unsigned char> data(size_t n, uint64_t seed)
{
	std::vector<unsigned char> d(n);
	for (auto &b : d) {
		seed = seed * 6364136223846793005u + 1442695040888963407u;
		b = (unsigned char)(seed >> 56);
	}
	return d;
}

// Every kind of the catalogue, and CRCs by their parameters of each shape
// the engine has: narrow, odd widths, in and out reflected apart.
const char *const everykind[] = {
	"crc32", "crc32-mpeg2", "crc32-stm32", "crc32c", "crc16-ibm3740", "crc16-xmodem", "crc16-kermit",
	"crc16-modbus", "crc16-arc", "sum8", "sum16", "sum32", "sum8-zero",
	"crc:width=8,poly=07,init=00,refin=0,refout=0,xorout=00",
	"crc:width=24,poly=864CFB,init=B704CE,refin=0,refout=0,xorout=0",
	"crc:width=12,poly=80F,init=0,refin=0,refout=1,xorout=0",
	"crc:width=24,poly=65B,init=555555,refin=1,refout=1,xorout=0",
};

} // namespace

// The check value of each kind: its value over "123456789", or over
// "12345678" for the word check, which takes whole words only.
TEST(crc, checkvalues)
{
	struct {
		const char *name;
		uint32_t check;
		unsigned bytes;
	} cases[] = {
		{"crc32", 0xCBF43926, 4},
		{"crc32-mpeg2", 0x0376E6E7, 4},
		{"crc32c", 0xE3069283, 4},
		{"crc16-ibm3740", 0x29B1, 2},
		{"crc16-xmodem", 0x31C3, 2},
		{"crc16-kermit", 0x2189, 2},
		{"crc16-modbus", 0x4B37, 2},
		{"crc16-arc", 0xBB3D, 2},
		{"sum8", 0xDD, 1},
		{"sum16", 0x01DD, 2},
		{"sum32", 0x01DD, 4},
		{"sum8-zero", 0x23, 1},
		// Aliases, and names in capitals.
		{"crc16-ccitt-false", 0x29B1, 2},
		{"CRC32-ISO-HDLC", 0xCBF43926, 4},
		{"crc32-iscsi", 0xE3069283, 4},
		// By parameters: CRC-8/SMBUS, CRC-24/OPENPGP, CRC-12/UMTS (out
		// reflected, in not), CRC-31/PHILIPS, CRC-8/MAXIM-DOW, CRC-24/BLE,
		// CRC-10/ATM, CRC-16/IBM-SDLC.
		{"crc:width=8,poly=07,init=00,refin=0,refout=0,xorout=00", 0xF4, 1},
		{"crc:width=24,poly=864CFB,init=B704CE,refin=0,refout=0,xorout=0", 0x21CF02, 3},
		{"crc:width=12,poly=80F,init=0,refin=0,refout=1,xorout=0", 0xDAF, 2},
		{"crc:width=31,poly=04C11DB7,init=7FFFFFFF,refin=0,refout=0,xorout=7FFFFFFF", 0x0CE9E46C, 4},
		{"crc:width=8,poly=31,init=0,refin=1,refout=1,xorout=0", 0xA1, 1},
		{"CRC:Width=24,poly=0x00065B,init=0x555555,refin=1,refout=1,xorout=0", 0xC25A56, 3},
		{"crc:xorout=0,refout=0,refin=0,init=0,poly=233,width=10", 0x199, 2},
		{"crc:width=16,poly=1021,init=FFFF,refin=1,refout=1,xorout=FFFF", 0x906E, 2},
	};
	for (auto c : cases) {
		checkkind k = kind(c.name);
		EXPECT_EQ(value(k, "123456789"), c.check) << c.name;
		EXPECT_EQ(k.bytes, c.bytes) << c.name;
	}
	checkkind stm32 = kind("crc32-stm32");
	EXPECT_EQ(value(stm32, "12345678"), 0xFEFC54F9u);
	EXPECT_EQ(stm32.bytes, 4u);
	EXPECT_EQ(stm32.how, checkhow::words);
}

// Random data, against python3-crcmod (the word check: CRC-32/MPEG-2 of
// each word's bytes reversed; the sums: python's sum()).
TEST(crc, randomdata)
{
	struct {
		size_t n;
		uint64_t seed;
		const char *name;
		uint32_t want;
	} cases[] = {
		{4100, 1, "crc32", 0x064B5F15},
		{4100, 1, "crc32-mpeg2", 0x65804AA1},
		{4100, 1, "crc32-stm32", 0xE38F8FEB},
		{4100, 1, "crc32c", 0xB849BE53},
		{4100, 1, "crc16-ibm3740", 0x36CD},
		{4100, 1, "crc16-xmodem", 0x2F6C},
		{4100, 1, "crc16-kermit", 0x4A78},
		{4100, 1, "crc16-modbus", 0xEDB0},
		{4100, 1, "crc16-arc", 0xFFB0},
		{4100, 1, "sum32", 0x8004D},
		{4100, 1, "sum8-zero", 0xB3},
		{4100, 1, "crc:width=8,poly=07,init=00,refin=0,refout=0,xorout=00", 0x3E},
		{4100, 1, "crc:width=24,poly=864CFB,init=B704CE,refin=0,refout=0,xorout=0", 0x9807B5},
		{4100, 1, "crc:width=8,poly=31,init=0,refin=1,refout=1,xorout=0", 0x13},
		{4100, 1, "crc:width=16,poly=1021,init=FFFF,refin=1,refout=1,xorout=FFFF", 0x301F},
		{1027, 7, "crc32", 0x7199DA49},
		{1027, 7, "crc32-mpeg2", 0x4C1C161E},
		{1027, 7, "crc32c", 0x5C8306C8},
		{1027, 7, "crc16-ibm3740", 0x4E99},
		{1027, 7, "crc16-kermit", 0x00F5},
		{1027, 7, "crc16-modbus", 0xF180},
		{1027, 7, "sum8", 0xFC},
		{1027, 7, "sum16", 0xEFFC},
		{1027, 7, "sum32", 0x1EFFC},
		{1027, 7, "sum8-zero", 0x04},
		{1027, 7, "crc:width=24,poly=864CFB,init=B704CE,refin=0,refout=0,xorout=0", 0xE5440B},
		{1027, 7, "crc:width=8,poly=31,init=0,refin=1,refout=1,xorout=0", 0xAF},
	};
	for (auto c : cases) {
		auto d = data(c.n, c.seed);
		EXPECT_EQ(value(kind(c.name), d.data(), d.size()), c.want) << c.name << " over " << c.n;
	}
	// The sum's lanes at their fullest.
	std::vector<unsigned char> ff(5000, 0xFF);
	EXPECT_EQ(value(kind("sum32"), ff.data(), ff.size()), 5000u * 0xFF);
}

// Fed in three pieces, cut at every pair of places, each kind comes to the
// value it has of the bytes at once: the eight-byte steps, the bytes left
// over and the words of the word check held across the cuts.
TEST(crc, pieces)
{
	auto d = data(52, 3);
	for (const char *name : everykind) {
		checkkind k = kind(name);
		uint32_t whole = value(k, d.data(), d.size());
		for (size_t i = 0; i <= d.size(); i++)
			for (size_t j = i; j <= d.size(); j++) {
				check c(k);
				c.feed(d.data(), i);
				c.feed(d.data() + i, j - i);
				c.feed(d.data() + j, d.size() - j);
				ASSERT_EQ(c.value(), whole) << name << " cut at " << i << " and " << j;
			}
	}
}

// Carried on from the value of the bytes before, as the map's CRC-32 is
// made piece by piece.
TEST(crc, resume)
{
	auto d = data(37, 5);
	for (const char *name : everykind) {
		checkkind k = kind(name);
		if (k.how == checkhow::words)
			continue; // a value knows nothing of a word half fed
		uint32_t whole = value(k, d.data(), d.size());
		for (size_t i = 0; i <= d.size(); i++) {
			check c(k);
			c.resume(value(k, d.data(), i));
			c.feed(d.data() + i, d.size() - i);
			EXPECT_EQ(c.value(), whole) << name << " resumed at " << i;
		}
	}
	EXPECT_EQ(::crc32(::crc32(0, d.data(), 20), d.data() + 20, d.size() - 20), value(kind("crc32"), d.data(), d.size()));
}

TEST(crc, names)
{
	struct {
		const char *text;
		kindfault f;
	} cases[] = {
		{"crc33", kindfault::unknown},
		{"crc32 ", kindfault::unknown},
		{"", kindfault::unknown},
		{"sum", kindfault::unknown},
		{"crc:", kindfault::param},
		{"crc:width=8,poly=7,init=0,refin=0,refout=0,xorout=0,", kindfault::param},
		{"crc:width=8,poly=7,init=0,refin=0,refout=0,xorout=0,poly=7", kindfault::param},
		{"crc:width=8,poly=7,init=0,refin=0,refout=0,xor=0", kindfault::param},
		{"crc:width=8,poly=7,init=0,refin=0,refout=0", kindfault::missing},
		{"crc:width=7,poly=7,init=0,refin=0,refout=0,xorout=0", kindfault::width},
		{"crc:width=33,poly=7,init=0,refin=0,refout=0,xorout=0", kindfault::width},
		{"crc:width=8,poly=107,init=0,refin=0,refout=0,xorout=0", kindfault::value},
		{"crc:width=8,poly=7,init=0,refin=2,refout=0,xorout=0", kindfault::value},
		{"crc:width=8,poly=7,init=0,refin=0,refout=0,xorout=0x", kindfault::value},
		{"crc:width=8,poly=7,init=,refin=0,refout=0,xorout=0", kindfault::value},
		{"crc:width=8,poly=G,init=0,refin=0,refout=0,xorout=0", kindfault::value},
		{"crc:width=32,poly=1FFFFFFFF,init=0,refin=0,refout=0,xorout=0", kindfault::value},
		{"crc:width=x,poly=7,init=0,refin=0,refout=0,xorout=0", kindfault::value},
	};
	for (auto c : cases) {
		checkkind k{};
		EXPECT_EQ(parsekind(c.text, strlen(c.text), k), c.f) << c.text;
	}
	// Only the n characters given are the name.
	checkkind k{};
	EXPECT_EQ(parsekind("crc32@8000", 5, k), kindfault::none);
	EXPECT_EQ(k.row, int(named::crc32));

	// Every kind's name, as the message lists them and as it is parsed again.
	std::string list = kindnames();
	for (const char *name : everykind) {
		checkkind a = kind(name), b{};
		char buf[128];
		int n = kindname(a, buf, sizeof buf);
		ASSERT_GT(n, 0);
		ASSERT_EQ(parsekind(buf, size_t(n), b), kindfault::none) << buf;
		EXPECT_EQ(value(a, "123456789"), value(b, "123456789")) << buf;
		if (a.row >= 0) {
			EXPECT_NE(list.find(std::string(buf) + ", "), std::string::npos) << buf;
		}
	}
	EXPECT_NE(list.find("crc:width=W,poly=P,init=I,refin=0|1,refout=0|1,xorout=X"), std::string::npos);
}
