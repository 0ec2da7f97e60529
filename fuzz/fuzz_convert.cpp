// libFuzzer target: convert against a plain model that reads the input one
// character at a time as the format is described and keeps the image as a
// map of the addresses written.  Any difference in outcome, place,
// character, address or image is a crash.
#include "convert.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct model {
	fault f = none;
	uint64_t line = 1, col = 1;
	int c = 0;
	unsigned addr = 0;
	std::string image;
	std::vector<warning> w;
};

bool hexdigit(int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int hexval(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

model reference(const uint8_t *d, size_t n)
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
			int u = c >= 'a' && c <= 'f' ? c - 0x20 : c;
			if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) {
				m.c = c;
				return at(digit, i);
			}
			i++;
			x = x << 4 | aton(u);
		}
		return true;
	};
	for (;;) {
		for (;;) {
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
		size_t rec = i;
		long t, u, type, x;
		if (!field(2, t))
			return m;
		if (t == 0)
			break;
		if (!field(4, u) || !field(2, type))
			return m;
		if (type == 1) {
			at(enddata, rec);
			return m;
		}
		if ((type == 2 || type == 4) && t != 2) {
			at(extlen, rec);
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
		if ((type == 2 || type == 4) && data != std::string(2, '\0')) {
			at(wide, rec + 8);
			return m;
		}
		if (type == 0) {
			for (long k = 0; k < t; k++) {
				auto w = mem.find(size_t(u + k));
				if (w != mem.end() && w->second != (unsigned char)data[k]) {
					m.addr = unsigned(u + k);
					at(conflict, rec + 8 + 2 * size_t(k));
					return m;
				}
			}
			for (long k = 0; k < t; k++)
				mem[size_t(u + k)] = (unsigned char)data[k];
		}
		// The checksum: two digits, or none; a cut file is no warning.
		if (i + 2 > n && (i == n || hexdigit(d[i])))
			continue;
		int ck = i + 2 <= n && hexdigit(d[i]) && hexdigit(d[i + 1])
				 ? hexval(d[i]) * 16 + hexval(d[i + 1]) : -1;
		if (ck != (-sum & 0xFF))
			m.w.push_back({m.line, i - bol + 1, ck, -sum & 0xFF});
	}
	if (!mem.empty()) {
		m.image.assign(mem.rbegin()->first + 1, '\0');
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

	// A file in memory, read through its descriptor as convert reads any.
	int fd = memfd_create("hex", 0);
	check(fd >= 0);
	check(write(fd, padded.data(), padded.size()) == ssize_t(padded.size()));
	check(lseek(fd, 0, SEEK_SET) == 0);
	FILE *in = fdopen(fd, "rb");
	check(in != nullptr);
	result r = convert(in, img);
	fclose(in);

	model m = reference(reinterpret_cast<const uint8_t *>(padded.data()), padded.size());
	check(r.f == m.f);
	if (r.f != none && r.f != rdfail) {
		check(r.line == m.line);
		check(r.col == m.col);
	}
	if (r.f == digit || r.f == rtype)
		check(r.c == m.c);
	if (r.f == conflict)
		check(r.addr == m.addr);
	check(r.nwarn == m.w.size());
	for (size_t k = 0; k < m.w.size() && k < maxwarn; k++)
		check(r.w[k].line == m.w[k].line && r.w[k].col == m.w[k].col && r.w[k].given == m.w[k].given &&
		      r.w[k].want == m.w[k].want);
	if (r.f == none) {
		check(img.len == m.image.size());
		check(m.image.compare(0, std::string::npos, reinterpret_cast<const char *>(img.b), img.len) == 0);
	}
	return 0;
}
