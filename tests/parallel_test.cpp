// A large file on several threads against the same file on one: the same
// image and the same result, and where the threads take the file and
// where they hand it back.  parallelmin = 0 lets the threads take
// files of any size, so that these small ones go the parallel way.
#include "convert/convert.h"
#include "flat.h"
#include "convert/parallel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace varnock;

namespace fs = std::filesystem;

namespace {

std::string hex2(unsigned v)
{
	char s[3];
	snprintf(s, sizeof s, "%02X", v & 0xFF);
	return s;
}

// One record of type t at load address u.
std::string rec(unsigned t, unsigned u, const unsigned char *d, size_t n, const char *eol)
{
	std::string s = ":" + hex2(unsigned(n)) + hex2(u >> 8) + hex2(u) + hex2(t);
	unsigned sum = unsigned(n) + (u >> 8) + u + t;
	for (size_t i = 0; i < n; i++) {
		s += hex2(d[i]);
		sum += d[i];
	}
	return s + hex2(0x100 - (sum & 0xFF)) + eol;
}

// An extended address record of type 2 or 4 for full address a.
std::string ext(unsigned type, uint64_t a, const char *eol)
{
	unsigned v = unsigned(type == 2 ? a >> 4 : a >> 16);
	unsigned char d[2] = {(unsigned char)(v >> 8), (unsigned char)v};
	return rec(type, 0, d, 2, eol);
}

// The records of data from full address base on, as a tool writes them:
// records of len bytes (cycling through lens), none across a 64 KiB
// boundary, and there an extended address record, 02 below 1 MiB where
// seg02 (as objcopy writes them), else 04.
std::string records(const std::vector<unsigned char> &data, uint64_t base, std::vector<unsigned> lens, const char *eol,
	bool seg02 = false)
{
	std::string s;
	size_t i = 0, k = 0;
	uint64_t page = ~uint64_t(0);
	while (i < data.size()) {
		uint64_t a = base + i;
		if (a >> 16 != page) {
			page = a >> 16;
			if (a != 0)
				s += seg02 && a < (1u << 20) ? ext(2, a, eol) : ext(4, a, eol);
		}
		size_t n = lens[k++ % lens.size()];
		n = n < data.size() - i ? n : data.size() - i;
		size_t room = size_t(0x10000 - (a & 0xFFFF));
		n = n < room ? n : room;
		unsigned u = seg02 && a < (1u << 20) ? unsigned(a - ((a >> 16) << 16)) : unsigned(a & 0xFFFF);
		s += rec(0, u, data.data() + i, n, eol);
		i += n;
	}
	return s;
}

std::vector<unsigned char> randombytes(size_t n, unsigned seed)
{
	std::mt19937 g(seed);
	std::vector<unsigned char> v(n);
	for (auto &b : v)
		b = (unsigned char)g();
	return v;
}

struct folder {
	fs::path dir;
	folder()
	{
		dir = fs::current_path() /
		      ("parallel_test." + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "." +
			      ::testing::UnitTest::GetInstance()->current_test_info()->name());
		fs::remove_all(dir);
		fs::create_directories(dir);
	}
	~folder() { fs::remove_all(dir); }
	std::string put(const std::string &name, const std::string &text)
	{
		std::string p = (dir / name).string();
		FILE *f = fopen(p.c_str(), "wb");
		EXPECT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size() && fclose(f) == 0);
		return p;
	}
};

void lowthreshold()
{
	parallelmin = 0;
}

// What a conversion leaves: the image and what its messages are made of.
struct outcome {
	result r;
	std::string bytes;
};

