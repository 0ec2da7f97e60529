#include "flat.h"
#include "image/place.h"
#include "image/stamp.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnock;

namespace {

image img;

struct chunk {
	// An offset from the start of the image, not a load address: the base is only added by the
	// stamping, so data at 0x10 under base 0x8000 are the bytes from 8010 on.
	uint64_t at;
	std::string bytes;
};

// The image of the chunks, as a conversion leaves it: marked and filled.
void make(const std::vector<chunk> &chunks, unsigned char fill)
{
	clearimage(img);
	img.mark = 1;
	for (const chunk &c : chunks)
		for (size_t i = 0; i < c.bytes.size();) {
			uint64_t x = c.at + i;
			// Each pass stops at the end of a page, since pageof gives one page and k is the place
			// within it. With 0x10 bytes left in the page and 0x100 to place, the first pass
			// places 0x10 and the next starts another page at k = 0.
			size_t k = size_t(x & pmask), m = c.bytes.size() - i;
			m = m < psize - k ? m : psize - k;
			placeslow(
				*pageof(img, x), k, m, reinterpret_cast<const unsigned char *>(c.bytes.data() + i), 1);
			i += m;
		}
	fillgaps(img, fill);
}

std::vector<stamp> parse(const std::vector<std::string> &texts)
{
	std::vector<stamp> st;
	for (const std::string &s : texts) {
		stamp one{};
		kindfault kf;
		// A text that starts with "length " goes to parselength without those 7 characters; any
		// other is a check stamp.
		bool length = s.rfind("length ", 0) == 0;
		stampsyntax e = length ? parselength(s.c_str() + 7, one) : parsestamp(s.c_str(), one, kf);
		// Not an ASSERT, which cannot be used in a function that returns a value. A text that
		// fails still adds its stamp, so that places in the result match those in texts.
		EXPECT_EQ(e, stampsyntax::none) << s;
		st.push_back(one);
	}
	return st;
}

// What the stamps must make of the image as flat bytes: each value made of
// the bytes as those before left them, written at its slot.
std::string model(std::string b, uint64_t base, const std::vector<stamp> &st)
{
	for (const stamp &s : st) {
		unsigned w = s.length ? 4 : s.kind.bytes;
		// END-4 in 0x10000 bytes gives slot 0xFFFC; address 20018000 over base 20000000 gives slot
		// 0x18000.
		uint64_t slot = s.fromend ? b.size() - s.at : s.at - base;
		uint32_t v = uint32_t(b.size());
		if (!s.length) {
			check c(s.kind);
			auto *p = reinterpret_cast<const unsigned char *>(b.data());
			if (s.ranged) {
				// Both ends of a range belong to it, hence the + 1: 8010-83FF over base 8000 is
				// 0x3F0 bytes from offset 0x10.
				c.feed(p + s.from - base, size_t(s.to - s.from + 1));
			} else {
				// Without a range the check runs over the whole image less its own slot, the bytes
				// after the slot following those before it directly.
				c.feed(p, size_t(slot));
				c.feed(p + slot + w, size_t(b.size() - slot - w));
			}
			v = c.value();
		}
		// For 31C3 in two bytes, high byte first shifts by 8 and then 0, writing 31 C3; low byte
		// first writes C3 31.
		for (unsigned k = 0; k < w; k++)
			b[size_t(slot + k)] = char(v >> 8 * (s.be ? w - 1 - k : k));
	}
	return b;
}

std::string pattern(size_t n, unsigned seed)
{
	std::string s(n, '\0');
	// i * 131 alone would repeat every 256 bytes; the XOR with i >> 7 changes from one 128-byte
	// stretch to the next, so that bytes read from a wrong place are more likely to show.
	for (size_t i = 0; i < n; i++)
		s[i] = char((i * 131 + seed) ^ (i >> 7));
	return s;
}

} // namespace

