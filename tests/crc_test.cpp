#include "crc/crc.h"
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
	"crc32",
	"crc32-mpeg2",
	"crc32-stm32",
	"crc32c",
	"crc16-ibm3740",
	"crc16-xmodem",
	"crc16-kermit",
	"crc16-modbus",
	"crc16-arc",
	"crc16-aug-ccitt",
	"sum8",
	"sum16",
	"sum32",
	"sum8-zero",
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
		{"crc16-aug-ccitt", 0xE5CC, 2},
		{"crc16-spi-fujitsu", 0xE5CC, 2},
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
	EXPECT_EQ(::crc32(::crc32(0, d.data(), 20), d.data() + 20, d.size() - 20),
		value(kind("crc32"), d.data(), d.size()));
}

namespace {

// A CRC by its definition, a bit at a time: what the sliced tables and the
// carry-less folds must come to at every length and alignment.
uint32_t bitwise(const checkkind &k, const unsigned char *p, size_t n)
{
	auto refl = [](uint32_t v, unsigned w) {
		uint32_t r = 0;
		for (unsigned i = 0; i < w; i++, v >>= 1)
			r = r << 1 | (v & 1);
		return r;
	};
	uint64_t top = uint64_t(1) << (k.width - 1), all = (uint64_t(1) << k.width) - 1, reg = k.init;
	for (size_t i = 0; i < n; i++) {
		reg ^= uint64_t(k.refin ? refl(p[i], 8) : p[i]) << (k.width - 8);
		for (int b = 0; b < 8; b++)
			reg = (reg & top ? reg << 1 ^ k.poly : reg << 1) & all;
	}
	return (k.refout ? refl(uint32_t(reg), k.width) : uint32_t(reg)) ^ k.xorout;
}

} // namespace

// Every CRC of the catalogue and of each shape by parameters, over random
// bytes of lengths about each step of the folds (16 and 64 bytes, the 128
// where they start) and the slices, from each alignment of the first byte.
TEST(crc, definition)
{
	auto d = data(70000, 13);
	const size_t lengths[] = {
		0, 1, 3, 15, 16, 17, 63, 64, 65, 127, 128, 129, 143, 191, 192, 193, 255, 256, 257, 1001, 4099, 65537};
	for (const char *name : everykind) {
		checkkind k = kind(name);
		if (k.how != checkhow::crc)
			continue;
		for (size_t n : lengths)
			for (size_t at = 0; at < 16; at++)
				ASSERT_EQ(value(k, d.data() + at, n), bitwise(k, d.data() + at, n))
					<< name << ", " << n << " bytes from " << at;
	}
	// A reflected CRC-32 by its parameters takes the folds with its own
	// constants: CRC-32C so given, and CRC-32/JAMCRC.
	checkkind c = kind("crc:width=32,poly=1EDC6F41,init=FFFFFFFF,refin=1,refout=1,xorout=FFFFFFFF");
	EXPECT_EQ(value(c, d.data() + 1, 4099), value(kind("crc32c"), d.data() + 1, 4099));
	checkkind jam = kind("crc:width=32,poly=04C11DB7,init=FFFFFFFF,refin=1,refout=1,xorout=0");
	EXPECT_EQ(value(jam, d.data() + 3, 1001), bitwise(jam, d.data() + 3, 1001));
}

// The CRC-32 against zlib's (python3's zlib.crc32) over long random data,
// whole and from odd places.
TEST(crc, zlib)
{
	struct {
		size_t n;
		uint64_t seed;
		uint32_t whole, from5, trimmed; // of [0, n), [5, n), [3, n - 2)
	} cases[] = {
		{1048589, 9, 0x773A82BD, 0xE56D9F4D, 0x9B3C2E5C},
		{65543, 11, 0xC6228CBE, 0x4E5E9221, 0x2B7AEA6C},
		{333, 2, 0xB0BFF2A9, 0xD31FA40B, 0x2DAC8345},
	};
	checkkind k = kind("crc32");
	for (auto c : cases) {
		auto d = data(c.n, c.seed);
		EXPECT_EQ(value(k, d.data(), c.n), c.whole) << c.n;
		EXPECT_EQ(value(k, d.data() + 5, c.n - 5), c.from5) << c.n;
		EXPECT_EQ(value(k, d.data() + 3, c.n - 5), c.trimmed) << c.n;
		EXPECT_EQ(crc32(0, d.data(), c.n), c.whole) << c.n;
	}
}

// A run of one byte fed at once comes to what its bytes fed one by one
// make, for each kind: short runs, runs about the long path's start and a
// page's size, after a head of data that leaves a word of the word check
// half fed.
TEST(crc, fillruns)
{
	auto head = data(3, 17);
	const uint64_t lengths[] = {0, 1, 4095, 4096, 4097, 65535, 65536, 65537, 196611};
	for (const char *name : everykind) {
		checkkind k = kind(name);
		for (unsigned char fill : {0x00, 0xFF, 0x5A})
			for (uint64_t n : lengths)
				for (size_t h = 0; h <= head.size(); h++) {
					check once(k), bytes(k);
					once.feed(head.data(), h);
					once.feedfill(fill, n);
					std::vector<unsigned char> run(size_t(n), fill);
					bytes.feed(head.data(), h);
					bytes.feed(run.data(), run.size());
					ASSERT_EQ(once.value(), bytes.value())
						<< name << ", " << n << " of " << int(fill) << " after " << h;
				}
	}
	// Runs longer than the powers kept, by the sum's arithmetic and by
	// halves fed in turn.
	check sum(kind("sum32")), crc(kind("crc32")), halves(kind("crc32"));
	sum.feedfill(0xFF, uint64_t(1) << 41 | 3);
	EXPECT_EQ(sum.value(), 3u * 0xFF);
	crc.feedfill(0xA5, uint64_t(3) << 39);
	for (int i = 0; i < 3; i++)
		halves.feedfill(0xA5, uint64_t(1) << 39);
	EXPECT_EQ(crc.value(), halves.value());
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
		{"crc:width=8,poly=7,init=0,refin=0,refout=0,xorout=100", kindfault::value},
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
