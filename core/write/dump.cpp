// Memory dumps, the image as words of --word bytes from the window's start,
// the way FPGA tools take a memory's contents: $readmemh text (an @ line
// where each block of words begins, one word a line), Xilinx COE (every
// word of the window, comma after each, the last ending with ';') and
// Altera MIF (the depth and width, then ADDR : WORD; a word).  A word's
// digits are its value, the highest byte first; a word the data cover in
// part holds the fill for the rest.
#include "write.h"
#include "text.h"

namespace varnock {

namespace {

using namespace text;

enum class kind : unsigned char { readmemh, coe, mif };

// Where a step stands, in the zeroed state it starts from.
enum phase : unsigned char { header, block, words, footer, done };
struct dumpstate {
	uint64_t at, end; // the next word and the end of its block, as offsets of the view
	phase ph;
};
static_assert(sizeof(dumpstate) <= statemax, "the state fits its room");

constexpr char coehead[] = "memory_initialization_radix=16;";
constexpr char coevector[] = "memory_initialization_vector=";
constexpr char mifradix[] = "ADDRESS_RADIX = HEX;";
constexpr char mifdata[] = "DATA_RADIX = HEX;";
constexpr char mifcontent[] = "CONTENT";
constexpr char mifbegin[] = "BEGIN";
constexpr char mifend[] = "END;";

// The hex digits of v, no leading zeros (one digit for 0).
unsigned hexdigits(uint64_t v)
{
	unsigned d = 1;
	while (v >>= 4)
		d++;
	return d;
}

// v in d hex digits at o.
void hexat(unsigned char *o, uint64_t v, unsigned d)
{
	for (unsigned i = 0; i < d; i++)
		o[i] = (unsigned char)"0123456789ABCDEF"[v >> (4 * (d - 1 - i)) & 0xF];
}

// A line of text s, and the line end, at o (null: only counted).
size_t line(unsigned char *o, const char *s, size_t k, bool crlf)
{
	if (o) {
		memcpy(o, s, k);
		lineend(o + k, crlf);
	}
	return k + (crlf ? 2 : 1);
}

// The bytes of the words in [k0, k1) of MIF's ADDR : prefixes, their
// addresses without leading zeros.
uint64_t mifaddrs(uint64_t k0, uint64_t k1)
{
	uint64_t n = 0, lo = 0, hi = 16;
	for (unsigned d = 1; k0 < k1; d++, lo = hi, hi *= 16) {
		uint64_t a = k0 > lo ? k0 : lo, b = k1 < hi ? k1 : hi;
		if (a < b) {
			n += (b - a) * (d + 3);
			k0 = b;
		}
	}
	return n;
}

// The words of the window: every one from its start, the last one ending
// where the view does, in part if need be.
uint64_t windowend(const writejob &job, unsigned w)
{
	uint64_t n = viewsize(job.v);
	return n + (w - n % w) % w;
}

// The next block of words from offset x on: the first stretch written,
// in whole words, and every stretch after it that leaves no whole word
// between; false where none is.
bool nextblock(const writejob &job, unsigned w, uint64_t x, uint64_t &a, uint64_t &b)
{
	uint64_t a2, b2;
	if (!spanfrom(job, x, a, b))
		return false;
	a -= a % w;
	b += (w - b % w) % w;
	while (spanfrom(job, b, a2, b2) && a2 - a2 % w == b)
		b = b2 + (w - b2 % w) % w;
	return true;
}

// The n bytes of the word at x, the fill where the view ends in it.
const unsigned char *wordat(fetcher &f, const writejob &job, uint64_t x, unsigned w, uint64_t vsize, unsigned char *tmp)
{
	if (x + w <= vsize)
		return f.get(x, w, vsize, tmp);
	unsigned char part[8];
	for (unsigned i = 0; i < w; i++)
		part[i] = x + i < vsize ? *f.get(x + i, 1, vsize, tmp) : job.v.fill;
	memcpy(tmp, part, w);
	return tmp;
}

// The hex counter of d digits at a, one more.
void bump(unsigned char *a, unsigned &d)
{
	for (unsigned i = d; i-- > 0;) {
		if (a[i] != 'F') {
			a[i] = a[i] == '9' ? 'A' : (unsigned char)(a[i] + 1);
			return;
		}
		a[i] = '0';
	}
	memmove(a + 1, a, d);
	a[0] = '1';
	d++;
}

// MIF's lines of the words at d, word kw first, at p + n as far as the
// step has room and the m bytes reach: in m how many were written, and
// their length.
size_t mifrun(unsigned char *p, size_t n, const unsigned char *d, uint64_t &m, uint64_t kw, const wordform &f)
{
	unsigned char a[24];
	unsigned ad = hexdigits(kw);
	hexat(a, kw, ad);
	const size_t len = wordlinesize(f.w, f);
	unsigned char *q = p + n, *start = q;
	uint64_t x = 0;
	for (; x < m && size_t(q - p) + 8 + 3 + len + 16 <= stepmax; x += f.w) {
		memcpy(q, a, 8);
		q += ad;
		memcpy(q, " : ", 4);
		q += 3;
		const unsigned char *b = d + x;
		if (f.be)
			hexbytes(q, b, f.w);
		else
			for (unsigned i = 0; i < f.w; i++)
				pair(q + 2 * i, b[f.w - 1 - i]);
		q += 2 * f.w;
		*q++ = ';';
		q += lineend(q, f.crlf);
		bump(a, ad);
	}
	m = x;
	return size_t(q - start);
}

size_t step(kind k, void *state, const writejob &job, unsigned char *out)
{
	auto &s = *static_cast<dumpstate *>(state);
	const output &o = job.o->out;
	const unsigned w = o.word, digits = 2 * w, eol = o.crlf ? 2 : 1;
	const size_t limit = out ? stepmax : countmax;
	const uint64_t vsize = viewsize(job.v), all = windowend(job, w);
	unsigned char *p = out;
	size_t n = 0;
	auto at = [&] { return p ? p + n : nullptr; };
	if (s.ph == header) {
		if (k == kind::coe) {
			n += line(at(), coehead, sizeof coehead - 1, o.crlf);
			n += line(at(), coevector, sizeof coevector - 1, o.crlf);
		} else if (k == kind::mif) {
			unsigned char t[48];
			memcpy(t, "DEPTH = ", 8);
			size_t m = 8 + decimalat(t + 8, all / w);
			t[m++] = ';';
			n += line(at(), reinterpret_cast<const char *>(t), m, o.crlf);
			memcpy(t, "WIDTH = ", 8);
			m = 8 + decimalat(t + 8, 8 * w);
			t[m++] = ';';
			n += line(at(), reinterpret_cast<const char *>(t), m, o.crlf);
			n += line(at(), mifradix, sizeof mifradix - 1, o.crlf);
			n += line(at(), mifdata, sizeof mifdata - 1, o.crlf);
			n += line(at(), mifcontent, sizeof mifcontent - 1, o.crlf);
			n += line(at(), mifbegin, sizeof mifbegin - 1, o.crlf);
		}
		s.end = k == kind::readmemh ? 0 : all;
		s.ph = k == kind::readmemh ? block : words;
	}
	fetcher f{job.v};
	unsigned char tmp[8];
	for (;;) {
		if (s.ph == block) {
			if (n + 10 + eol > limit)
				return n;
			if (!nextblock(job, w, s.at, s.at, s.end)) {
				s.ph = done;
				break;
			}
			if (p) {
				p[n] = '@';
				hexat(p + n + 1, s.at / w, 8);
				lineend(p + n + 9, o.crlf);
			}
			n += 9 + eol;
			s.ph = words;
		}
		if (s.ph != words)
			break;
		// Each word's line: its digits, then a comma or the ';' of the
		// last for COE, or after MIF's address.
		size_t extra = k == kind::readmemh ? 0 : 1;
		if (!p) {
			uint64_t most = (limit - n) / (digits + extra + eol + (k == kind::mif ? 19 : 0));
			uint64_t left = (s.end - s.at) / w, m = left < most ? left : most;
			n += size_t(m * (digits + extra + eol));
			if (k == kind::mif)
				n += size_t(mifaddrs(s.at / w, s.at / w + m));
			s.at += m * w;
		} else {
			const wordform wf{w, o.wordbe, k != kind::readmemh, o.crlf};
			const size_t len = wordlinesize(w, wf);
			// The last whole word the view holds, for the words a piece at a time.
			const uint64_t stop = s.end < vsize ? s.end : vsize - vsize % w;
			while (s.at < s.end) {
				uint64_t got;
				if (k == kind::mif && s.at < stop) {
					const unsigned char *src = f.piece(s.at, stop, got);
					uint64_t m = got < stop - s.at ? got : stop - s.at;
					m -= m % w;
					if (m) {
						n += mifrun(p, n, src, m, s.at / w, wf);
						s.at += m;
						if (s.at < s.end && n + 8 + 3 + len + 16 > stepmax)
							return n;
						continue;
					}
				}
				if (k != kind::mif && s.at < stop) {
					const unsigned char *src = f.piece(s.at, stop, got);
					uint64_t m = got < stop - s.at ? got : stop - s.at;
					m -= m % w;
					uint64_t room = n + len + 16 <= stepmax ? (stepmax - n - 16) / len * w : 0;
					m = m < room ? m : room;

					if (room == 0)
						return n;
					if (m) {
						n += wordlines(p + n, src, size_t(m), wf);
						s.at += m;
						continue;
					}
				}
				uint64_t kw = s.at / w;
				unsigned ad = k == kind::mif ? hexdigits(kw) : 0;
				if (n + ad + 3 + len + 16 > stepmax)
					return n;
				if (k == kind::mif) {
					hexat(p + n, kw, ad);
					memcpy(p + n + ad, " : ", 3);
					n += ad + 3;
				}
				const unsigned char *b = wordat(f, job, s.at, w, vsize, tmp);
				n += wordlines(p + n, b, w, wf);
				if (k == kind::mif)
					p[n - eol - 1] = ';';
				s.at += w;
			}
			// The vector's last word ends it.
			if (k == kind::coe && s.end)
				p[n - eol - 1] = ';';
		}
		if (s.at < s.end)
			return n;
		s.ph = k == kind::readmemh ? block : footer;
	}
	if (s.ph == footer) {
		// An empty window's vector still ends.
		if (k == kind::coe && all == 0)
			n += line(at(), ";", 1, o.crlf);
		if (k == kind::mif)
			n += line(at(), mifend, sizeof mifend - 1, o.crlf);
		s.ph = done;
	}
	return n;
}

size_t vmemstep(void *state, const writejob &job, unsigned char *out)
{
	return step(kind::readmemh, state, job, out);
}
size_t coestep(void *state, const writejob &job, unsigned char *out)
{
	return step(kind::coe, state, job, out);
}
size_t mifstep(void *state, const writejob &job, unsigned char *out)
{
	return step(kind::mif, state, job, out);
}

// A lane of words wider than a byte: the lane's bytes are every split-th
// of the image, no word of the memory.
writefault vet(const writejob &job, writewhy &why)
{
	return why.f = job.o->out.split > 1 && job.o->out.word > 1 ? writefault::wordlanes : writefault::none;
}

} // namespace

extern const stepper vmemsteps = {vmemstep, vet};
extern const stepper coesteps = {coestep, vet};
extern const stepper mifsteps = {mifstep, vet};

} // namespace varnock