TEST(stamp, forms)
{
	struct {
		const char *text;
		bool fromend;
		uint64_t at;
		bool be, over, ranged;
		uint64_t from, to;
	} cases[] = {
		{"crc32@END-4", true, 4, false, false, false, 0, 0},
		{"crc32@end-0x10:be", true, 16, true, false, false, 0, 0},
		{"crc32@END-16", true, 16, false, false, false, 0, 0},
		{"crc32@0x8000FFFC", false, 0x8000FFFC, false, false, false, 0, 0},
		// The last address there is, as a slot and as a range's end.
		{"sum8@FFFFFFFF", false, 0xFFFFFFFF, false, false, false, 0, 0},
		{"crc32@0=0-FFFFFFFF", false, 0, false, false, true, 0, 0xFFFFFFFF},
		{"crc16-xmodem@fffe=0-FFFD:be", false, 0xFFFE, true, false, true, 0, 0xFFFD},
		{"crc16-xmodem@FFFE:be=0x0-0xFFFD", false, 0xFFFE, true, false, true, 0, 0xFFFD},
		{"sum8-zero@END-1:over", true, 1, false, true, false, 0, 0},
		{"crc32@100:le:over=10-10", false, 0x100, false, true, true, 0x10, 0x10},
		// A kind by its parameters holds '=', ',' and ':' of its own.
		{"crc:width=16,poly=1021,init=0,refin=0,refout=0,xorout=0@100=0-FF", false, 0x100, false, false, true,
			0, 0xFF},
	};
	for (auto c : cases) {
		stamp st{};
		kindfault kf;
		ASSERT_EQ(parsestamp(c.text, st, kf), stampsyntax::none) << c.text;
		EXPECT_FALSE(st.length);
		EXPECT_EQ(st.fromend, c.fromend) << c.text;
		EXPECT_EQ(st.at, c.at) << c.text;
		EXPECT_EQ(st.be, c.be) << c.text;
		EXPECT_EQ(st.over, c.over) << c.text;
		EXPECT_EQ(st.ranged, c.ranged) << c.text;
		if (c.ranged) {
			EXPECT_EQ(st.from, c.from) << c.text;
			EXPECT_EQ(st.to, c.to) << c.text;
		}
	}
	struct {
		const char *text;
		stampsyntax e;
	} bad[] = {
		{"crc32", stampsyntax::noat},
		{"crc33@0", stampsyntax::kind},
		{"@0", stampsyntax::kind},
		{"crc32@", stampsyntax::addr},
		{"crc32@G", stampsyntax::addr},
		{"crc32@0x", stampsyntax::addr},
		{"crc32@100000000", stampsyntax::addr},
		{"crc32@ENDS", stampsyntax::addr},
		{"crc32@END4", stampsyntax::addr},
		{"crc32@END-", stampsyntax::addr},
		{"crc32@END-1F", stampsyntax::addr},
		{"crc32@0=5-4", stampsyntax::range},
		{"crc32@0=5", stampsyntax::range},
		{"crc32@0=1-2=3-4", stampsyntax::range},
		{"crc32@0=1-2x", stampsyntax::range},
		{"crc32@0:bee", stampsyntax::suffix},
		{"crc32@0:be:be", stampsyntax::suffix},
		{"crc32@0:be:le", stampsyntax::suffix},
		{"crc32@100:over:be=10-1F:le", stampsyntax::suffix},
		{"crc32@0:", stampsyntax::suffix},
	};
	for (auto c : bad) {
		stamp st{};
		kindfault kf;
		EXPECT_EQ(parsestamp(c.text, st, kf), c.e) << c.text;
	}
	stamp st{};
	kindfault kf;
	// END alone: after the image's last byte, with the suffixes and a range.
	ASSERT_EQ(parsestamp("crc32@end:be=0-3", st, kf), stampsyntax::none);
	EXPECT_TRUE(st.atend && st.be && st.ranged && !st.fromend);
	ASSERT_EQ(parselength("END:over", st), stampsyntax::none);
	EXPECT_TRUE(st.atend && st.over && st.length);
	EXPECT_EQ(parsestamp("crc:width=8@0", st, kf), stampsyntax::kind);
	EXPECT_EQ(kf, kindfault::missing);

	EXPECT_EQ(parselength("END-8:be", st), stampsyntax::none);
	EXPECT_TRUE(st.length && st.fromend && st.be && st.at == 8 && !st.ranged);
	EXPECT_EQ(parselength("10=0-F", st), stampsyntax::suffix);
	EXPECT_EQ(parselength("crc32@10", st), stampsyntax::addr);
}

