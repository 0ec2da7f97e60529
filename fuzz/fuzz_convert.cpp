// libFuzzer target: convert, in both variants, against a plain model that
// reads the input one character at a time as the format is described.
// Any difference in outcome, line, character or image is a crash.
#include "convert.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct model {
	fault f = none;
	unsigned long line = 1;
	int c = 0;
	std::string image;
	bool back = false; // a data record began below the end of the image
};

model reference(const uint8_t *d, size_t n, variant v)
{
	model m;
	size_t i = 0;
	auto get = [&]() -> int { return i < n ? d[i++] : -1; };
	auto field = [&](int k, long &x) {
		x = 0;
		while (k-- > 0) {
			int c = get();
			if (c < 0) {
				m.f = ended;
				return false;
			}
			int u = c >= 'a' && c <= 'f' ? c - 0x20 : c;
			if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) {
				m.f = digit;
				m.c = c;
				return false;
			}
			x = x << 4 | aton(u);
		}
		return true;
	};
	for (;;) {
		int c;
		while ((c = get()) != ':') {
			if (c < 0) {
				m.f = ended;
				return m;
			}
			if (c == '\n')
				m.line++;
		}
		long t, u, type, x;
		if (!field(2, t) || t == 0 || !field(4, u) || !field(2, type))
			return m;
		if (type == 2 || type == 4) {
			if (t != 2 || !field(4, x) || x != 0) {
				if (m.f == none)
					m.f = wide;
				return m;
			}
			continue;
		}
		if (type == 3 || type == 5)
			continue;
		if (type != 0) {
			m.f = rtype;
			m.c = int(type);
			return m;
		}
		if ((unsigned long)u < m.image.size())
			m.back = true;
		if (m.image.size() < (unsigned long)u)
			m.image.resize(u, '\0');
		unsigned long end = (unsigned long)u + t;
		while (v == lenbound ? t > 0 : m.image.size() < end) {
			if (!field(2, x))
				return m;
			m.image += char(x);
			t--;
		}
	}
}

void check(bool ok)
{
	if (!ok)
		abort();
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
	auto *data = reinterpret_cast<uint8_t *>(padded.data());
	size_t size = padded.size();

	std::string image[2];
	bool success[2], back = false;
	for (variant v : {lenbound, endbound}) {
		FILE *in = fmemopen(data, size, "rb");
		char *buf = nullptr;
		size_t len = 0;
		FILE *out = open_memstream(&buf, &len);
		check(in && out);
		result r = convert(in, out, v);
		std::string got(buf, len);
		free(buf);

		model m = reference(data, size, v);
		check(r.f == m.f);
		check(r.line == m.line);
		if (r.f == digit || r.f == rtype)
			check(r.c == m.c);
		if (r.f == none) {
			check(got == m.image);
			// No record reaches past FFFF + FF; appending adds at most
			// one byte for every two characters of input.
			check(got.size() <= (v == endbound ? 0xFFFFu + 0xFF : 0xFFFFu + size / 2));
		}
		image[v] = got;
		success[v] = r.f == none;
		back = back || m.back;
	}
	if (success[0] && success[1] && !back)
		check(image[0] == image[1]);
	return 0;
}
