// The memory dumps, the C array and UF2 against their documented forms and
// their peers: $readmemh of bytes as objcopy -O verilog writes it, read word
// by word; the C array as xxd -i writes it, byte for byte; UF2 blocks read
// field by field by a reader written here.  And HEX files whose addresses
// count words, placed as such, and the hint where they are read as bytes.
#include "built.h"
#include "convert/convert.h"
#include "image/place.h"
#include "write/write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnock;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

image img;
textfile tf;

void build(const bytemap &m, const window &w)
{
	buildimage(img, m, w);
}

// What the writer makes of img under o, drained from the start, and
// again from its end in pieces, which must agree.
std::string written(const opts &o, const char *name)
{
	view v{&img, o.win.fill, o.win.size ? o.win.size : img.len, o.out.swap, o.out.split, 0};
	writejob job{v, &o, name, nullptr, 0};
	writewhy why;
	EXPECT_EQ(vetjob(job, why), writefault::none);
	bytesource b = writesource(job, tf);
	std::string s(b.size, '\0'), back(b.size, '\0');
	for (uint64_t at = 0, n; at < b.size; at += n) {
		const unsigned char *p = b.bytesat(b.ctx, at, b.size - at, n);
		memcpy(&s[at], p, n);
	}
	for (uint64_t end = b.size; end > 0;) {
		uint64_t from = end > 9000 ? end - 9000 : 0;
		for (uint64_t at = from, n; at < end; at += n) {
			const unsigned char *p = b.bytesat(b.ctx, at, end - at, n);
			memcpy(&back[at], p, n);
		}
		end = from;
	}
	EXPECT_EQ(s, back);
	return s;
}

opts dumpopts(outformat f, unsigned word, bool be, uint64_t base)
{
	opts o;
	o.out.format = f;
	o.out.word = word;
	o.out.wordbe = be;
	o.win.hasbase = true;
	o.win.base = base;
	o.win.sparse = f == outformat::readmemh || f == outformat::uf2;
	return o;
}

// A word of the window, the plain way: its digits, the highest byte first.
std::string word(const bytemap &m, uint64_t a, const opts &o, uint64_t end)
{
	std::string s;
	for (unsigned i = 0; i < o.out.word; i++) {
		uint64_t at = a + (o.out.wordbe ? i : o.out.word - 1 - i);
		auto it = m.find(at);
		char d[3];
		snprintf(d, sizeof d, "%02X", at < end && it != m.end() ? it->second : o.win.fill);
		s += d;
	}
	return s;
}

// The three dumps as their tools document them, a word at a time.
std::string model(const bytemap &m, const opts &o)
{
	uint64_t w = o.out.word, base = o.win.base, end = m.empty() ? base : m.rbegin()->first + 1;
	if (o.win.size)
		end = base + o.win.size;
	uint64_t words = (end - base + w - 1) / w;
	std::string t;
	char line[64];
	if (o.out.format == outformat::coe)
		t = "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
	if (o.out.format == outformat::mif) {
		snprintf(line, sizeof line, "DEPTH = %llu;\nWIDTH = %llu;\n", (unsigned long long)words,
			(unsigned long long)(8 * w));
		t = line + std::string("ADDRESS_RADIX = HEX;\nDATA_RADIX = HEX;\nCONTENT\nBEGIN\n");
	}
	uint64_t last = 0;
	bool any = false;
	for (uint64_t k = 0; k < words; k++) {
		uint64_t a = base + k * w;
		bool held = o.out.gapsfilled;
		for (uint64_t i = 0; i < w; i++)
			held |= m.count(a + i) != 0;
		if (o.out.format == outformat::readmemh) {
			if (!held)
				continue;
			if (!any || last + 1 != k) {
				snprintf(line, sizeof line, "@%08llX\n", (unsigned long long)k);
				t += line;
			}
			last = k;
			any = true;
			t += word(m, a, o, end) + "\n";
		} else if (o.out.format == outformat::coe) {
			t += word(m, a, o, end) + (k + 1 == words ? ";\n" : ",\n");
		} else {
			snprintf(line, sizeof line, "%llX : ", (unsigned long long)k);
			t += line + word(m, a, o, end) + ";\n";
		}
	}
	if (o.out.format == outformat::mif)
		t += "END;\n";
	return t;
}