// Stamps written into images of pages made and never made, against the
// image as flat bytes with the same stamps written into it.
TEST(stamp, written)
{
	struct {
		const char *what;
		std::vector<chunk> data;
		uint64_t base, len;
		unsigned char fill;
		std::vector<std::string> stamps;
	} cases[] = {
		{"at the end", {{0, pattern(0xF000, 1)}}, 0, 0x10000, 0xFF, {"crc32@END-4"}},
		{"high byte first, one range", {{0x10, pattern(0x200, 2)}}, 0x8000, 0x400, 0,
			{"crc16-modbus@8000:be=8010-83FF"}},
		// Each over the image as the one before left it: the last one's
		// range holds the slots before.
		{"in order", {{0, pattern(0x1000, 3)}}, 0, 0x1000, 0xFF,
			{"length END-8:be:over", "sum8-zero@FF0:over=0-FEF", "crc32@END-4:over=0-FFB"}},
		// A slot in a page that no data touched, one across two pages, one
		// past the data in the length --size gives.
		{"pages never made", {{0, pattern(0x100, 4)}, {0x30000, pattern(0x100, 5)}}, 0x20000000, 0x40000, 0xA5,
			{"crc32-stm32@20018000=20000000-20017FFF", "crc32c@2001FFFE:be=20020002-2003FFFC",
				"crc:width=24,poly=864CFB,init=B704CE,refin=0,refout=0,xorout=0@END-3"}},
		{"the word check over its range", {{0, pattern(0x1003, 6)}}, 0, 0x1008, 0,
			{"crc32-stm32@END-4=1-1000"}},
		{"END-N at the image's first byte", {{0x10, pattern(0x100, 9)}}, 0, 0x200, 0xFF, {"crc32@END-512"}},
	};
	for (auto &c : cases) {
		make(c.data, c.fill);
		std::string before = flat(img, c.fill, c.len);
		auto st = parse(c.stamps);
		std::vector<stamped> done(st.size());
		stampwhy why;
		stamping t{&img, c.fill, c.base, c.len};
		ASSERT_EQ(applystamps(t, st.data(), st.size(), done.data(), why), stampfault::none) << c.what;
		std::string after = flat(img, c.fill, c.len), want = model(before, c.base, st);
		ASSERT_EQ(after.size(), want.size());
		for (size_t i = 0; i < want.size(); i++)
			ASSERT_EQ(after[i], want[i]) << c.what << ": byte " << std::hex << i;
		// The marks are those of the inputs alone.
		uint64_t data = 0;
		blocks(img, [&](uint64_t from, uint64_t to) { data += to - from; });
		uint64_t given = 0;
		for (const chunk &d : c.data)
			given += d.bytes.size();
		EXPECT_EQ(data, given) << c.what;
	}
}

