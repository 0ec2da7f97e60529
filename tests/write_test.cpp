// The text writers against a model of each format written here the plain
// way, one record at a time: the text of random images in every shape of
// record, the size counted before a byte is made against the bytes made,
// and the bytes from any offset, in any order, as a file written in
// place asks for them.
#include "built.h"
#include "convert/convert.h"
#include "image/place.h"
#include "write/write.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnock;

namespace {

image img;

void build(const bytemap &m, const window &w)
{
	buildimage(img, m, w);
}

// The stretches of m: [from, to) each, in order.
std::vector<std::pair<uint64_t, uint64_t>> stretches(const bytemap &m)
{
	std::vector<std::pair<uint64_t, uint64_t>> s;
	for (auto &[a, b] : m)
		if (!s.empty() && s.back().second == a)
			s.back().second++;
		else
			s.push_back({a, a + 1});
	return s;
}

std::string hexrec(unsigned type, unsigned a, const std::vector<unsigned char> &d, bool crlf)
{
	char s[600];
	unsigned sum = unsigned(d.size()) + (a >> 8) + (a & 0xFF) + type;
	int n = snprintf(s, sizeof s, ":%02X%04X%02X", unsigned(d.size()), a & 0xFFFF, type);
	for (unsigned char b : d) {
		n += snprintf(s + n, sizeof s - n, "%02X", b);
		sum += b;
	}
	snprintf(s + n, sizeof s - n, "%02X%s", -sum & 0xFF, crlf ? "\r\n" : "\n");
	return s;
}

// Intel HEX as item 3 of the issue puts it, a record at a time.
std::string modelhex(const bytemap &m, const output &o)
{
	std::string t;
	bool ext = !m.empty() && m.rbegin()->first > 0xFFFF && o.addrs != addrrecords::none;
	uint64_t upper = ~uint64_t(0);
	for (auto [from, to] : stretches(m))
		for (uint64_t x = from; x < to;) {
			if (ext && x >> 16 != upper) {
				upper = x >> 16;
				unsigned v = o.addrs == addrrecords::segment ? unsigned(upper << 12) : unsigned(upper);
				t += hexrec(o.addrs == addrrecords::segment ? 2 : 4, 0,
					{(unsigned char)(v >> 8), (unsigned char)v}, o.crlf);
			}
			uint64_t n = std::min<uint64_t>({o.reclen, to - x, 0x10000 - (x & 0xFFFF)});
			std::vector<unsigned char> d;
			for (uint64_t k = 0; k < n; k++)
				d.push_back(m.at(x + k));
			t += hexrec(0, unsigned(x & 0xFFFF), d, o.crlf);
			x += n;
		}
	if (o.start.type && o.startfrom != startuse::none)
		t += hexrec(o.start.type, 0,
			{(unsigned char)(o.start.addr >> 24), (unsigned char)(o.start.addr >> 16),
				(unsigned char)(o.start.addr >> 8), (unsigned char)o.start.addr},
			o.crlf);
	return t + (o.crlf ? ":00000001FF\r\n" : ":00000001FF\n");
}

std::string srecrec(char type, unsigned w, uint64_t a, const std::vector<unsigned char> &d, bool crlf)
{
	char s[600];
	unsigned count = unsigned(w + d.size() + 1), sum = count;
	int n = snprintf(s, sizeof s, "S%c%02X", type, count);
	for (unsigned i = 0; i < w; i++) {
		unsigned b = unsigned(a >> (8 * (w - 1 - i))) & 0xFF;
		n += snprintf(s + n, sizeof s - n, "%02X", b);
		sum += b;
	}
	for (unsigned char b : d) {
		n += snprintf(s + n, sizeof s - n, "%02X", b);
		sum += b;
	}
	snprintf(s + n, sizeof s - n, "%02X%s", ~sum & 0xFF, crlf ? "\r\n" : "\n");
	return s;
}

// S-records as item 4 puts them.
std::string modelsrec(const bytemap &m, const output &o, const char *name)
{
	uint64_t last = m.empty() ? 0 : m.rbegin()->first;
	uint64_t start = o.startfrom == startuse::none ? 0
			 : o.start.type == 3           ? (o.start.addr >> 16 << 4) + (o.start.addr & 0xFFFF)
						       : o.start.addr;
	uint64_t high = std::max(last, start);
	unsigned t = o.srectype ? o.srectype : high <= 0xFFFF ? 1 : high <= 0xFFFFFF ? 2 : 3;
	std::string n = name ? std::string(name).substr(0, 40) : "";
	std::string s = srecrec('0', 2, 0, std::vector<unsigned char>(n.begin(), n.end()), o.crlf);
	uint64_t count = 0;
	for (auto [from, to] : stretches(m))
		for (uint64_t x = from; x < to; count++) {
			uint64_t k = std::min<uint64_t>(o.reclen, to - x);
			std::vector<unsigned char> d;
			for (uint64_t i = 0; i < k; i++)
				d.push_back(m.at(x + i));
			s += srecrec(char('0' + t), t + 1, x, d, o.crlf);
			x += k;
		}
	if (count <= 0xFFFF)
		s += srecrec('5', 2, count, {}, o.crlf);
	else if (count <= 0xFFFFFF)
		s += srecrec('6', 3, count, {}, o.crlf);
	return s + srecrec(char('0' + 10 - t), t + 1, start, {}, o.crlf);
}

textfile tf;

// The file the writer makes of img under o, read from its start to its
// end; and the same read backwards, a piece of each size at a time from
// the end, which makes the steps again and again from their start.
std::string written(const opts &o, const char *name, bool backwards = false, size_t piece = 0)
{
	view v{&img, o.win.fill, o.win.size ? o.win.size : img.len, o.out.swap, o.out.split, 0};
	writejob job{v, &o, name, nullptr, 0};
	writewhy why;
	EXPECT_EQ(vetjob(job, why), writefault::none);
	bytesource b = writesource(job, tf);
	std::string s(b.size, '\0');
	if (!backwards) {
		for (uint64_t at = 0, n; at < b.size; at += n) {
			const unsigned char *p = b.bytesat(b.ctx, at, b.size - at, n);
			memcpy(&s[at], p, n);
		}
		return s;
	}
	for (uint64_t end = b.size; end > 0;) {
		uint64_t from = end > piece ? end - piece : 0;
		for (uint64_t at = from, n; at < end; at += n) {
			const unsigned char *p = b.bytesat(b.ctx, at, end - at, n);
			memcpy(&s[at], p, n);
		}
		end = from;
	}
	return s;
}

// A random image: a few stretches of random bytes, some meeting, some
// across a 64 KiB boundary, from base on.
bytemap randomimage(std::mt19937 &rng, uint64_t base, uint64_t span, int pieces, uint64_t most)
{
	bytemap m;
	for (int i = 0; i < pieces; i++) {
		uint64_t a = base + rng() % span, n = 1 + rng() % most;
		if (i % 3 == 2) // one just before a segment's end
			a = base + ((rng() % span) | 0xFFFF) - n / 2;
		for (uint64_t k = 0; k < n && a + k < base + span + most; k++)
			m[a + k] = (unsigned char)rng();
	}
	return m;
}

opts textopts(outformat f)
{
	opts o;
	o.out.format = f;
	o.win.hasbase = true;
	o.win.sparse = true;
	return o;
}

} // namespace

