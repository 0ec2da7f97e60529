// Motorola S-records as inputs: tables of cases of S1, S2 and S3 data with
// their terminators S9, S8 and S7, S5 and S6 counts, checksums, the faults
// at their places, files that mix the two formats, and S-record and Intel
// HEX inputs merged into one image; each form of the fast reader against
// the others.
#include "convert/convert.h"
#include "convert/parallel.h"
#include "flat.h"
#include "format/srec.h"
#include "records.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnock;
using namespace std::string_literals;

namespace fs = std::filesystem;

namespace {

std::string hex2(unsigned v)
{
	char s[3];
	snprintf(s, sizeof s, "%02X", v & 0xFF);
	return s;
}

// The address bytes of an S-record type.
unsigned width(unsigned type)
{
	return sraddr[type];
}

// One S-record of type t at address a with the data d, its count and
// checksum right unless off or count say otherwise, and the line end.
std::string srec(unsigned t, uint32_t a, const std::string &d = "", const char *eol = "\n", int off = 0, int count = -1)
{
	unsigned w = width(t), n = count >= 0 ? unsigned(count) : unsigned(w + d.size() + 1);
	std::string s = "S" + std::to_string(t) + hex2(n);
	unsigned sum = n;
	for (unsigned k = w; k-- > 0;) {
		s += hex2(a >> (8 * k));
		sum += (a >> (8 * k)) & 0xFF;
	}
	for (unsigned char c : d) {
		s += hex2(c);
		sum += c;
	}
	return s + hex2((~sum + unsigned(off)) & 0xFF) + eol;
}

std::string lower(std::string s)
{
	for (auto &c : s)
		if (c >= 'A' && c <= 'F')
			c = char(c - 'A' + 'a');
	return s;
}

std::string bytes(size_t n, unsigned seed)
{
	std::mt19937 rng(seed);
	std::string s(n, '\0');
	for (auto &c : s)
		c = char(rng());
	return s;
}

// The records of data from address a on, of type t, len bytes a record
// (cycling through lens), as a tool writes them.
std::string datarecs(
	unsigned t, uint32_t a, const std::string &data, std::vector<size_t> lens = {16}, const char *eol = "\n")
{
	std::string s;
	for (size_t i = 0, k = 0; i < data.size(); k++) {
		size_t n = std::min(lens[k % lens.size()], data.size() - i);
		s += srec(t, uint32_t(a + i), data.substr(i, n), eol);
		i += n;
	}
	return s;
}

const std::string hello = srec(0, 0, "hello.s19");
const std::string b16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";

image img;

struct scratch {
	fs::path dir;
	scratch()
	{
		std::random_device rd;
		do
			dir = fs::temp_directory_path() / ("varnock-srec-" + std::to_string(rd()));
		while (!fs::create_directory(dir));
	}
	~scratch() { fs::remove_all(dir); }
} scratch;

FILE *file(const std::string &text, const char *name = "in.s19")
{
	fs::path p = scratch.dir / name;
	{
		std::ofstream f(p, std::ios::binary);
		f << text;
	}
	FILE *f = fopen(p.string().c_str(), "rb");
	EXPECT_NE(f, nullptr);
	return f;
}

struct outcome {
	result r;
	std::string image;
};

outcome conv(const std::string &text, const opts &o = opts())
{
	FILE *f = file(text);
	outcome out{convert(f, img, o.win, o.nosum), ""};
	fclose(f);
	if (out.r.f == fault::none)
		out.image = flat(img, o.win.fill);
	return out;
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

opts cropping()
{
	opts o;
	o.win.crop = true;
	return o;
}

opts ignoring()
{
	opts o;
	o.nosum = true;
	return o;
}

opts sized(uint64_t size)
{
	opts o;
	o.win.size = size;
	return o;
}

opts moved(int64_t by, bool base = true)
{
	opts o;
	o.win.hasbase = base;
	o.win.moveby = by;
	return o;
}

} // namespace

// S1, S2 and S3 data, each with its own terminator and the others', the
// header skipped, counts that agree, and every spelling the format allows.
TEST(srec, images)
{
	std::string big = bytes(5000, 1);
	struct {
		const char *name;
		std::string text, image;
		opts o = opts();
		uint32_t start = 0; // of the terminator
	} cases[] = {
		{"S1 and S9", hello + srec(1, 0, b16) + srec(9, 0x0100), b16, opts(), 0x100},
		{"S2 and S8", hello + srec(2, 0x10, b16) + srec(8, 0x123456), std::string(16, '\0') + b16, opts(),
			0x123456},
		{"S3 and S7", srec(3, 8, b16) + srec(7, 0x08000131), std::string(8, '\0') + b16, opts(), 0x08000131},
		{"S3 and S9, as some tools end them", srec(3, 0, b16) + srec(9, 0), b16},
		{"S1 with S7", srec(1, 0, "\xAA") + srec(7, 0xFFFFFFFF), "\xAA", opts(), 0xFFFFFFFF},
		{"no header", srec(1, 0, "\x42") + srec(9, 0), "\x42"},
		{"headers anywhere", srec(1, 0, "\x42") + hello + srec(1, 1, "\x43") + srec(9, 0), "\x42\x43"},
		{"an empty header", srec(0, 0) + srec(1, 0, "\x42") + srec(9, 0), "\x42"},
		{"S5 after the data", srec(1, 0, "\x42") + srec(1, 1, "\x43") + srec(5, 2) + srec(9, 0), "\x42\x43"},
		{"S6 after the data", srec(2, 0, "\x42") + srec(6, 1) + srec(8, 0), "\x42"},
		{"S5 of no data", hello + srec(5, 0) + srec(9, 0), ""},
		{"S5 between", srec(1, 0, "\x42") + srec(5, 1) + srec(1, 1, "\x43") + srec(5, 2) + srec(9, 0),
			"\x42\x43"},
		{"a data record of no data", srec(1, 0x40) + srec(1, 0, "\x42") + srec(5, 2) + srec(9, 0), "\x42"},
		{"CR LF", srec(0, 0, "x", "\r\n") + srec(1, 0, b16, "\r\n") + srec(9, 0, "", "\r\n"), b16},
		{"lower case digits", lower(srec(1, 0, "\xAB\xCD")) + lower(srec(9, 0)), "\xAB\xCD"},
		{"blanks before the first", "\n  \r\n\t" + srec(1, 0, "\x42") + srec(9, 0), "\x42"},
		{"a byte order mark", "\xEF\xBB\xBF" + srec(1, 0, "\x42") + srec(9, 0), "\x42"},
		{"a byte order mark and blanks", "\xEF\xBB\xBF\r\n" + srec(1, 0, "\x42") + srec(9, 0), "\x42"},
		{"indented records", srec(1, 0, "\x42") + "  " + srec(1, 1, "\x43") + "\t" + srec(9, 0), "\x42\x43"},
		{"text lines passed over", srec(1, 0, "\x42") + "\n# a note\n" + srec(9, 0), "\x42"},
		{"blanks after a checksum", "S1040000AA51  \r\n" + srec(9, 0), "\xAA"},
		{"out of order", srec(1, 0x10, b16) + srec(1, 0, b16) + srec(9, 0), b16 + b16},
		{"the longest S1", srec(1, 0, std::string(252, '\xEE')) + srec(9, 0), std::string(252, '\xEE')},
		{"the longest S3", srec(3, 0, std::string(250, '\x11')) + srec(7, 0), std::string(250, '\x11')},
		{"S1 at FFFF, past it by its length", srec(1, 0xFFFF, "\x01\x02") + srec(9, 0),
			std::string(0xFFFF, '\0') + "\x01\x02"},
		{"lengths of every kind", datarecs(1, 0, big, {16, 32, 1, 250, 7}) + srec(9, 0), big},
		{"S3 in a window", srec(3, 0x08000000, b16) + srec(7, 0x08000000), b16, based(0x08000000), 0x08000000},
		{"S2 in a window of --size", srec(2, 0x1FFF0, b16) + srec(8, 0), std::string(0x1FFF0, '\0') + b16,
			sized(0x20000)},
		{"S3 cropped at FFFF", srec(3, 0, "\x42") + srec(3, 0x10000, "\x43") + srec(7, 0), "\x42", cropping()},
		{"S3 cropped below the base", srec(3, 0x0FFE, "\x41\x42\x43") + srec(7, 0), "\x43",
			based(0x1000, true)},
		{"moved up", srec(1, 0x10, "\x42") + srec(9, 0), std::string(0x20, '\0') + "\x42", moved(0x10)},
		{"moved down", srec(3, 0x08000010, "\x42") + srec(7, 0), std::string(0x10, '\0') + "\x42",
			moved(-0x08000000)},
		{"no terminator", srec(1, 0, "\x42"), "\x42"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = conv(c.text, c.o);
		ASSERT_EQ(o.r.f, fault::none);
		EXPECT_TRUE(o.r.srec);
		EXPECT_EQ(o.r.nwarn, 0u);
		EXPECT_TRUE(o.image == c.image) << o.image.size() << " bytes, not " << c.image.size();
		EXPECT_EQ(o.r.start.type, c.text.find("S7") != std::string::npos ||
							  c.text.find("S8") != std::string::npos ||
							  c.text.find("S9") != std::string::npos
						  ? 5
						  : 0);
		EXPECT_EQ(o.r.start.addr, c.start);
	}
	// An Intel HEX file is none.
	EXPECT_FALSE(conv(":0100000042BD\n:00000001FF\n").r.srec);
}

// Every fault of an S-record file, at its place.
TEST(srec, faults)
{
	const std::string s9 = srec(9, 0);
	const std::string good = srec(1, 0, b16);
	struct {
		const char *name;
		std::string text;
		fault f;
		uint64_t line, col;
		opts o = opts();
	} cases[] = {
		{"S4", good + "S4030000FC\n" + s9, fault::srtype, 2, 2},
		{"S and a letter", good + "SX030000FC\n" + s9, fault::srtype, 2, 2},
		{"S and a control character",
			good +
				"S\x01"
				"030000FC\n" +
				s9,
			fault::srtype, 2, 2},
		{"S alone on its line", good + "S\n" + s9, fault::linebreak, 2, 2},
		{"S at the end", good + "S", fault::endofinput, 2, 2},
		{"a digit dropped", "S1130000285F245F2212226A0004242900082\n" + s9, fault::srcount, 1, 3},
		{"the checksum's second digit dropped", "S1130000285F245F2212226A000424290008237C2\n" + s9,
			fault::srcount, 1, 3},
		{"a byte too many", "S1130000285F245F2212226A000424290008237C2A00\n" + s9, fault::srcount, 1, 3},
		{"the line ends in the address", "S113000\n" + s9, fault::srcount, 1, 3},
		{"the count too small for S1", "S1020000FD\n" + s9, fault::srcount, 1, 3},
		{"the count too small for S3", "S3040000FB\n", fault::srcount, 1, 3},
		{"an S9 with data", "S9050000AAAAFC\n", fault::srcount, 1, 3},
		{"an S5 with data", good + "S505000100AAAA\n", fault::srcount, 2, 3},
		{"an S5 that counts too many", good + srec(5, 2) + s9, fault::srrecords, 2, 5},
		{"an S5 that counts too few", good + good + srec(5, 1) + s9, fault::srrecords, 3, 5},
		{"an S6 that counts wrong", srec(2, 0, "\x42") + srec(6, 0) + srec(8, 0), fault::srrecords, 2, 5},
		{"a wrong checksum", srec(1, 0, "\x42", "\n", 1) + s9, fault::checksum, 1, 11},
		{"a wrong checksum of a 16-byte record", srec(3, 0, b16, "\n", 1) + srec(7, 0), fault::checksum, 1, 45},
		{"a wrong checksum of the header", srec(0, 0, "hi", "\n", 1) + s9, fault::checksum, 1, 13},
		{"a wrong checksum of the terminator", good + srec(9, 0, "", "\n", 1), fault::checksum, 2, 9},
		{"no checksum", "S1040000AA\n" + s9, fault::nochecksum, 1, 11},
		{"a bad digit", "S10400G0AA51\n" + s9, fault::baddigit, 1, 7},
		{"a bad count", "S1G40000AA51\n" + s9, fault::baddigit, 1, 3},
		{"a blank inside", "S104 0000AA51\n" + s9, fault::baddigit, 1, 5},
		{"a line end in the count", "S1\n" + s9, fault::linebreak, 1, 3},
		{"cut in the data", "S1130000285F", fault::endofinput, 1, 13},
		{"cut before the checksum", "S1040000AA", fault::endofinput, 1, 11},
		{"an Intel HEX record", good + ":0100000042BD\n" + s9, fault::hexinsrec, 2, 1},
		{"an indented Intel HEX record", good + "  :00000001FF\n", fault::hexinsrec, 2, 3},
		{"an S-record in Intel HEX", ":0100000042BD\nS1040000AA51\n:00000001FF\n", fault::srecinhex, 2, 1},
		{"an indented S-record in Intel HEX", ":0100000042BD\r\n\tS9030000FC\r\n", fault::srecinhex, 2, 2},
		{"a merge conflict marker", good + "<<<<<<< HEAD\n" + good + s9, fault::marker, 2, 1},
		{"text after the last record on its line", "S1040000AA51 junk", fault::endofinput, 1, 18},
		{"a wrong checksum last, forgiven", srec(1, 0, "\x42", "\n", 1), fault::endofinput, 2, 1, ignoring()},
		// The window's rules, as for an Intel HEX record's full address.
		{"S2 above FFFF", srec(2, 0x10000, "\x42") + srec(8, 0), fault::above16, 1, 5},
		{"S3 above FFFF after data", good + srec(3, 0x08000000, "\x42") + srec(7, 0), fault::above16, 2, 5},
		{"past the size", srec(3, 0x1000, "\x42") + srec(7, 0), fault::pastsize, 1, 5, sized(0x1000)},
		{"below the base", srec(3, 0x0FFF, "\x42") + srec(7, 0), fault::belowbase, 1, 5, based(0x1000)},
		{"past FFFFFFFF", srec(3, 0xFFFFFFFF, "\x42\x43") + srec(7, 0), fault::past32, 1, 5, based(0)},
		{"moved below 0", srec(1, 0x10, "\x42") + s9, fault::movedbelow, 1, 5, moved(-0x20)},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = conv(c.text, c.o);
		EXPECT_EQ(o.r.f, c.f);
		EXPECT_EQ(o.r.at.line, c.line);
		EXPECT_EQ(o.r.at.col, c.col);
	}
}

// What each fault tells of itself.
TEST(srec, details)
{
	result r = conv("S4030000FC\n").r;
	EXPECT_EQ(r.character, '4');
	r = conv("S1130000285F245F2212226A0004242900082\n").r;
	EXPECT_EQ(r.counts.count, 0x13u);
	EXPECT_TRUE(r.counts.fits);
	EXPECT_EQ(r.counts.digits, 33u);
	r = conv("S1130000285F245F2212226A000424290008237C2A0001\n").r;
	EXPECT_EQ(r.counts.digits, 42u);
	r = conv("S3040000FB\n").r;
	EXPECT_FALSE(r.counts.fits);
	EXPECT_EQ(r.counts.type, 3u);
	EXPECT_EQ(r.counts.least, 5u);
	r = conv(srec(1, 0, "a") + srec(1, 1, "b") + srec(5, 7)).r;
	EXPECT_EQ(r.f, fault::srrecords);
	EXPECT_EQ(r.counts.type, 5u);
	EXPECT_EQ(r.counts.count, 7u);
	EXPECT_EQ(r.counts.records, 2u);
	r = conv(srec(1, 0, "\x42", "\n", 3) + srec(9, 0)).r;
	EXPECT_EQ(r.sum.given, 0xBC);
	EXPECT_EQ(r.sum.want, 0xB9);
	// The --base hint: the lowest data address of the rest.
	r = conv(srec(2, 0x20000, "\x42") + srec(2, 0x10000, "\x41") + srec(8, 0)).r;
	EXPECT_EQ(r.f, fault::above16);
	EXPECT_FALSE(r.dataplaced);
	EXPECT_EQ(r.addr, 0x20000u);
	EXPECT_EQ(r.lowest, 0x10000u);
}

// --ignore-checksums: as for Intel HEX, a wrong checksum or none at all
// converts with a warning; one digit alone stays a fault.
TEST(srec, checksums)
{
	outcome o = conv(srec(1, 0, "\x42", "\n", 1) + "S1040001AA\n" + srec(9, 0, "", "\n", 5), ignoring());
	ASSERT_EQ(o.r.f, fault::none);
	EXPECT_TRUE(o.image == "\x42\xAA");
	ASSERT_EQ(o.r.nwarn, 3u);
	EXPECT_EQ(o.r.w[0].kind, warnkind::checksum);
	EXPECT_EQ(o.r.w[0].at.line, 1u);
	EXPECT_EQ(o.r.w[0].at.col, 11u);
	EXPECT_EQ(o.r.w[1].kind, warnkind::nochecksum);
	EXPECT_EQ(o.r.w[1].at.line, 2u);
	EXPECT_EQ(o.r.w[1].at.col, 11u);
	EXPECT_EQ(o.r.w[2].kind, warnkind::checksum);
	EXPECT_EQ(o.r.w[2].at.line, 3u);
	EXPECT_EQ(conv("S1040000AA5\n" + srec(9, 0), ignoring()).r.f, fault::srcount);
	// A byte given again with another value: the later one, with a warning.
	o = conv(srec(1, 0, "\x41\x42") + srec(1, 1, "\x43") + srec(9, 0));
	ASSERT_EQ(o.r.f, fault::none);
	EXPECT_TRUE(o.image == "\x41\x43");
	ASSERT_EQ(o.r.nwarn, 1u);
	EXPECT_EQ(o.r.w[0].kind, warnkind::overlap);
	EXPECT_EQ(o.r.w[0].at.line, 2u);
	EXPECT_EQ(o.r.w[0].at.col, 9u);
	EXPECT_EQ(o.r.w[0].addr, 1u);
}

// After the terminator, and without one.
TEST(srec, ends)
{
	outcome o = conv(srec(1, 0, "\x42") + srec(9, 0) + "\n" + srec(1, 1, "\x43"));
	ASSERT_EQ(o.r.f, fault::none);
	EXPECT_TRUE(o.image == "\x42");
	EXPECT_EQ(o.r.endline, 2u);
	EXPECT_EQ(o.r.after.line, 4u);
	EXPECT_EQ(o.r.after.col, 2u);
	// Only whole data records with their checksum right are told.
	o = conv(srec(1, 0, "\x42") + srec(9, 0) + srec(1, 1, "\x43", "\n", 1) + "junk\n" + hello);
	EXPECT_EQ(o.r.after.line, 0u);
	o = conv(srec(1, 0, "\x42") + srec(9, 0) + srec(3, 1, b16, "\r\n"));
	EXPECT_EQ(o.r.after.line, 3u);
	// No terminator: the image, with the warning at the end.
	struct {
		const char *name;
		std::string text;
		uint64_t line, col;
	} ends[] = {
		{"after a line end", srec(1, 0, "\x42"), 2, 1},
		{"after blank lines", srec(1, 0, "\x42", "\r\n") + "\r\n\r\n", 4, 1},
		{"the line not ended", "S1040000AA51", 1, 13},
		{"16-byte records", datarecs(3, 0, bytes(64, 2), {16}), 5, 1},
		{"after a header alone", hello, 2, 1},
	};
	for (auto &c : ends) {
		SCOPED_TRACE(c.name);
		o = conv(c.text);
		ASSERT_EQ(o.r.f, fault::none);
		EXPECT_EQ(o.r.noend.line, c.line);
		EXPECT_EQ(o.r.noend.col, c.col);
	}
}

// Each form of the reader of 16-byte records this build has, the plain
// one included, against the plain one: files that put records across the
// block's end, with every line end and a fault here and there.
TEST(srec, forms)
{
	std::string data = bytes(300000, 3);
	std::vector<std::string> texts = {
		datarecs(3, 0, data) + srec(7, 0),
		datarecs(2, 0x100000, data, {16}, "\r\n") + srec(8, 0, "", "\r\n"),
		datarecs(1, 0, data.substr(0, 0x10000)) + srec(9, 0),
		lower(datarecs(3, 0x08000000, data, {16, 16, 16, 3})) + srec(7, 0),
		datarecs(3, 0, data.substr(0, 100000)) + srec(3, 0x1000, b16, "\n", 1) + datarecs(3, 0, data),
		datarecs(3, 0, data.substr(0, 200000)) + "S3150000000000000000000000000000000000000000G9\n",
		datarecs(3, 0, data.substr(0, 50000)) + "S3150000000000000000000000000000000000000000000\n",
	};
	opts o = based(0);
	int best = srbest();
	for (size_t i = 0; i < texts.size(); i++) {
		SCOPED_TRACE(i);
		srform = 0;
		outcome plain = conv(texts[i], o);
		for (int form = 1; form <= best; form++) {
			SCOPED_TRACE(form);
			srform = form;
			outcome f = conv(texts[i], o);
			EXPECT_EQ(f.r.f, plain.r.f);
			EXPECT_EQ(f.r.at.line, plain.r.at.line);
			EXPECT_EQ(f.r.at.col, plain.r.at.col);
			EXPECT_TRUE(f.image == plain.image);
		}
	}
	srform = best;
	EXPECT_TRUE(conv(texts[0], o).image == data);
	EXPECT_EQ(conv(texts[4], o).r.at.line, 100000 / 16 + 1);
}

namespace {

// Inputs into one image, each a file of its own, HEX or S-records.
struct merged {
	std::vector<result> r;
	std::string image;
};

merged merge(const std::vector<std::string> &texts, const opts &o = opts())
{
	merged m;
	startimage(img);
	std::vector<FILE *> fs;
	uint64_t left = 0;
	for (size_t i = 0; i < texts.size(); i++) {
		FILE *f = file(texts[i], ("in" + std::to_string(i)).c_str());
		fs.push_back(f);
		m.r.push_back(add(f, img, o.win, o.nosum));
		left += m.r.back().high.n + m.r.back().past.n + m.r.back().low.n;
		if (m.r.back().f != fault::none)
			break;
	}
	if (m.r.back().f == fault::none) {
		result w{};
		if (finishimage(img, o.win, left, w) == fault::none)
			m.image = flat(img, o.win.fill);
	}
	for (FILE *f : fs)
		fclose(f);
	return m;
}

} // namespace

// Intel HEX and S-record inputs merged into one image, each read as its
// first record says, under the same rules: the same byte from two is
// quiet, another value an error at the later one that names the earlier.
TEST(srec, mixed)
{
	std::string boot = bytes(0x100, 4), app = bytes(0x300, 5);
	std::string hex = records(boot) + ":00000001FF\r\n";
	std::string s = datarecs(1, 0x100, app, {32}) + srec(9, 0x100);
	merged m = merge({hex, s});
	ASSERT_EQ(m.r.size(), 2u);
	EXPECT_EQ(m.r[1].f, fault::none);
	EXPECT_FALSE(m.r[0].srec);
	EXPECT_TRUE(m.r[1].srec);
	EXPECT_TRUE(m.image == boot + app);
	m = merge({s, hex});
	EXPECT_TRUE(m.image == boot + app);
	// With a fill between, in a window.
	opts o = based(0x08000000);
	o.win.fill = 0xFF;
	m = merge({datarecs(3, 0x08000000, boot) + srec(7, 0), ":020000040800F2\n:0108000042B5\n:00000001FF\n"}, o);
	EXPECT_TRUE(m.image == boot + std::string(0x700, '\xFF') + "\x42");
	// The same bytes twice, once of each format: quiet.
	m = merge({hex, datarecs(2, 0x10, boot.substr(0x10, 0x20)) + srec(8, 0)});
	EXPECT_EQ(m.r[1].f, fault::none);
	EXPECT_EQ(m.r[1].nwarn, 0u);
	// Another value: the later input's fault, the earlier one named, and
	// its place found again, of either format.
	std::string other = boot.substr(0x20, 0x10);
	other[5] ^= 1;
	m = merge({hex, datarecs(3, 0x20, other) + srec(7, 0)});
	ASSERT_EQ(m.r.size(), 2u);
	EXPECT_EQ(m.r[1].f, fault::conflict);
	EXPECT_EQ(m.r[1].addr, 0x25u);
	EXPECT_EQ(m.r[1].earlier, 0u);
	EXPECT_EQ(m.r[1].at.line, 1u);
	EXPECT_EQ(m.r[1].at.col, 13u + 2 * 5);
	m = merge({datarecs(3, 0x20, other) + srec(7, 0), "\n" + hex});
	ASSERT_EQ(m.r.size(), 2u);
	EXPECT_EQ(m.r[1].f, fault::conflict);
	{
		FILE *f = file(datarecs(3, 0x20, other) + srec(7, 0), "in0");
		position at;
		ASSERT_TRUE(origin(f, 0, 0x25, 0, at));
		EXPECT_EQ(at.line, 1u);
		EXPECT_EQ(at.col, 13u + 2 * 5);
		EXPECT_FALSE(origin(f, 0, 0x30, 0, at));
		fclose(f);
		// Moved, and with a header and a record of its own before.
		f = file(hello + srec(1, 0x1000, "\x42") + srec(1, 0x1021, "\x43\x44") + srec(9, 0), "in1");
		ASSERT_TRUE(origin(f, 1, 0x1022 + 0x100, 0x100, at));
		EXPECT_EQ(at.line, 3u);
		EXPECT_EQ(at.col, 11u);
		fclose(f);
	}
}

// A large S-record file is no file of the threads': it is read on one
// thread, with the image and the result of one thread.
TEST(srec, threads)
{
	std::string data = bytes(200000, 6);
	std::string text = datarecs(3, 0, data) + srec(7, 0x10);
	uint64_t was = parallelmin;
	parallelmin = 0;
	opts o = based(0);
	o.win.jobs = 4;
	outcome many = conv(text, o);
	o.win.jobs = 1;
	outcome one = conv(text, o);
	parallelmin = was;
	ASSERT_EQ(many.r.f, fault::none);
	EXPECT_TRUE(many.r.srec);
	EXPECT_EQ(many.r.start.addr, 0x10u);
	EXPECT_TRUE(many.image == data);
	EXPECT_TRUE(many.image == one.image);
	EXPECT_EQ(many.r.endline, one.r.endline);
}