// Each fault, told with its figures, and the image left as it was even
// where the stamps before the bad one were good.
TEST(stamp, refused)
{
	struct {
		std::vector<std::string> stamps;
		uint64_t len;
		stampfault f;
		size_t i;
		uint64_t a0, a1, b0, b1;
	} cases[] = {
		{{"crc32@END-4", "crc32@END-0x1001"}, 0x1000, stampfault::before, 1, 0x1001, 0, 0x1000, 0},
		{{"crc32@END-2"}, 0x1000, stampfault::slotout, 0, 0x1FFE, 0x2001, 0x1000, 0x1FFF},
		{{"crc16-arc@FFF"}, 0x1000, stampfault::slotout, 0, 0xFFF, 0x1000, 0x1000, 0x1FFF},
		{{"sum8@2000"}, 0x1000, stampfault::slotout, 0, 0x2000, 0x2000, 0x1000, 0x1FFF},
		{{"crc32@1FF0=1000-2000"}, 0x1000, stampfault::rangeout, 0, 0x1000, 0x2000, 0x1000, 0x1FFF},
		{{"crc32@1FF0=FFF-1FEF"}, 0x1000, stampfault::rangeout, 0, 0xFFF, 0x1FEF, 0x1000, 0x1FFF},
		{{"crc32@1FF0=1000-1FF3"}, 0x1000, stampfault::rangeslot, 0, 0x1000, 0x1FF3, 0x1FF0, 0x1FF3},
		{{"crc32@1FF0=1FF3-1FFF"}, 0x1000, stampfault::rangeslot, 0, 0x1FF3, 0x1FFF, 0x1FF0, 0x1FF3},
		{{"crc32@1FF0=1000-1FEB", "sum16@1FEE=1000-1FEB", "crc16-xmodem@1FF3"}, 0x1000, stampfault::overlap, 2,
			0x1FF3, 0x1FF4, 0x1FF0, 0x1FF3},
		// A later slot in an earlier range, which the earlier check would
		// not cover as it ends up.
		{{"crc32@END-4", "length END-8"}, 0x1000, stampfault::stale, 1, 0x1FF8, 0x1FFB, 0x1000, 0x1FFF},
		{{"sum8@1800=1801-1FFF", "crc32@1FF0=1000-1FEF"}, 0x1000, stampfault::stale, 1, 0x1FF0, 0x1FF3, 0x1801,
			0x1FFF},
		// A slot inside the range off a word's edge, near its end and further in.
		{{"crc32-stm32@END-5"}, 0x1000, stampfault::wordslot, 0, 0x1FFB, 0x1FFE, 0x1000, 0x1FFF},
		{{"crc32-stm32@1FF6"}, 0x1000, stampfault::wordslot, 0, 0x1FF6, 0x1FF9, 0x1000, 0x1FFF},
		{{"crc32@1FF0=1000-1FEB", "sum16@1FEF=1000-1FEB"}, 0x1000, stampfault::overlap, 1, 0x1FEF, 0x1FF0,
			0x1FF0, 0x1FF3},
		{{"crc32-stm32@END-4=1000-1FFA"}, 0x1000, stampfault::words, 0, 0xFFB, 0, 0, 0},
		{{"crc32-stm32@END-4"}, 0x1002, stampfault::words, 0, 0xFFE, 0, 0, 0},
		// The data end at 17FF.
		{{"length END-4", "crc32@17FE"}, 0x1000, stampfault::data, 1, 0x17FE, 0, 0, 0},
	};
	for (auto &c : cases) {
		make({{0, pattern(0x800, 7)}}, 0xFF);
		std::string before = flat(img, 0xFF, c.len);
		auto st = parse(c.stamps);
		std::vector<stamped> done(st.size());
		stampwhy why;
		stamping t{&img, 0xFF, 0x1000, c.len};
		EXPECT_EQ(applystamps(t, st.data(), st.size(), done.data(), why), c.f) << c.stamps.back();
		EXPECT_EQ(why.f, c.f);
		EXPECT_EQ(why.i, c.i) << c.stamps.back();
		EXPECT_EQ(why.a0, c.a0) << c.stamps.back();
		EXPECT_EQ(why.a1, c.a1) << c.stamps.back();
		EXPECT_EQ(why.b0, c.b0) << c.stamps.back();
		EXPECT_EQ(why.b1, c.b1) << c.stamps.back();
		if (c.f == stampfault::overlap) {
			EXPECT_EQ(why.other, 0u);
		}
		EXPECT_EQ(flat(img, 0xFF, c.len), before) << c.stamps.back();
	}
}