// Random images in every shape of record, both formats, both line ends:
// the text is the model's, from its start and from its end.
TEST(writers, model)
{
	std::mt19937 rng(7);
	const unsigned lengths[] = {1, 2, 15, 16, 17, 32, 200, 250, 255};
	for (int round = 0; round < 60; round++) {
		SCOPED_TRACE(round);
		uint64_t base = round % 4 == 0 ? 0 : round % 4 == 1 ? 0x0800FF00 : round % 4 == 2 ? 0x1000 : 0x00FFF000;
		bytemap m = randomimage(rng, base, round % 4 == 2 ? 0x8000 : 0x30000, 1 + round % 7, 3000);
		opts o = textopts(round % 2 ? outformat::srec : outformat::ihex);
		o.out.reclen = lengths[round % 9];
		o.out.crlf = round % 3 == 0;
		if (round % 5 == 1) {
			o.out.startfrom = startuse::given;
			o.out.start = {(unsigned char)(round % 2 ? 5 : 3), round % 2 ? 0x0800FF31u : 0xF000FFF0u};
		}
		if (o.out.format == outformat::srec && o.out.reclen > 250)
			o.out.reclen = 250;
		if (o.out.format == outformat::ihex && round % 4 == 2 && round % 3 == 1)
			o.out.addrs = addrrecords::none;
		build(m, o.win);
		std::string want =
			o.out.format == outformat::ihex ? modelhex(m, o.out) : modelsrec(m, o.out, "out.srec");
		EXPECT_EQ(written(o, "out.srec"), want);
		EXPECT_EQ(written(o, "out.srec", true, 1 + rng() % 70000), want);
	}
}