// Bytes from a on.
void put(bytemap &m, uint64_t a, std::initializer_list<unsigned> b)
{
	for (unsigned v : b)
		m[a++] = (unsigned char)v;
}

// A private folder for the peers' files, removed after.
struct folder {
	fs::path dir;
	folder()
	{
		std::random_device rd;
		for (int i = 0; i < 100; i++) {
			dir = fs::temp_directory_path() / ("varnock-memory-" + std::to_string(rd()));
			if (fs::create_directory(dir))
				return;
		}
		ADD_FAILURE() << "no private folder";
	}
	~folder() { fs::remove_all(dir); }
	std::string put(const std::string &name, const std::string &body) const
	{
		std::string p = (dir / name).string();
		FILE *f = fopen(p.c_str(), "wb");
		EXPECT_TRUE(f && fwrite(body.data(), 1, body.size(), f) == body.size() && fclose(f) == 0);
		return p;
	}
	std::string get(const std::string &name) const
	{
		std::string s;
		FILE *f = fopen((dir / name).string().c_str(), "rb");
		EXPECT_NE(f, nullptr);
		if (!f)
			return s;
		char buf[4096];
		for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
			s.append(buf, n);
		fclose(f);
		return s;
	}
};

// A peer run through the POSIX shell; none on Windows.
bool have(const char *tool)
{
#ifdef _WIN32
	(void)tool;
	return false;
#endif
	std::string c = "command -v "s + tool + " >/dev/null 2>&1";
	return system(c.c_str()) == 0;
}

// Intel HEX of m, a record a byte run of at most 16, 04 records as needed.
std::string hexof(const bytemap &m)
{
	std::string t;
	char r[64];
	uint64_t upper = ~uint64_t(0);
	for (auto it = m.begin(); it != m.end();) {
		uint64_t a = it->first;
		if (a >> 16 != upper) {
			upper = a >> 16;
			unsigned s = 2 + 4 + unsigned(upper >> 8) + unsigned(upper & 0xFF);
			snprintf(r, sizeof r, ":02000004%04X%02X\n", unsigned(upper), -s & 0xFF);
			t += r;
		}
		std::string d;
		unsigned sum = 0, n = 0;
		for (; it != m.end() && it->first == a + n && n < 16 && (a + n) >> 16 == upper; ++it, n++) {
			snprintf(r, sizeof r, "%02X", it->second);
			d += r;
			sum += it->second;
		}
		sum += n + unsigned(a >> 8 & 0xFF) + unsigned(a & 0xFF);
		snprintf(r, sizeof r, ":%02X%04X00", n, unsigned(a & 0xFFFF));
		t += r + d;
		snprintf(r, sizeof r, "%02X\n", -sum & 0xFF);
		t += r;
	}
	return t + ":00000001FF\n";
}

} // namespace

// Each dump in every width and order, a part word at each end, a gap,
// with and without --fill, against the form its tool documents.
TEST(dumps, forms)
{
	bytemap m;
	put(m, 0x1003, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB});
	put(m, 0x1031, {0xC0, 0xC1, 0xC2}); // after a gap of whole words of every width
	struct row {
		outformat f;
		unsigned word;
		bool be, fill;
	};
	std::vector<row> rows;
	for (outformat f : {outformat::readmemh, outformat::coe, outformat::mif})
		for (unsigned w : {1u, 2u, 4u, 8u})
			for (bool be : {false, true})
				for (bool fill : {false, true})
					rows.push_back({f, w, be, fill});
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message()
			     << int(r.f) << " word " << r.word << (r.be ? ":be" : "") << (r.fill ? " --fill" : ""));
		opts o = dumpopts(r.f, r.word, r.be, 0x1000);
		o.out.gapsfilled = r.fill;
		o.win.fill = r.fill ? 0xE5 : 0;
		build(m, o.win);
		EXPECT_EQ(written(o, "out"), model(m, o));
	}
	// The forms themselves, as the tools' manuals show them.
	opts o = dumpopts(outformat::readmemh, 2, false, 0x1000);
	build(m, o.win);
	EXPECT_EQ(written(o, "out"), "@00000001\n1100\n3322\n5544\n7766\n9988\nBBAA\n@00000018\nC000\nC2C1\n");
	o = dumpopts(outformat::coe, 4, true, 0x1000);
	o.win.size = 12;
	build(m, o.win);
	EXPECT_EQ(written(o, "out"),
		"memory_initialization_radix=16;\nmemory_initialization_vector=\n00000011,\n22334455,\n66778899;\n");
	o = dumpopts(outformat::mif, 8, false, 0x1000);
	o.win.size = 16;
	build(m, o.win);
	EXPECT_EQ(written(o, "out"), "DEPTH = 2;\nWIDTH = 64;\nADDRESS_RADIX = HEX;\nDATA_RADIX = HEX;\nCONTENT\n"
				     "BEGIN\n0 : 5544332211000000;\n1 : 0000BBAA99887766;\nEND;\n");
}