void same(const outcome &a, const outcome &b)
{
	EXPECT_EQ(a.bytes == b.bytes, true);
	EXPECT_EQ(a.r.f, b.r.f);
	EXPECT_EQ(a.r.at.line, b.r.at.line);
	EXPECT_EQ(a.r.at.col, b.r.at.col);
	EXPECT_EQ(a.r.addr, b.r.addr);
	EXPECT_EQ(a.r.earlier, b.r.earlier);
	EXPECT_EQ(a.r.sum.given, b.r.sum.given);
	ASSERT_EQ(a.r.nwarn, b.r.nwarn);
	for (uint64_t i = 0; i < a.r.nwarn && i < maxwarn; i++) {
		EXPECT_EQ(a.r.w[i].kind, b.r.w[i].kind);
		EXPECT_EQ(a.r.w[i].at.line, b.r.w[i].at.line);
		EXPECT_EQ(a.r.w[i].at.col, b.r.w[i].at.col);
		EXPECT_EQ(a.r.w[i].addr, b.r.w[i].addr);
	}
	EXPECT_EQ(a.r.after.line, b.r.after.line);
	EXPECT_EQ(a.r.after.col, b.r.after.col);
	EXPECT_EQ(a.r.endline, b.r.endline);
	EXPECT_EQ(a.r.noend.line, b.r.noend.line);
	EXPECT_EQ(a.r.high.n + a.r.past.n + a.r.low.n, b.r.high.n + b.r.past.n + b.r.low.n);
}

// The inputs converted in turn into one image with jobs threads.
outcome convertall(const std::vector<std::string> &names, window w, unsigned jobs)
{
	w.jobs = jobs;
	static image img;
	outcome o;
	startimage(img);
	uint64_t left = 0;
	for (const std::string &name : names) {
		FILE *f = fopen(name.c_str(), "rb");
		EXPECT_NE(f, nullptr);
		o.r = add(f, img, w, false);
		fclose(f);
		left += o.r.high.n + o.r.past.n + o.r.low.n;
		if (o.r.f != fault::none)
			return o;
	}
	finishimage(img, w, left, o.r);
	o.bytes = flat(img, w.fill);
	return o;
}

// Whether the threads take the file whole, as the first input.
bool taken(const std::string &name, const window &w, unsigned jobs)
{
	image img;
	result r{};
	FILE *f = fopen(name.c_str(), "rb");
	EXPECT_NE(f, nullptr);
	// The window as the conversion makes it.
	bool wide = w.hasbase || w.size;
	uint64_t lo = w.hasbase ? w.base : 0, hi = w.size ? lo + w.size : uint64_t(1) << 32;
	bool ok = decodeparallel(f, img, {lo, wide ? hi - lo : 0x10000, w.moveby, 1, jobs}, r);
	fclose(f);
	clearimage(img);
	return ok;
}

window based(uint64_t base)
{
	window w;
	w.hasbase = true;
	w.base = base;
	return w;
}

const char *const lf = "\n", *const crlf = "\r\n";
const std::string endrec = ":00000001FF\n";

} // namespace

// Files the threads take whole, on 4 and 3 of them: the image and the
// result are those of one thread.  About 160 KB of text each, so that
// parts fall inside records, with extended address records in the
// middle of some parts and none in others.
TEST(parallel, sameimage)
{
	lowthreshold();
	folder d;
	auto data = randombytes(3 * 65536 + 1000, 1);
	struct {
		const char *what;
		std::string text;
		window w;
	} cases[] = {
		{"16-byte records, LF, 04 records", records(data, 0x08000000, {16}, lf) + endrec, based(0x08000000)},
		{"16-byte records, CR LF, 04 records", records(data, 0x08000000, {16}, crlf) + ":00000001FF\r\n",
			based(0x08000000)},
		{"02 records below 1 MiB, as objcopy writes them",
			records(data, 0xC0000, {16}, crlf, true) + ":00000001FF", based(0)},
		{"records of every length", records(data, 0, {16, 1, 255, 32, 16, 16, 7}, lf) + endrec, based(0)},
		{"a 16-bit file", records(randombytes(65536, 2), 0, {16}, lf) + endrec, window()},
		{"a 16-bit file given three times over, unchanged",
			[] {
				std::string once = records(randombytes(65536, 2), 0, {16}, lf);
				return once + once + once + endrec;
			}(),
			window()},
		{"a record given again unchanged across parts",
			records(data, 0, {16}, lf) + ext(4, 0, lf) + rec(0, 0x10, data.data() + 0x10, 16, lf) + endrec,
			based(0)},
		{"moved down with FILE@-N, under a window of --size", records(data, 0x10000, {16}, lf) + endrec,
			[] {
				window w = based(0);
				w.moveby = -0x8000;
				w.size = 0x100000;
				return w;
			}()},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string f = d.put("a.hex", c.text);
		for (unsigned jobs : {4u, 3u}) {
			EXPECT_TRUE(taken(f, c.w, jobs));
			outcome one = convertall({f}, c.w, 1), many = convertall({f}, c.w, jobs);
			EXPECT_EQ(one.r.f, fault::none);
			same(one, many);
			// What the map tells of it.
			EXPECT_EQ(many.r.threads, jobs);
			EXPECT_FALSE(many.r.handedback);
			EXPECT_EQ(one.r.threads, 0u);
			EXPECT_FALSE(one.r.handedback);
		}
		EXPECT_FALSE(taken(f, c.w, 1));
	}
}

