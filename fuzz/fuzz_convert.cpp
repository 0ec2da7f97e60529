// libFuzzer target: convert against a plain model that reads the input one
// character at a time as the format is described and keeps the image as a
// map of the addresses written.  Any difference in outcome, place,
// character, address or image is a crash.
#include "convert.h"
#include "../tests/flat.h"
#include "format/fast.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// Reads of the input cut short: the descriptor under test and the lengths
// of its reads in turn, so that block boundaries fall anywhere.
static int shortfd = -1;
static unsigned chunkseed = 0;
static bool shorteof = false;
extern "C" ssize_t read(int fd, void *buf, size_t n)
{
	if (fd != shortfd)
		return syscall(SYS_read, fd, buf, n);
	// Once the end is reported, never asked again.
	if (shorteof)
		abort();
	size_t want = n;
	if (chunkseed) {
		chunkseed = chunkseed * 1103515245u + 12345u;
		unsigned r = chunkseed >> 16;
		size_t k = (r & 3) == 0 ? 1 + (r >> 2) % 4 : 1 + (r >> 2) % 200;
		if (k < n)
			n = k;
	}
	ASAN_UNPOISON_MEMORY_REGION(buf, want);
	ssize_t got = syscall(SYS_read, fd, buf, n);
	if (got == 0)
		shorteof = true;
	// What lies past the block just read is stale: no reader may touch it.
	if (got >= 0)
		ASAN_POISON_MEMORY_REGION((char *)buf + got, want - size_t(got));
	return got;
}