// $readmemh of bytes against objcopy -O verilog, read a byte a word.
TEST(dumps, besideobjcopy)
{
	if (!have("objcopy"))
		GTEST_SKIP() << "no objcopy";
	std::mt19937 rng(5);
	folder d;
	for (int round = 0; round < 4; round++) {
		bytemap m;
		for (int piece = 0; piece < 5; piece++) {
			uint64_t a = rng() % 0x30000, n = 1 + rng() % 700;
			for (uint64_t k = 0; k < n; k++)
				m[a + k] = (unsigned char)rng();
		}
		d.put("in.hex", hexof(m));
		std::string c =
			"objcopy -I ihex -O verilog " + (d.dir / "in.hex").string() + " " + (d.dir / "out.v").string();
		ASSERT_EQ(system(c.c_str()), 0);
		opts o = dumpopts(outformat::readmemh, 1, false, 0);
		build(m, o.win);
		// Both read as $readmemh reads: @ sets the address, each word the next.
		auto readmem = [](const std::string &t) {
			bytemap got;
			uint64_t a = 0;
			for (size_t i = 0; i < t.size();) {
				size_t j = t.find_first_of(" \r\n", i);
				j = j == std::string::npos ? t.size() : j;
				std::string w = t.substr(i, j - i);
				if (!w.empty() && w[0] == '@')
					a = std::stoull(w.substr(1), nullptr, 16);
				else if (!w.empty())
					got[a++] = (unsigned char)std::stoul(w, nullptr, 16);
				i = j + 1;
			}
			return got;
		};
		EXPECT_EQ(readmem(written(o, "out")), readmem(d.get("out.v")));
		EXPECT_EQ(readmem(written(o, "out")), m);
	}
}

// The C array beside xxd -i of a file of the same bytes, named as the
// output is without its suffix.
TEST(carray, besidexxd)
{
	if (!have("xxd"))
		GTEST_SKIP() << "no xxd";
	folder d;
	struct row {
		const char *out, *xxdname;
		size_t n;
	} rows[] = {{"payload.h", "payload", 0}, {"payload.h", "payload", 1}, {"fw.c", "fw", 12}, {"fw.c", "fw", 13},
		{"9-lives.v2.h", "9-lives.v2", 25}, {"a b.h", "a b", 300}, {"sub/x.h", "x", 4099}};
	std::mt19937 rng(2);
	for (const row &r : rows) {
		SCOPED_TRACE(r.out + " "s + std::to_string(r.n));
		bytemap m;
		std::string raw;
		for (size_t i = 0; i < r.n; i++)
			raw += char(m[0x100 + i] = (unsigned char)rng());
		opts o = dumpopts(outformat::carray, 1, false, 0x100);
		if (r.n == 0)
			o.win.size = 0;
		build(m, o.win);
		d.put(r.xxdname, raw);
		std::string c = "cd '" + d.dir.string() + "' && xxd -i '" + r.xxdname + "' > xxd.out";
		ASSERT_EQ(system(c.c_str()), 0);
		EXPECT_EQ(written(o, r.out), d.get("xxd.out"));
	}
}