// A page that one run of records gave whole, as objcopy's records give
// it, is filled without a mark: its bytes are data all the same.
TEST(stamp, overawholepage)
{
	clearimage(img);
	img.mark = 1;
	std::string d = pattern(psize, 8);
	page *pg = pageof(img, 0);
	ASSERT_NE(pg, nullptr);
	for (size_t k = 0; k < psize; k += 16)
		placebytes(*pg, k, 16, reinterpret_cast<const unsigned char *>(d.data() + k), 1);
	fillgaps(img, 0xFF);
	auto st = parse({"crc32@END-4"});
	stamped done;
	stampwhy why;
	stamping t{&img, 0xFF, 0, psize};
	EXPECT_EQ(applystamps(t, st.data(), 1, &done, why), stampfault::data);
	EXPECT_EQ(why.a0, psize - 4);
	EXPECT_EQ(flat(img, 0xFF, psize), d);
}

TEST(stamp, described)
{
	make({{0, "123456789"}}, 0xFF);
	auto st = parse({"crc16-xmodem@10000:be=0-8", "length FFF8", "crc32@END-4"});
	std::vector<stamped> done(st.size());
	stampwhy why;
	stamping t{&img, 0xFF, 0, 0x10008};
	ASSERT_EQ(applystamps(t, st.data(), st.size(), done.data(), why), stampfault::none);
	EXPECT_EQ(done[0].value, 0x31C3u);
	const char *want[] = {
		"crc16-xmodem 00010000-00010001 be over 0000-0008 = 31C3",
		"length FFF8-FFFB le = 00010008",
		nullptr,
	};
	char buf[160];
	for (size_t i = 0; i < st.size(); i++) {
		ASSERT_GT(describe(st[i], done[i], buf, sizeof buf), 0);
		if (want[i]) {
			EXPECT_STREQ(buf, want[i]);
		}
	}
	describe(st[2], done[2], buf, sizeof buf);
	EXPECT_EQ(std::string(buf).rfind("crc32 00010004-00010007 le over 00000000-00010007 less the slot = ", 0), 0u)
		<< buf;
}

// A 64 KiB image filled FF, stamped as srec_cat stamps it: -crc32-l-e,
// -STM32_Little_Endian, and -crc16-b-e -xmodem over a cropped range (the
// values it wrote, kept).
TEST(stamp, aspeer)
{
	auto lcg = [](size_t n, uint64_t seed) {
		std::string d(n, '\0');
		for (auto &b : d) {
			seed = seed * 6364136223846793005u + 1442695040888963407u;
			b = char(seed >> 56);
		}
		return d;
	};
	struct {
		const char *stamp;
		uint64_t slot;
		const char *bytes;
	} cases[] = {
		{"crc32@END-4", 0xFFFC, "\x20\x08\xBE\x3D"},
		{"crc32-stm32@END-4", 0xFFFC, "\x42\xC0\x2B\x66"},
		{"crc16-xmodem@FFF0:be=0-7FFF", 0xFFF0, "\x0C\xBE"},
	};
	for (auto c : cases) {
		make({{0, lcg(0x4000, 11)}, {0x8000, lcg(0x100, 12)}}, 0xFF);
		auto st = parse({c.stamp});
		stamped done;
		stampwhy why;
		stamping t{&img, 0xFF, 0, 0x10000};
		ASSERT_EQ(applystamps(t, st.data(), 1, &done, why), stampfault::none);
		std::string b = flat(img, 0xFF, 0x10000);
		EXPECT_EQ(b.substr(size_t(c.slot), strlen(c.bytes)), c.bytes) << c.stamp;
	}
}