// Files the threads hand back whole: the one thread reads them from the
// start and tells what it finds, as it would alone.
TEST(parallel, handedback)
{
	lowthreshold();
	folder d;
	auto data = randombytes(3 * 65536, 3);
	std::string good = records(data, 0, {16}, lf);
	// A record start well inside the third of four parts, and the next.
	size_t mid = good.find('\n', good.size() * 5 / 8) + 1, next = good.find('\n', mid) + 1;
	unsigned midaddr = unsigned(std::stoul(good.substr(mid + 3, 4), nullptr, 16));
	auto changed = randombytes(16, 4);
	window sized = based(0);
	sized.size = 3 * 65536 - 8;
	// A 16-bit file, whose every head the file's first segment holds.
	std::string flat = records(randombytes(65536, 9), 0, {16}, lf);
	size_t fmid = flat.find('\n', flat.size() / 2) + 1;
	unsigned faddr = unsigned(std::stoul(flat.substr(fmid + 3, 4), nullptr, 16));
	uint64_t midline = uint64_t(std::count(good.begin(), good.begin() + long(mid), '\n')) + 1;
	window w0 = based(0);
	struct {
		const char *what;
		std::string text;
		window w = based(0);
		bool handedback = true; // else taken on threads, as one thread would make it
		// The line the map names, of the first record the threads could
		// not take; 0: none to check.
		uint64_t line = 0;
	} cases[] = {
		{"a bad checksum in the middle part",
			good.substr(0, mid + 42) + (good[mid + 42] == '0' ? "1" : "0") + good.substr(mid + 43) + endrec,
			w0, true, midline},
		{"a bad digit in the middle part", good.substr(0, mid + 20) + "G" + good.substr(mid + 21) + endrec, w0,
			true, midline},
		{"a byte given again, changed, across parts",
			good + ext(4, 0, lf) + rec(0, 0x10, changed.data(), 16, lf) + endrec},
		{"a byte given again, changed, in one part",
			good.substr(0, next) + rec(0, midaddr, changed.data(), 16, lf) + good.substr(next) + endrec},
		{"a byte given again, changed, in a 16-bit file",
			flat.substr(0, fmid) + rec(0, faddr, changed.data(), 16, lf) + flat.substr(fmid) + endrec,
			window()},
		// Its last record, inside a batch of records that the kernel took
		// whole.
		{"a byte past --size", good + endrec, sized, true,
			uint64_t(std::count(good.begin(), good.end(), '\n'))},
		{"an end record in the middle", good.substr(0, mid) + endrec + good.substr(mid) + endrec, w0, true,
			midline},
		{"no end record", good},
		{"a start address record", good.substr(0, mid) + ":0400000500000000F7\n" + good.substr(mid) + endrec,
			w0, true, midline},
		{"a blank line", good.substr(0, mid) + "\n" + good.substr(mid) + endrec, w0, true, midline},
		{"data after the end record", good + endrec + rec(0, 0, data.data(), 4, lf)},
		// A base 8 bytes past a page's start puts every 64 KiB boundary
		// inside a record: each split at the page's edge.
		{"records across pages", records(data, 0x100, {16}, lf) + endrec, based(8), false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string f = d.put("a.hex", c.text);
		if (c.handedback) {
			EXPECT_FALSE(taken(f, c.w, 4));
		}
		outcome many = convertall({f}, c.w, 4);
		same(convertall({f}, c.w, 1), many);
		EXPECT_EQ(many.r.handedback, c.handedback);
		EXPECT_EQ(many.r.threads, c.handedback ? 0u : 4u);
		if (c.line) {
			ASSERT_GE(many.r.backat, 0);
			FILE *in = fopen(f.c_str(), "rb");
			ASSERT_NE(in, nullptr);
			EXPECT_EQ(lineat(in, uint64_t(many.r.backat)), c.line);
			fclose(in);
		}
	}
}

// After a file the threads took, a later input finds each byte it gave:
// a conflict in a page that one part filled, and in one that two parts
// share, told as one thread tells it.
TEST(parallel, laterinputs)
{
	lowthreshold();
	folder d;
	auto data = randombytes(4 * 65536, 5);
	// Up the addresses, and down: each record after its own 04 record.
	std::string up = records(data, 0, {16}, crlf), down;
	for (size_t i = 0; i < data.size(); i += 16)
		down = ext(4, i, lf) + rec(0, unsigned(i & 0xFFFF), data.data() + i, 16, lf) + down;
	auto other = randombytes(16, 6);
	for (const std::string &text : {up, down})
		// Three parts: cuts near 0x15555 and 0x2AAAA, inside pages.
		for (uint64_t a :
			{uint64_t(0x100), uint64_t(0x1FFF0), uint64_t(0x2A000), uint64_t(0x2B000), uint64_t(0x3FFF0)}) {
			SCOPED_TRACE(a);
			std::string big = d.put("big.hex", text + endrec);
			ASSERT_TRUE(taken(big, based(0), 3));
			std::string small = d.put("small.hex",
				ext(4, a, lf) + rec(0, unsigned(a & 0xFFFF), other.data(), 16, lf) + endrec);
			same(convertall({big, small}, based(0), 1), convertall({big, small}, based(0), 3));
			// Later, the large file is one thread's, to tell the conflict
			// with what the earlier input gave.
			same(convertall({small, big}, based(0), 1), convertall({small, big}, based(0), 3));
			// The same bytes again are no conflict.
			std::string again = d.put("again.hex",
				ext(4, a, lf) + rec(0, unsigned(a & 0xFFFF), data.data() + a, 16, lf) + endrec);
			outcome one = convertall({big, again}, based(0), 1);
			EXPECT_EQ(one.r.f, fault::none);
			same(one, convertall({big, again}, based(0), 3));
		}
}

// Heads that the file's first segment does not hold: an extended address
// record far before the cuts, parts with none, and one a part that ends
// a head and starts another; each head is decoded again under the
// segment the parts before leave in force.
TEST(parallel, heads)
{
	lowthreshold();
	folder d;
	std::string once = records(randombytes(65536, 7), 0, {16}, lf);
	std::string far = ext(4, 0x10000, lf);
	for (int i = 0; i < 16; i++)
		far += once;
	window narrow = based(0x10000);
	struct {
		const char *what;
		std::string text;
		window w;
		size_t size;
	} cases[] = {
		{"one 04 record, at the start", far + endrec, based(0), 0x20000},
		{"one 04 record, the file's start outside the window", far + endrec, narrow, 0x10000},
		{"04 records every 64 KiB", records(randombytes(5 * 65536, 8), 0x08000000, {16}, crlf) + endrec,
			based(0x08000000), 5 * 65536},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string f = d.put("a.hex", c.text);
		for (unsigned jobs : {2u, 3u, 7u}) {
			EXPECT_TRUE(taken(f, c.w, jobs));
			outcome one = convertall({f}, c.w, 1);
			EXPECT_EQ(one.r.f, fault::none);
			EXPECT_EQ(one.bytes.size(), c.size);
			same(one, convertall({f}, c.w, jobs));
		}
	}
}