namespace {

uint32_t le(const std::string &s, size_t at)
{
	return uint32_t((unsigned char)s[at]) | uint32_t((unsigned char)s[at + 1]) << 8 |
	       uint32_t((unsigned char)s[at + 2]) << 16 | uint32_t((unsigned char)s[at + 3]) << 24;
}

// A UF2 file read as the format defines its blocks, every field checked:
// the bytes it puts at each address, and the blocks' addresses in order.
bytemap readuf2(const std::string &t, uint32_t family, std::vector<uint32_t> &pages)
{
	bytemap m;
	EXPECT_EQ(t.size() % 512, 0u);
	size_t count = t.size() / 512;
	for (size_t k = 0; k < count; k++) {
		std::string b = t.substr(512 * k, 512);
		EXPECT_EQ(le(b, 0), 0x0A324655u);
		EXPECT_EQ(le(b, 4), 0x9E5D5157u);
		EXPECT_EQ(le(b, 8), 0x00002000u); // the family ID present, nothing else
		uint32_t addr = le(b, 12), size = le(b, 16);
		EXPECT_EQ(addr % 256, 0u);
		EXPECT_EQ(size, 256u);
		EXPECT_EQ(le(b, 20), k);
		EXPECT_EQ(le(b, 24), count);
		EXPECT_EQ(le(b, 28), family);
		EXPECT_EQ(le(b, 508), 0x0AB16F30u);
		for (size_t i = 32 + size; i < 508; i++)
			EXPECT_EQ(b[i], 0) << "data area past the payload";
		for (uint32_t i = 0; i < size; i++)
			m[addr + i] = (unsigned char)b[32 + i];
		pages.push_back(addr);
	}
	return m;
}

} // namespace

// The families by name and number, and sparse images: a block for each
// page that holds data, its gaps the fill, none for a page that holds none.
TEST(uf2, blocks)
{
	struct named {
		const char *name;
		uint32_t id;
	} families[] = {{"rp2040", 0xE48BFF56}, {"rp2350-arm-s", 0xE48BFF59}, {"rp2350-riscv", 0xE48BFF5A},
		{"rp2350-arm-ns", 0xE48BFF5B}, {"rp2xxx-absolute", 0xE48BFF57}, {"samd21", 0x68ED2B88},
		{"samd51", 0x55114460}, {"nrf52840", 0xADA52840}, {"nrf52833", 0x621E937A}, {"stm32f4", 0x57755A57},
		{"stm32f1", 0x5EE21072}, {"stm32h7", 0x6DB66082}, {"stm32l4", 0x00FF6919}, {"esp32s2", 0xBFDD4EEE},
		{"esp32s3", 0xC47E5767}, {"0x12345678", 0x12345678}, {"ABCDEF01", 0xABCDEF01}};
	for (const named &f : families) {
		uint32_t id = 0;
		EXPECT_TRUE(familynamed(f.name, id)) << f.name;
		EXPECT_EQ(id, f.id) << f.name;
	}
	for (const char *bad : {"", "rp2041", "123456789", "0x"}) {
		uint32_t id;
		EXPECT_FALSE(familynamed(bad, id)) << bad;
	}
	struct row {
		const char *what;
		uint64_t base;
		std::vector<std::pair<uint64_t, unsigned>> runs; // address, length
		bool fill;
		std::vector<uint32_t> pages;
	} rows[] = {
		{"one page", 0x10000000, {{0x10000000, 256}}, false, {0x10000000}},
		{"a part page each end", 0x10000000, {{0x10000010, 0x300}}, false,
			{0x10000000, 0x10000100, 0x10000200, 0x10000300}},
		{"a gap of pages left out", 0x10000000, {{0x10000004, 8}, {0x10003FF0, 0x20}}, false,
			{0x10000000, 0x10003F00, 0x10004000}},
		{"two runs in one page", 0x10000000, {{0x10000001, 3}, {0x100000F0, 4}}, false, {0x10000000}},
		{"a base off a page's edge", 0x10000080, {{0x10000080, 0x100}}, false, {0x10000000, 0x10000100}},
		{"--fill writes every page", 0x10000000, {{0x10000000, 4}, {0x10000300, 4}}, true,
			{0x10000000, 0x10000100, 0x10000200, 0x10000300}},
	};
	std::mt19937 rng(9);
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		bytemap m;
		for (auto [a, n] : r.runs)
			for (unsigned i = 0; i < n; i++)
				m[a + i] = (unsigned char)rng();
		opts o = dumpopts(outformat::uf2, 1, false, r.base);
		o.out.hasfamily = true;
		o.out.family = 0xE48BFF56;
		o.out.gapsfilled = r.fill;
		o.win.fill = 0xA5;
		build(m, o.win);
		std::vector<uint32_t> pages;
		bytemap got = readuf2(written(o, "out.uf2"), o.out.family, pages);
		EXPECT_EQ(pages, r.pages);
		for (auto &[a, b] : got) {
			auto it = m.find(a);
			EXPECT_EQ(b, it != m.end() ? it->second : 0xA5) << std::hex << a;
		}
	}
}