// A dense image of 16-byte records, as the blocks of sixteen make them,
// from a base that is no multiple of 256 and across segments.
TEST(writers, blocks)
{
	std::mt19937 rng(3);
	for (uint64_t base : {uint64_t(0), uint64_t(0x0800FF00), uint64_t(0x10), uint64_t(0x0801FFF8)}) {
		SCOPED_TRACE(base);
		bytemap m;
		for (uint64_t k = 0; k < 300000; k++)
			m[base + k] = (unsigned char)rng();
		for (bool crlf : {false, true}) {
			opts o = textopts(outformat::ihex);
			o.out.crlf = crlf;
			build(m, o.win);
			EXPECT_EQ(written(o, nullptr), modelhex(m, o.out));
		}
	}
}

// The segment records of --address-records 02: a base of paragraphs.
TEST(writers, segments)
{
	bytemap m;
	for (uint64_t a : {uint64_t(0x100), uint64_t(0x1FFFE), uint64_t(0x1FFFF), uint64_t(0x20000), uint64_t(0xFFFFF)})
		m[a] = (unsigned char)a;
	opts o = textopts(outformat::ihex);
	o.out.addrs = addrrecords::segment;
	build(m, o.win);
	std::string t = written(o, nullptr);
	EXPECT_EQ(t, modelhex(m, o.out));
	EXPECT_EQ(t.substr(0, 16), ":020000020000FC\n");
	EXPECT_NE(t.find(":020000021000EC\n"), std::string::npos);
	EXPECT_NE(t.find(":02000002F0000C\n"), std::string::npos);
}

// More records than S5 counts: S6; the name in S0 cut at 40 bytes.
TEST(writers, counts)
{
	bytemap m;
	for (uint64_t k = 0; k < 70000; k++)
		m[k] = (unsigned char)(k * 7);
	opts o = textopts(outformat::srec);
	o.out.reclen = 1;
	build(m, o.win);
	const char *name = "a-name-of-more-than-forty-bytes-for-the-header.s19";
	std::string t = written(o, name);
	EXPECT_EQ(t, modelsrec(m, o.out, name));
	EXPECT_NE(t.find("\nS604011170"), std::string::npos) << "70000 records: 011170";
	EXPECT_EQ(t.substr(0, 8), "S02B0000");
}

// No data at all: the end record alone, or S0, S5 and the terminator.
TEST(writers, empty)
{
	bytemap m;
	opts h = textopts(outformat::ihex), s = textopts(outformat::srec);
	build(m, h.win);
	EXPECT_EQ(written(h, nullptr), ":00000001FF\n");
	EXPECT_EQ(written(s, nullptr), "S0030000FC\nS5030000FC\nS9030000FC\n");
}

// The stretches of --swap and --split: whole words, a lane's own offsets.
TEST(writers, words)
{
	bytemap m;
	for (uint64_t a : {uint64_t(0x11), uint64_t(0x12), uint64_t(0x20), uint64_t(0x27)})
		m[a] = (unsigned char)a;
	opts o = textopts(outformat::ihex);
	o.out.split = 2;
	build(m, o.win);
	view v{&img, 0, img.len, 0, 2, 1};
	writejob job{v, &o, nullptr, nullptr, 0};
	uint64_t a, b;
	ASSERT_TRUE(spanfrom(job, 0, a, b));
	EXPECT_EQ(a, 8u); // bytes 10-13 of the image: lane offsets 8 and 9
	EXPECT_EQ(b, 10u);
	ASSERT_TRUE(spanfrom(job, b, a, b));
	EXPECT_EQ(a, 0x10u); // 20-21, then 26-27
	EXPECT_EQ(b, 0x11u);
	ASSERT_TRUE(spanfrom(job, b, a, b));
	EXPECT_EQ(a, 0x13u);
	EXPECT_EQ(b, 0x14u);
	EXPECT_FALSE(spanfrom(job, b, a, b));
	uint64_t g0, g1;
	EXPECT_TRUE(gapin(job, 0x10, 0x2F, g0, g1));
	EXPECT_EQ(g0, 0x14u);
	EXPECT_EQ(g1, 0x1Fu);
}