namespace {

struct model {
	fault f = none;
	uint64_t line = 1, col = 1;
	int c = 0;
	uint64_t addr = 0;
	int given = 0, want = 0;
	std::string image;
	std::vector<warning> w;
	uint64_t afterline = 0, aftercol = 0, endline = 0;
	uint64_t noendline = 0, noendcol = 0;
	result::left high{}, past{}, low{};
	bool placed = false;
};

bool hexdigit(int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int hexval(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

model reference(const uint8_t *d, size_t n, const opts &o)
{
	model m;
	size_t i = 0, bol = 0;
	std::map<size_t, unsigned char> mem;
	auto at = [&](fault f, size_t where) {
		m.f = f;
		m.col = where - bol + 1;
		return false;
	};
	auto field = [&](int k, long &x) {
		x = 0;
		while (k-- > 0) {
			if (i >= n)
				return at(ended, n);
			int c = d[i];
			if (!hexdigit(c)) {
				m.c = c;
				return at(c == '\n' || c == '\r' ? cut : digit, i);
			}
			i++;
			x = x << 4 | hexval(c);
		}
		return true;
	};
	auto warn = [&](wkind k, size_t where, int given, int want, uint64_t addr) {
		m.w.push_back({k, m.line, where - bol + 1, given, want, addr});
	};
	auto left = [&](result::left &l, uint64_t a, uint64_t k, size_t rec) {
		if (l.n == 0)
			l = {0, a, m.line, rec + 2 - bol + 1};
		l.n += k;
	};
	uint64_t base = 0;
	// The last record whole, its checksum right, on line wline.
	bool whole = false;
	uint64_t wline = 0;
	for (;;) {
		for (;;) {
			if (i >= n && whole && m.line > wline) {
				m.noendline = m.line;
				m.noendcol = n - bol + 1;
				break;
			}
			if (i >= n) {
				at(ended, n);
				return m;
			}
			int c = d[i++];
			if (c == ':')
				break;
			if (c == '\n') {
				m.line++;
				bol = i;
			}
		}
		if (m.noendline)
			break;
		size_t rec = i;
		long t, u, type, x;
		whole = false;
		if (!field(2, t) || !field(4, u) || !field(2, type))
			return m;
		if (t == 0 && (type == 0 || type == 1))
			break;
		if (type == 1) {
			at(enddata, rec);
			return m;
		}
		if ((type == 2 || type == 4) && t != 2) {
			at(extlen, rec);
			return m;
		}
		if ((type == 3 || type == 5) && t == 0) {
			at(startlen, rec);
			return m;
		}
		if (type > 5) {
			m.c = int(type);
			at(rtype, rec + 6);
			return m;
		}
		std::string data;
		int sum = int(t + (u >> 8) + (u & 0xFF) + type);
		for (long k = 0; k < t; k++) {
			if (!field(2, x))
				return m;
			data += char(x);
			sum += int(x);
		}
		// The checksum: two digits, or none; one alone is a digit dropped,
		// the next character at fault.  A file cut in it is cut short.
		size_t ckat = i;
		int ck = -1;
		if (i >= n || (hexdigit(d[i]) && i + 1 >= n)) {
			at(ended, n);
			return m;
		}
		if (hexdigit(d[i]) && !hexdigit(d[i + 1])) {
			m.c = d[i + 1];
			at(d[i + 1] == '\n' || d[i + 1] == '\r' ? cut : digit, i + 1);
			return m;
		}
		if (hexdigit(d[i])) {
			ck = hexval(d[i]) * 16 + hexval(d[i + 1]);
			i += 2;
		}
		whole = ck == (-sum & 0xFF);
		wline = m.line;
		if (ck != (-sum & 0xFF)) {
			if (!o.nosum) {
				m.given = ck;
				m.want = -sum & 0xFF;
				at(ck < 0 ? nosum : badsum, ckat);
				return m;
			}
			warn(ck < 0 ? wnosum : wsum, ckat, ck, -sum & 0xFF, 0);
		}
		if (type == 2)
			base = uint64_t((unsigned char)data[0] << 8 | (unsigned char)data[1]) << 4;
		if (type == 4)
			base = uint64_t((unsigned char)data[0] << 8 | (unsigned char)data[1]) << 16;
		if (type != 0)
			continue;
		// The window: the 16-bit default, or [lo, hi) of 32-bit addresses.
		uint64_t a = base + uint64_t(u), len = uint64_t(t), skip = 0;
		bool wide = o.hasbase || o.size;
		uint64_t lo = o.hasbase ? o.base : 0;
		uint64_t hi = !wide ? 0x100FE : o.size ? lo + o.size : uint64_t(1) << 32;
		uint64_t cut = !wide && o.crop ? 0x10000 : hi;
		if (!wide && a > 0xFFFF) {
			if (!o.crop) {
				m.addr = a;
				m.placed = !mem.empty();
				at(above, rec + 2);
				return m;
			}
			left(m.high, a, len, rec);
			continue;
		}
		if (a < lo) {
			skip = lo - a < len ? lo - a : len;
			if (!o.crop) {
				m.addr = a;
				at(under, rec + 2);
				return m;
			}
			left(m.low, a, skip, rec);
		}
		if (a + len > cut) {
			uint64_t keep = a < cut ? cut - a : 0;
			keep = keep > skip ? keep : skip;
			if (wide && !o.crop) {
				m.addr = a + keep;
				at(o.size ? oversize : wrap, rec + 2);
				return m;
			}
			if (o.crop) {
				left(wide ? m.past : m.high, a + keep, len - keep, rec);
				len = keep;
			}
		}
		for (uint64_t k = skip; k < len; k++) {
			auto w = mem.find(size_t(a + k - lo));
			if (w != mem.end() && w->second != (unsigned char)data[k]) {
				warn(woverlap, rec + 8 + 2 * size_t(k), 0, 0, a + k);
				break;
			}
		}
		for (uint64_t k = skip; k < len; k++)
			mem[size_t(a + k - lo)] = (unsigned char)data[k];
	}
	uint64_t out = m.high.n + m.past.n + m.low.n;
	if (mem.empty() && out) {
		m.f = allout;
		m.addr = out;
		return m;
	}
	if (o.hasbase && !o.size && !mem.empty() && mem.rbegin()->first + 1 > giantspan) {
		m.f = giant;
		m.addr = mem.rbegin()->first + 1;
		return m;
	}
	if (!m.noendline)
		m.endline = m.line;
	// The rest of the file: the first well-formed data record there.
	for (; i < n && !m.noendline; i++) {
		if (d[i] == '\n') {
			m.line++;
			bol = i + 1;
		}
		if (d[i] != ':')
			continue;
		size_t k = i + 1;
		auto byte = [&](int &v) {
			if (k + 1 >= n || !hexdigit(d[k]) || !hexdigit(d[k + 1]))
				return false;
			v = hexval(d[k]) * 16 + hexval(d[k + 1]);
			k += 2;
			return true;
		};
		int t = 0, hu = 0, hl = 0, ty = 0, b = 0, sum;
		if (!byte(t) || t == 0 || !byte(hu) || !byte(hl) || !byte(ty) || ty != 0)
			continue;
		sum = t + hu + hl;
		bool good = true;
		for (int j = 0; j <= t && (good = byte(b)); j++)
			sum += b;
		if (good && (sum & 0xFF) == 0) {
			m.afterline = m.line;
			m.aftercol = i + 1 - bol + 1;
			break;
		}
	}
	if (!mem.empty()) {
		m.image.assign(mem.rbegin()->first + 1, char(o.fill));
		for (auto [a, b] : mem)
			m.image[a] = char(b);
	}
	return m;
}

void check(bool ok)
{
	if (!ok)
		abort();
}

image img;

void run(const std::string &padded, const opts &o)
{
	// A file in memory, read through its descriptor as convert reads any.
	int fd = memfd_create("hex", 0);
	check(fd >= 0);
	check(write(fd, padded.data(), padded.size()) == ssize_t(padded.size()));
	check(lseek(fd, 0, SEEK_SET) == 0);
	FILE *in = fdopen(fd, "rb");
	check(in != nullptr);
	shortfd = fd;
	shorteof = false;
	result r = convert(in, img, o);
	shortfd = -1;
	fclose(in);

	model m = reference(reinterpret_cast<const uint8_t *>(padded.data()), padded.size(), o);
	check(r.f == m.f);
	if (r.f != none && r.f != rdfail && r.f != allout && r.f != giant) {
		check(r.line == m.line);
		check(r.col == m.col);
	}
	if (r.f == digit || r.f == rtype || r.f == cut)
		check(r.c == m.c);
	if (r.f == above || r.f == oversize || r.f == under || r.f == wrap || r.f == allout || r.f == giant)
		check(r.addr == m.addr);
	if (r.f == above)
		check((r.placed != 0) == m.placed);
	if (r.f == badsum || r.f == nosum)
		check(r.given == m.given && r.want == m.want);
	check(r.nwarn == m.w.size());
	for (size_t k = 0; k < m.w.size() && k < maxwarn; k++)
		check(r.w[k].k == m.w[k].k && r.w[k].line == m.w[k].line && r.w[k].col == m.w[k].col &&
		      r.w[k].given == m.w[k].given && r.w[k].want == m.w[k].want && r.w[k].addr == m.w[k].addr);
	if (r.f != none)
		return;
	check(r.endline == m.endline && r.afterline == m.afterline && r.aftercol == m.aftercol);
	check(r.noendline == m.noendline && r.noendcol == m.noendcol && r.aftererr == 0);
	for (auto [a, b] : {std::pair{r.high, m.high}, std::pair{r.past, m.past}, std::pair{r.low, m.low}})
		check(a.n == b.n && a.addr == b.addr && a.line == b.line && a.col == b.col);
	check(img.len == m.image.size());
	check(flat(img, o.fill) == m.image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t insize)
{
	// convert reads 64 KiB blocks.  A first byte of 15 mod 16 puts the rest
	// of the input just before the end of the first block, behind blanks,
	// so that records fall across the boundary.  (One input in sixteen: the
	// blanks cost time.)
	std::string padded;
	if (insize > 0 && input[0] % 16 == 15) {
		padded.assign(65536 - 1 - input[0] / 16, ' ');
		padded.append(reinterpret_cast<const char *>(input) + 1, insize - 1);
	} else {
		padded.assign(reinterpret_cast<const char *>(input), insize);
	}

	// Each input under the default options and under the others.
	opts all;
	all.nosum = all.crop = true;
	all.size = 0x1000 + (insize > 1 ? input[1] : 0) * 0x40;
	all.fill = 0xFF;
	// A window drawn from the input: a base near the data, with or without
	// a size, with or without crop.
	opts win;
	unsigned b3 = insize > 3 ? input[3] : 0, b4 = insize > 4 ? input[4] : 0;
	win.hasbase = true;
	win.base = (uint64_t(b3 & 0x0F) << 16 | uint64_t(b4) << 8) & ~uint64_t(0xFF) >> (b3 >> 6);
	win.size = b3 & 0x10 ? 0x20 + uint64_t(b4) * 0x100 : 0;
	win.crop = b3 & 0x20;
	win.fill = 0x5A;
	// And through the best kernel and the scalar one: the fast path must
	// agree with the model whichever decodes.
	for (kern16 k : {kavx2(), ksse2(), kneon(), kscalar()})
		for (const opts &o : {opts(), all, win})
			for (unsigned cs : {0u, insize > 2 ? 1u + input[2] : 1u}) {
				if (!k)
					continue;
				use(k);
				chunkseed = cs;
				run(padded, o);
			}
	return 0;
}
