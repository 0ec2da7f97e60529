// The fast loop: records that lie whole in the block, a batch of 16-byte
// records at a time where the kernel takes them, placed with the state in
// hand; anything else handed to the careful steps.
#include "conv.h"
#include "../image/place.h"

#include <cstring>

namespace varnock::conversion {

namespace {

// Where the fast loop is: kept in hand, and put back in the stream only
// when another may look.
struct fastpos {
	const unsigned char *p;         // the next character
	const unsigned char *linestart; // where the last line passed begins
	uint64_t lines;                 // line feeds passed since the stream's line

	// m records of a line each taken at once, the next at end.
	void pastbatch(const unsigned char *end, size_t m)
	{
		p = end;
		lines += m;
		linestart = p - 1;
	}
};

// For the trail, m records of n bytes each placed with the state in hand
// from load address a on, the first at l.p and each next one at the
// start of the next line.  Out of the loop's way.
COLD void tracefast(conv &c, const fastpos &l, unsigned a, unsigned n, size_t m)
{
	uint64_t line = c.s.line + l.lines, bol = l.lines ? off(c.s, l.linestart) : c.s.bol;
	note(*c.tr, c.seg + a, n, line, off(c.s, l.p) + 8 - bol + 1, 1);
	if (m > 1)
		note(*c.tr, c.seg + a + n, n, line + 1, 10, m - 1);
}

// The same for m 16-byte records going down from a[0], each on a line of
// its own.
COLD void tracedown(conv &c, fastpos l, const unsigned *a, size_t m)
{
	for (size_t i = 0; i < m; i++) {
		tracefast(c, l, a[i], 16, 1);
		l.p += 44 + (l.p[42] == '\r');
		l.lines++;
		l.linestart = l.p - 1;
	}
}

void handback(stream &s, fastpos &l)
{
	if (l.lines) {
		s.line += l.lines;
		s.bol = off(s, l.linestart);
		l.lines = 0;
	}
	s.p = l.p;
}

// The data record at l.p, k bytes, its data d, n bytes from load address
// a: placed, and l past it.  The common one, above or below all written
// so far or given again unchanged, with nothing to check about its
// address, is placed with the state in hand; anything else goes through
// placerecord(), with the state handed back first.  Never careful.
inline fastexit takeone(conv &c, fastpos &l, record &x, unsigned a, unsigned n, const unsigned char *d, size_t k)
{
	// A record just below the page the fast path aims at makes r wrap:
	// r itself must be inside the page too.
	uint64_t r = a + c.pagebias;
	if (c.wstate == 2 && r < c.pagelen && r + n <= c.pagelen && placequick(*c.pg, size_t(r), n, d, c.mark)) {
		if (c.tr) [[unlikely]]
			tracefast(c, l, a, n, 1);
	} else {
		x.t = n;
		x.u = a;
		x.type = 0;
		if (d != x.data)
			memcpy(x.data, d, n);
		handback(c.s, l);
		x.lenat = off(c.s, l.p);
		if (!placerecord(c, x))
			return fastexit::fault;
	}
	l.p += k;
	if (l.p[-1] != ':')
		return fastexit::scan;
	l.lines++;
	l.linestart = l.p - 1;
	return fastexit::next;
}

// Whether the m addresses a of 16-byte records follow one another up, as
// a file from objcopy has them.  A loop with no way out, which the
// compiler does a vector at a time.
bool ascending(const unsigned *a, size_t m)
{
	unsigned gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i] - a[i - 1]) ^ 16;
	return gaps == 0;
}

// Whether they follow one another down, as a file written last record
// first has them.
bool indescent(const unsigned *a, size_t m)
{
	unsigned gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i - 1] - a[i]) ^ 16;
	return gaps == 0;
}

// A batch of 16-byte records in order, placed as one where it changes
// nothing given before, in the page in hand; false: nothing done.  Called
// once a batch, and kept out of line: the placement is large.
NOINLINE bool placerun(
	conv &c, fastpos &l, const unsigned *a, const unsigned char (*d)[16], const unsigned char *end, size_t m)
{
	uint64_t r = a[0] + c.pagebias;
	if (!(r < c.pagelen && r + 16 * m <= c.pagelen && placequick(*c.pg, size_t(r), 16 * m, d[0], c.mark)))
		return false;
	if (c.tr) [[unlikely]]
		tracefast(c, l, a[0], 16, m);
	l.pastbatch(end, m);
	c.wstate = 2;
	return true;
}