namespace {

// A HEX file's text converted under --address-unit unit: the image's bytes
// from 0, the warnings' kinds and their figures.
struct placed {
	std::string bytes;
	std::vector<std::pair<warnkind, uint64_t>> warned;
};
placed convertunit(const std::string &text, unsigned unit)
{
	folder d;
	std::string p = d.put("in.hex", text);
	window w;
	w.addrunit = unit;
	FILE *f = fopen(p.c_str(), "rb");
	EXPECT_NE(f, nullptr);
	result r = convert(f, img, w, false);
	fclose(f);
	EXPECT_EQ(r.f, fault::none);
	placed o;
	for (uint64_t x = 0; x < img.len; x++) {
		uint64_t n;
		view v{&img, 0, img.len, 0, 0, 0};
		o.bytes += char(*viewpiece(v, x, 1, n));
	}
	for (uint64_t i = 0; i < r.nwarn && i < maxwarn; i++)
		o.warned.push_back({r.w[i].kind, r.w[i].kind == warnkind::wordaddr ? r.w[i].addr : 0});
	return o;
}

} // namespace

// Word addresses placed as words, S-records left as bytes, and the hint
// where a word file is read as bytes, whether the bytes it overlaps differ
// or not.
TEST(addressunit, placed)
{
	const std::string quartus = ":020000000102FB\n:020001000304F6\n:020002000506F1\n:00000001FF\n";
	const std::string same = ":020000000101FC\n:020001000101FB\n:020002000101FA\n:00000001FF\n";
	const std::string quad = ":0400000001020304F2\n:0400010005060708E1\n:040002000A0B0C0DCC\n:00000001FF\n";
	const std::string bytes = ":0400000001020304F2\n:0400040005060708DE\n:00000001FF\n";
	const std::string once = ":0400000001020304F2\n:0400020005060708E0\n:040008000A0B0C0DC6\n:00000001FF\n";
	const std::string srec = "S1060000010203F3\nS1060001040506E9\nS9030000FC\n";
	const auto hint = [](unsigned n) { return std::pair<warnkind, uint64_t>{warnkind::wordaddr, n}; };
	const auto over = std::pair<warnkind, uint64_t>{warnkind::overlap, 0};
	struct row {
		const char *what;
		std::string text;
		unsigned unit;
		std::string bytes;
		std::vector<std::pair<warnkind, uint64_t>> warned;
	} rows[] = {
		{"a 16-bit word file as words", quartus, 2, "\x01\x02\x03\x04\x05\x06", {}},
		{"the same as bytes: the hint", quartus, 1, "\x01\x03\x05\x06", {over, hint(2), over}},
		{"bytes that agree: the hint all the same", same, 1, "\x01\x01\x01\x01", {hint(2)}},
		{"32-bit words as bytes: --address-unit 4", quad, 1, "\x01\x05\x0A\x0B\x0C\x0D", {over, hint(4), over}},
		{"32-bit words as words", quad, 4, "\x01\x02\x03\x04\x05\x06\x07\x08\x0A\x0B\x0C\x0D", {}},
		{"a byte file: no hint", bytes, 1, "\x01\x02\x03\x04\x05\x06\x07\x08", {}},
		{"one overlap: no hint", once, 1, std::string("\x01\x02\x05\x06\x07\x08\x00\x00\x0A\x0B\x0C\x0D", 12),
			{over}},
		{"S-records count bytes", srec, 2, "\x01\x04\x05\x06", {over}},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		placed p = convertunit(r.text, r.unit);
		EXPECT_EQ(p.bytes, r.bytes);
		EXPECT_EQ(p.warned, r.warned);
	}
}
