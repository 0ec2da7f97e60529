// A C array of the image's bytes, the text xxd -i writes of a file: an
// unsigned char array named as the output without its folder and suffix,
// twelve bytes a line, and its length.  The name is xxd's of such a file:
// every character that cannot stand in a C name as '_', and "__" before a
// leading digit.  Standard output's array is "image".
#include "write.h"
#include "text.h"

namespace varnock {

namespace {

using namespace text;

// A byte as xxd writes it, in lower case: "0x" and two digits.
struct lowerdigits {
	unsigned char p[256][4];
	constexpr lowerdigits() : p()
	{
		for (unsigned b = 0; b < 256; b++) {
			p[b][0] = '0';
			p[b][1] = 'x';
			p[b][2] = (unsigned char)"0123456789abcdef"[b >> 4];
			p[b][3] = (unsigned char)"0123456789abcdef"[b & 15];
		}
	}
};
constexpr lowerdigits lower;

constexpr size_t perline = 12;
constexpr size_t cnamemax = 128;
constexpr char stdoutarray[] = "image";

// The array's name of the output name at o, at most cnamemax bytes: its length.
size_t cname(const char *name, unsigned char *o)
{
	if (!name)
		name = stdoutarray;
	const char *base = name;
	for (const char *p = name; *p; p++)
		if (*p == '/' || *p == '\\')
			base = p + 1;
	const char *dot = strrchr(base, '.');
	size_t k = dot && dot != base ? size_t(dot - base) : strlen(base), n = 0;
	if (k && base[0] >= '0' && base[0] <= '9') {
		o[n++] = '_';
		o[n++] = '_';
	}
	for (size_t i = 0; i < k && n < cnamemax; i++) {
		unsigned char c = (unsigned char)base[i];
		bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
		o[n++] = alnum ? c : '_';
	}
	return n;
}

// The text s of k bytes at o, or only counted.
size_t put(unsigned char *o, const char *s, size_t k)
{
	if (o)
		memcpy(o, s, k);
	return k;
}

// The bytes of the lines of bytes [x0, x1) of a file of size bytes: a
// full line is two spaces, twelve "0xHH" with ", " between, ",\n"; the
// last line ends with "\n" alone.
uint64_t linesbytes(uint64_t x0, uint64_t x1, uint64_t size)
{
	uint64_t n = (x1 - x0) * 6 + (x1 - x0 + perline - 1) / perline * 2;
	// Each line's last byte has ",\n" (2) where the others have ", " (2):
	// only the file's last byte loses one.
	return x1 == size && x1 > x0 ? n - 1 : n;
}

enum phase : unsigned char { header, bytes, footer, done };
struct cstate {
	uint64_t at; // the next byte, as an offset of the view
	phase ph;
};
static_assert(sizeof(cstate) <= statemax, "the state fits its room");

size_t step(void *state, const writejob &job, unsigned char *out)
{
	auto &s = *static_cast<cstate *>(state);
	const uint64_t size = viewsize(job.v);
	const size_t limit = out ? stepmax : countmax;
	unsigned char nm[cnamemax + 4];
	size_t nn = cname(job.name, nm), n = 0;
	auto at = [&] { return out ? out + n : nullptr; };
	if (s.ph == header) {
		n += put(at(), "unsigned char ", 14);
		n += put(at(), reinterpret_cast<const char *>(nm), nn);
		n += put(at(), "[] = {\n", 7);
		s.ph = bytes;
	}
	if (s.ph == bytes) {
		if (!out) {
			uint64_t lines = (limit - n) / (6 * perline + 2), m = size - s.at;
			m = m < lines * perline ? m : lines * perline;
			n += size_t(linesbytes(s.at, s.at + m, size));
			s.at += m;
		} else {
			fetcher f{job.v};
			unsigned char tmp[perline];
			while (s.at < size && n + 6 * perline + 2 <= stepmax) {
				size_t m = size_t(size - s.at < perline ? size - s.at : perline);
				const unsigned char *d = f.get(s.at, m, size, tmp);
				unsigned char *q = out + n;
				q[0] = q[1] = ' ';
				q += 2;
				for (size_t i = 0; i < m; i++, q += 6) {
					memcpy(q, lower.p[d[i]], 4);
					q[4] = ',';
					q[5] = ' ';
				}
				s.at += m;
				if (s.at == size)
					q -= 2;
				else
					q--;
				*q++ = '\n';
				n = size_t(q - out);
			}
		}
		if (s.at < size)
			return n;
		s.ph = footer;
	}
	if (s.ph == footer) {
		unsigned char t[40];
		n += put(at(), "};\nunsigned int ", 16);
		n += put(at(), reinterpret_cast<const char *>(nm), nn);
		n += put(at(), "_len = ", 7);
		size_t k = decimalat(t, size);
		t[k++] = ';';
		t[k++] = '\n';
		n += put(at(), reinterpret_cast<const char *>(t), k);
		s.ph = done;
	}
	return n;
}

} // namespace

extern const stepper csteps = {step, nullptr};

} // namespace varnock