// A batch of 16-byte records that go down, turned round into one run up
// and placed as one where it changes nothing given before; false: nothing
// done.
NOINLINE bool placedown(
	conv &c, fastpos &l, const unsigned *a, const unsigned char (*d)[16], const unsigned char *end, size_t m)
{
	uint64_t r = a[m - 1] + c.pagebias;
	if (!(r < c.pagelen && r + 16 * m <= c.pagelen))
		return false;
	unsigned char up[fastbatch][16];
	// Byte by byte, which the compiler makes one move a record: a
	// memcpy to a place it cannot bound becomes a checked call.
	for (size_t i = 0; i < m; i++)
		for (size_t k = 0; k < 16; k++)
			up[m - 1 - i][k] = d[i][k];
	if (!placequick(*c.pg, size_t(r), 16 * m, up[0], c.mark))
		return false;
	if (c.tr) [[unlikely]]
		tracedown(c, l, a, m);
	l.pastbatch(end, m);
	c.wstate = 2;
	return true;
}

// Where the batch of 16-byte records at p looks to go, by its first
// address: above all written in the page in hand, with room for two
// records or more (at, and how many fit, up to most).  The decoder may put
// them there straight: what it writes above all written is no data until
// placed, and a gap is filled over at the end.
bool intopage(const conv &c, const unsigned char *p, size_t &at, size_t &most)
{
	long u = hex4(p + 2);
	if (c.tr || p[0] != '1' || p[1] != '0' || u < 0)
		return false;
	uint64_t r = uint64_t(u) + c.pagebias;
	if (r >= c.pagelen || r < c.pg->len || (c.pagelen - r) / 16 < 2)
		return false;
	at = size_t(r);
	most = (c.pagelen - r) / 16 < most ? size_t((c.pagelen - r) / 16) : most;
	return true;
}

} // namespace

fastexit fastrun(conv &c, record &x)
{
	unsigned a[fastbatch];
	unsigned char d[fastbatch][16];
	const unsigned char *end;
	stream &s = c.s;
	fastpos l{s.p, s.p, 0};
	fastexit how = fastexit::next;
	while (how == fastexit::next && s.e - l.p >= fastmin) {
		// Decoded into the page, where the batch goes on above all
		// written, as objcopy's records do: no copy of their bytes.  A
		// batch that goes elsewhere is copied out again.
		unsigned char(*rows)[16] = d;
		size_t at = 0, most = fastbatch;
		if (intopage(c, l.p, at, most))
			rows = reinterpret_cast<unsigned char(*)[16]>(c.pg->bytes + at);
		size_t m = fast16(l.p, s.e, a, rows, &end, most);
		if (rows != d) {
			if (m && a[0] + c.pagebias == at && ascending(a, m)) {
				placedabove(*c.pg, at, 16 * m, c.mark);
				l.pastbatch(end, m);
				c.wstate = 2;
				continue;
			}
			memcpy(d, rows, 16 * m);
		}
		// In order but not placed as one: the first record on its own,
		// then the rest as one again, as the first on a new page makes
		// the page the rest go into.  Once, not after every record, which
		// for a batch that will not go as one would cost its length
		// squared.
		bool again = false;
		if (m > 1 && ascending(a, m)) {
			if (placerun(c, l, a, d, end, m))
				continue;
			again = m > 2;
		} else if (m > 1 && indescent(a, m) && placedown(c, l, a, d, end, m)) {
			continue;
		}
		for (size_t i = 0; i < m && how == fastexit::next; i++) {
			how = takeone(c, l, x, a[i], 16, d[i], 44 + (l.p[42] == '\r'));
			if (again && how == fastexit::next && placerun(c, l, a + 1, d + 1, end, m - 1))
				break;
			again = false;
		}
		if (m == 0) {
			size_t k = anyrec(l.p, s.e, x);
			if (k == 0)
				break;
			how = takeone(c, l, x, x.u, x.t, x.data, k);
		}
	}
	handback(s, l);
	return how == fastexit::next ? fastexit::careful : how;
}

} // namespace varnock::conversion
