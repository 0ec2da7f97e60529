#include "format/kern.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

using namespace varnock;

using namespace std::string_literals;

namespace {

// What a kernel must make of the kneed bytes at p, by the rules and
// nothing else, written out plainly.
struct decoded {
	size_t n = 0;
	unsigned addr = 0;
	unsigned char d[16] = {};
};

int hexdigit(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

decoded model(const unsigned char *p)
{
	decoded r;
	if (p[0] != '1' || p[1] != '0' || p[6] != '0' || p[7] != '0')
		return r;
	int v[21], sum = 0;
	for (int k = 0; k < 21; k++) {
		int h = hexdigit(p[2 * k]), l = hexdigit(p[2 * k + 1]);
		if (h < 0 || l < 0)
			return r;
		v[k] = h * 16 + l;
		sum += v[k];
	}
	if (sum % 256 != 0)
		return r;
	if (p[42] == '\r' && p[43] == '\n' && p[44] == ':')
		r.n = 45;
	else if (p[42] == '\n' && p[43] == ':')
		r.n = 44;
	else
		return r;
	r.addr = unsigned(v[1] * 256 + v[2]);
	for (int k = 0; k < 16; k++)
		r.d[k] = (unsigned char)v[4 + k];
	return r;
}

// The kernel's answer for p against the model's.
void agree(kern16 k, const unsigned char *p)
{
	decoded want = model(p), got;
	got.n = k(p, &got.addr, got.d);
	ASSERT_EQ(got.n, want.n);
	if (want.n != 0) {
		ASSERT_EQ(got.addr, want.addr);
		ASSERT_EQ(memcmp(got.d, want.d, 16), 0);
	}
}

// Two digits for b, each in either case by chance.
void digits(std::mt19937 &rng, unsigned char *at, unsigned b)
{
	const char *hex = "0123456789ABCDEF0123456789abcdef";
	at[0] = (unsigned char)hex[(rng() & 16) | (b >> 4 & 15)];
	at[1] = (unsigned char)hex[(rng() & 16) | (b & 15)];
}

// The checksum at 40 made right again for the digits before it, where they
// are all digits: a change elsewhere then shows as a wrong field, not just
// a wrong sum.
void resum(std::mt19937 &rng, unsigned char *p)
{
	int sum = 0;
	for (int k = 0; k < 20; k++) {
		int h = hexdigit(p[2 * k]), l = hexdigit(p[2 * k + 1]);
		if (h < 0 || l < 0)
			return;
		sum += h * 16 + l;
	}
	digits(rng, p + 40, unsigned(-sum & 0xFF));
}

// A valid record in the first kneed bytes of p, what follows it random.
void record(std::mt19937 &rng, unsigned char *p, bool crlf)
{
	for (size_t k = 0; k < kneed; k++)
		p[k] = (unsigned char)rng();
	memcpy(p, "10", 2);
	digits(rng, p + 2, rng() & 0xFF);
	digits(rng, p + 4, rng() & 0xFF);
	memcpy(p + 6, "00", 2);
	for (int k = 0; k < 16; k++)
		digits(rng, p + 8 + 2 * k, rng() & 0xFF);
	resum(rng, p);
	memcpy(p + 42, crlf ? "\r\n:" : "\n:", crlf ? 3 : 2);
}

// Under an emulator the widest loop takes a sample.
const bool slow = std::string(EMULATOR) != "";

// Each kernel of the table, where this processor runs it.
class each : public ::testing::TestWithParam<const kernel *> {
protected:
	kern16 k = nullptr;
	kern16run m = nullptr;
	void SetUp() override
	{
		if (!GetParam()->supported())
			GTEST_SKIP() << GetParam()->name << " not supported here";
		k = GetParam()->one;
		m = GetParam()->run;
	}
};

TEST_P(each, agrees)
{
	std::mt19937 rng(7);
	// Unaligned on purpose: a record starts anywhere in the block.
	unsigned char buf[kneed + 64];

	for (int i = 0; i < 4000; i++) {
		SCOPED_TRACE(i);
		unsigned char *p = buf + rng() % 64;
		record(rng, p, rng() & 1);
		ASSERT_NE(model(p).n, 0u);
		ASSERT_NO_FATAL_FAILURE(agree(k, p));
		// Every checksum but the right one refused.
		if (i % 16 == 0)
			for (unsigned ck = 0; ck < 256; ck++) {
				digits(rng, p + 40, ck);
				ASSERT_NO_FATAL_FAILURE(agree(k, p));
			}
	}

	// Every byte value in every place, as it stands and with the checksum
	// made right for it.
	for (bool crlf : {true, false}) {
		unsigned char base[kneed];
		record(rng, base, crlf);
		for (size_t at = 0; at < kneed; at++)
			for (int c = 0; c < 256; c++) {
				SCOPED_TRACE(testing::Message() << "crlf " << crlf << " at " << at << " byte " << c);
				unsigned char *p = buf + 1 + at % 16;
				memcpy(p, base, kneed);
				p[at] = (unsigned char)c;
				ASSERT_NO_FATAL_FAILURE(agree(k, p));
				if (at < 40 || at > 41) {
					resum(rng, p);
					ASSERT_NO_FATAL_FAILURE(agree(k, p));
				}
				// A character taken for a digit that is none would be
				// given some value; one checksum then fits it.  Every
				// one is tried, or under an emulator those of a sample.
				if (at >= 42 || model(p).n != 0 || (slow && c % 5 != 0))
					continue;
				unsigned a;
				unsigned char d[16];
				if (at == 40 || at == 41) {
					for (const char *h = "0123456789ABCDEFabcdef"; *h; h++) {
						p[at ^ 1] = (unsigned char)*h;
						ASSERT_EQ(k(p, &a, d), 0u) << "with " << *h;
					}
				} else {
					for (unsigned ck = 0; ck < 256; ck++) {
						digits(rng, p + 40, ck);
						ASSERT_EQ(k(p, &a, d), 0u) << "checksum " << ck;
					}
				}
			}
	}

	// Changes of more than one byte, each with the checksum made right, and
	// what they must give: a check on the model too.
	struct {
		size_t at;
		std::string s;
		size_t n;
	} cases[] = {
		{0, "0F", 0},
		{0, "01", 0},
		{0, "FF", 0},
		{6, "01", 0},
		{6, "04", 0},
		{6, "10", 0},
		{42, "\r\n:", 45},
		{42, "\n:", 44},
		{42, "\n:\n", 44},
		{42, "\n::", 44},
		{42, "\n\r:", 0},
		{42, "\r\r:", 0},
		{42, "\r\n\n", 0},
		{42, "\r\n\r", 0},
		{42, "\r:", 0},
		{42, ":", 0},
		{42, "\n\n:", 0},
		{42, " \n:", 0},
		{42, "\r\n ", 0},
		{42, std::string("\0\n:", 3), 0},
		{42, "\x8D\x8A:", 0},
	};
	for (auto &t : cases) {
		SCOPED_TRACE(testing::Message() << "at " << t.at << " \"" << t.s << "\"");
		unsigned char *p = buf + 3;
		record(rng, p, true);
		memcpy(p + t.at, t.s.data(), t.s.size());
		resum(rng, p);
		EXPECT_EQ(model(p).n, t.n);
		ASSERT_NO_FATAL_FAILURE(agree(k, p));
	}
}

// The kernel's loop over records in a row, against the model record by
// record: it stops at the first the model refuses, whether that comes
// first or second of two the loop may take together, and whatever
// checksum a character that is no digit is given.
TEST_P(each, batches)
{
	std::mt19937 rng(11);
	const std::string kinds = "/:@G`g"s + '\0' + "\xB0\xFF";
	unsigned char buf[4 * 45 + kneed];
	for (size_t bad = 0; bad < 3; bad++)
		for (size_t at = 0; at < 42; at++)
			for (size_t kind = 0; kind < kinds.size(); kind++) {
				if (slow && (at + kind) % 7 != 0)
					continue;
				SCOPED_TRACE(
					testing::Message() << "record " << bad << " at " << at << " kind " << kind);
				// Four records, one of them changed, and the rest of the
				// block random.
				unsigned char *p[5] = {buf};
				for (size_t r = 0; r < 4; r++) {
					record(rng, p[r], (r + at) % 2);
					p[r + 1] = p[r] + model(p[r]).n;
				}
				for (unsigned char *q = p[4]; q < buf + sizeof buf; q++)
					*q = (unsigned char)rng();
				p[bad][at] = (unsigned char)kinds[kind];
				for (unsigned ck = 0; ck < 256; ck += at == 40 || at == 41 ? 256 : 1) {
					if (at != 40 && at != 41)
						digits(rng, p[bad] + 40, ck);
					unsigned a[8];
					unsigned char d[8][16];
					const unsigned char *end = nullptr;
					size_t n = m(buf, buf + sizeof buf, a, d, &end, 8);
					ASSERT_EQ(n, bad);
					ASSERT_EQ(end, p[bad]);
					for (size_t r = 0; r < n; r++) {
						decoded want = model(p[r]);
						ASSERT_EQ(a[r], want.addr);
						ASSERT_EQ(memcmp(d[r], want.d, 16), 0);
					}
				}
			}
}

// Runs of records all with CR LF or all with LF, as the loops that take
// two or four at a time with one stride see them, one record of the run
// at fault in one way only: a character of its fields that is no digit,
// its length or type another value, its checksum alone wrong, its line
// end or the next colon another character.  That record is each place of
// a pair and of a pair of pairs in turn; the loop takes exactly the
// records before it.  Removing any one check of a kernel fails here.
TEST_P(each, runs)
{
	std::mt19937 rng(17);
	constexpr size_t n = 10;
	unsigned char buf[n * 45 + kneed];
	struct change {
		size_t at;
		std::string s;
		bool resum; // the checksum made right again for the change
	};
	std::vector<change> changes;
	for (size_t at = 0; at < 42; at++)
		for (const char *c : {"g", "G", "/", ":", "@", "`", "\xB0", "\n"})
			changes.push_back({at, c, false});
	// The length and the type, with the checksum made right for them, and
	// as it was: right for 10 and 00, which a kernel may take for granted.
	for (const char *c : {"0", "2", "9", "A", "f"})
		for (size_t at : {0, 1, 6, 7})
			for (bool resum : {true, false})
				changes.push_back({at, c, resum});
	for (size_t at = 8; at < 42; at++)
		changes.push_back({at, "=", false}); // below: the checksum alone wrong
	for (bool crlf : {true, false})
		for (size_t bad = 0; bad < 6; bad++)
			for (const change &ch : changes) {
				SCOPED_TRACE(testing::Message() << "crlf " << crlf << " record " << bad << " at "
								<< ch.at << " \"" << ch.s << "\"");
				unsigned char *p[n + 1] = {buf};
				for (size_t r = 0; r < n; r++) {
					record(rng, p[r], crlf);
					p[r + 1] = p[r] + model(p[r]).n;
				}
				for (unsigned char *q = p[n]; q < buf + sizeof buf; q++)
					*q = (unsigned char)rng();
				unsigned char *q = p[bad];
				if (ch.s == "=") {
					// A digit changed to another digit, the checksum not.
					q[ch.at] = (unsigned char)(q[ch.at] == '0' ? '1' : '0');
				} else {
					if (q[ch.at] == (unsigned char)ch.s[0])
						continue; // no change at all
					memcpy(q + ch.at, ch.s.data(), ch.s.size());
					if (ch.resum)
						resum(rng, q);
				}
				ASSERT_EQ(model(q).n, 0u);
				unsigned a[n];
				unsigned char d[n][16];
				const unsigned char *end = nullptr;
				ASSERT_EQ(m(buf, buf + sizeof buf, a, d, &end, n), bad);
				ASSERT_EQ(end, p[bad]);
				for (size_t r = 0; r < bad; r++) {
					decoded want = model(p[r]);
					ASSERT_EQ(a[r], want.addr);
					ASSERT_EQ(memcmp(d[r], want.d, 16), 0);
				}
			}
	// The line end and the colon: each of their characters another.
	for (bool crlf : {true, false})
		for (size_t bad = 0; bad < 6; bad++)
			for (size_t at = 42; at < (crlf ? 45u : 44u); at++)
				for (int c : {0x0D, 0x0A, 0x3A, 0x20, 0x30, 0x00, 0x8A, 0xBA}) {
					SCOPED_TRACE(testing::Message() << "crlf " << crlf << " record " << bad
									<< " at " << at << " byte " << c);
					unsigned char *p[n + 1] = {buf};
					for (size_t r = 0; r < n; r++) {
						record(rng, p[r], crlf);
						p[r + 1] = p[r] + model(p[r]).n;
					}
					if (p[bad][at] == c)
						continue;
					p[bad][at] = (unsigned char)c;
					ASSERT_EQ(model(p[bad]).n, 0u);
					unsigned a[n];
					unsigned char d[n][16];
					const unsigned char *end = nullptr;
					ASSERT_EQ(m(buf, buf + sizeof buf, a, d, &end, n), bad);
					ASSERT_EQ(end, p[bad]);
				}
}

// Records in a row up to a block's end at every place: taken while kneed
// bytes from a record's start are in the block, and not one more, with CR
// LF (45 bytes a record, the most), LF or both.
TEST_P(each, blockends)
{
	std::mt19937 rng(13);
	constexpr size_t n = 80;
	std::vector<unsigned char> buf(n * 45 + kneed);
	for (int ends = 0; ends < 3; ends++) {
		SCOPED_TRACE(ends);
		size_t at[n + 1] = {0};
		for (size_t r = 0; r < n; r++) {
			record(rng, buf.data() + at[r], ends == 2 ? rng() & 1 : ends == 0);
			at[r + 1] = at[r] + model(buf.data() + at[r]).n;
		}
		for (size_t len = 0; len <= at[n - 1]; len++) {
			size_t want = 0;
			while (want < n && at[want] + kneed <= len)
				want++;
			unsigned a[n];
			unsigned char d[n][16];
			const unsigned char *end = nullptr;
			ASSERT_EQ(m(buf.data(), buf.data() + len, a, d, &end, n), want) << len;
			ASSERT_EQ(end, buf.data() + at[want]) << len;
		}
	}
}

#ifndef _WIN32
// Nothing past kneed is read: the record ends a page, and the next page
// may not be read at all.
TEST_P(each, stayswithin)
{
	long page = sysconf(_SC_PAGESIZE);
	void *m = mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(m, MAP_FAILED);
	unsigned char *p = (unsigned char *)m + page - kneed;
	ASSERT_EQ(mprotect((unsigned char *)m + page, size_t(page), PROT_NONE), 0);
	std::mt19937 rng(11);
	for (int i = 0; i < 64; i++) {
		record(rng, p, i & 1);
		if (i & 2)
			p[rng() % 42] = 'g';
		ASSERT_NO_FATAL_FAILURE(agree(k, p));
	}
	munmap(m, size_t(2 * page));
}
#endif

INSTANTIATE_TEST_SUITE_P(kern, each, ::testing::ValuesIn(kernels, kernels + nkernels),
	[](const auto &i) { return std::string(i.param->name); });

// The kernel of that name in the table, and its place there; null and
// nkernels where it is not built.
[[maybe_unused]] const kernel *built(const char *name, size_t *at = nullptr)
{
	for (size_t i = 0; i < nkernels; i++)
		if (strcmp(kernels[i]->name, name) == 0) {
			if (at)
				*at = i;
			return kernels[i];
		}
	if (at)
		*at = nkernels;
	return nullptr;
}

// The vector kernels are there where they are meant to be, so that the
// tests above do not pass by skipping them; the best one is chosen.
TEST(kern, choice)
{
	ASSERT_EQ(kernels[nkernels - 1], &scalarkernel);
	EXPECT_TRUE(scalarkernel.supported());
#if !VARNOCK_SIMD
	EXPECT_EQ(nkernels, 1u);
#elif defined(__x86_64__) || defined(_M_X64)
	ASSERT_NE(built("avx2"), nullptr);
	ASSERT_NE(built("sse2"), nullptr);
	EXPECT_TRUE(built("sse2")->supported());
	size_t avx2, sse2;
	built("avx2", &avx2);
	built("sse2", &sse2);
	EXPECT_LT(avx2, sse2); // in order of preference
#if defined(__GNUC__)
	EXPECT_EQ(built("avx2")->supported(), __builtin_cpu_supports("avx2") != 0);
#endif
#elif defined(__aarch64__)
	ASSERT_NE(built("neon"), nullptr);
	EXPECT_TRUE(built("neon")->supported());
#endif
	const kernel *want = nullptr;
	for (size_t i = nkernels; i-- > 0;)
		if (kernels[i]->supported())
			want = kernels[i];
	EXPECT_EQ(&best(), want);
	choose();
	EXPECT_EQ(inuse, want);
}

} // namespace
