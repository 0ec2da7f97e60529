// An S-record file into the image: its data records whole in the block
// read fast and the rest carefully, each placed by placerecord() under
// every rule of the window as an Intel HEX record is, up to its
// terminator; then what add() reads of an Intel HEX file after its end.
#include "conv.h"
#include "../format/srec.h"
#include "../image/place.h"
#include "../sys/sys.h"

#include <cstring>

namespace varnock::conversion {

namespace {

// Whether the m addresses a of 16-byte records follow one another up, as
// a file from objcopy has them.
bool inorder(const uint32_t *a, size_t m)
{
	uint32_t gaps = 0;
	for (size_t i = 1; i < m; i++)
		gaps |= (a[i] - a[i - 1]) ^ 16;
	return gaps == 0;
}

// The data record x, read whole at the S just passed: placed with the
// state in hand where it goes above or below all written in the page in
// hand, else by placerecord(); a record of no data places nothing.
NOINLINE bool placeone(conv &c, const record &x)
{
	uint64_t r = x.u + c.pagebias;
	return x.t == 0 ||
	       (!c.tr && r < c.pagelen && r + x.t <= c.pagelen && placequick(*c.pg, size_t(r), x.t, x.data, c.mark)) ||
	       placerecord(c, x);
}

// Data records while the block holds a whole one, from the S just passed:
// scan, careful or fault (fast.h).  Records of 16 bytes a batch at a time,
// placed as one where they follow one another up inside the page in hand.
fastexit fastsrec(conv &c, record &x)
{
	uint32_t a[fastbatch];
	unsigned char d[fastbatch][16];
	stream &s = c.s;
	for (;;) {
		const unsigned char *end;
		if (size_t m = srec16run(s.p, s.e, a, d, &end, fastbatch)) {
			c.datarecs += m;
			uint64_t r = a[0] + c.pagebias;
			if (!c.tr && inorder(a, m) && r < c.pagelen && r + 16 * m <= c.pagelen &&
				placequick(*c.pg, size_t(r), 16 * m, d[0], c.mark)) {
				s.line += m;
				s.bol = off(s, end - 1);
				s.p = end;
				continue;
			}
			for (size_t i = 0; i < m; i++) {
				unsigned w = unsigned(s.p[0]) - '0' + 1;
				size_t k = 3 + 2 * w + 34;
				k += (s.p[k] == '\r') + 2;
				x.t = 16;
				x.u = a[i];
				x.type = w - 1;
				x.lenat = off(s, s.p) + 1;
				x.sound = true;
				x.datapos = (unsigned char)(2 + 2 * w);
				memcpy(x.data, d[i], 16);
				if (!placeone(c, x))
					return fastexit::fault;
				s.p += k;
				newline(s, s.p - 2);
			}
			continue;
		}
		size_t k = anysrec(s.p, s.e, x);
		if (k == 0)
			return fastexit::careful;
		x.lenat = off(s, s.p) + 1;
		c.datarecs++;
		if (!placeone(c, x))
			return fastexit::fault;
		s.p += k;
		if (s.p[-1] != 'S')
			return fastexit::scan;
		newline(s, s.p - 2);
	}
}

// One record, its S just passed; false at the terminator or a fault.
bool sstep(conv &c, record &x)
{
	c.soundend = false;
	c.soundpast = ~uint64_t(0);
	fastexit how = fastsrec(c, x);
	if (how != fastexit::careful) {
		c.soundend = how == fastexit::scan; // the fast reader takes no record that is not
		c.soundline = c.s.line;
		return how == fastexit::scan;
	}
	if (carefuls(c.s, x, c.r, c.nosum) != fault::none)
		return false;
	c.soundend = x.sound;
	c.soundline = c.s.line;
	c.soundpast = off(c.s, c.s.p);
	if (x.type == 0) // the header, for --info alone
		return true;
	if (srdata(x)) {
		c.datarecs++;
		return placeone(c, x);
	}
	if (x.type <= 6) { // S5, S6: the data records so far
		if (x.u == c.datarecs)
			return true;
		c.r.counts = {x.type, x.u, true, 0, 0, c.datarecs};
		setfault(c.r, c.s, fault::srrecords, x.lenat + 2);
		return false;
	}
	// S7, S8, S9: the end, and where the program starts.
	if (!c.r.start.type)
		c.r.start = {5, x.u};
	return false;
}

// The lowest data address of a regular file whose records are out of
// order, read on from the fault to its end, as for Intel HEX.
void lowestrest(conv &c, record &x)
{
	stream &s = c.s;
	uint64_t low = c.r.addr;
	result scratch{};
	while (varnock::isregularfile(s.f) && scans(s)) {
		if (carefuls(s, x, scratch, true) != fault::none || x.type >= 7)
			break;
		if (srdata(x) && x.t && c.seg + x.u < low)
			low = c.seg + x.u;
	}
	c.r.lowest = low;
}

} // namespace

void srecords(conv &c, record &x)
{
	stream &s = c.s;
	result &r = c.r;
	r.srec = true;
	srready();
	for (bool first = true;; first = false) {
		if (!first && !scans(s)) {
			if (s.marker) {
				setfault(r, s, fault::marker, s.bol);
				return;
			}
			if (s.other) {
				setfault(r, s, fault::hexinsrec, off(s, s.p) - 1);
				return;
			}
			// Whole records and then nothing, as an Intel HEX file
			// without its end record: the image, with a warning.
			if (s.err || !c.soundend || (s.line == c.soundline && off(s, s.p) != c.soundpast)) {
				ended(r, s);
				return;
			}
			r.noend = {s.line, col(s, off(s, s.p))};
			return;
		}
		if (!sstep(c, x))
			break;
	}
	if ((r.f == fault::above16 || r.f == fault::pastsize) && !r.dataplaced && !c.w.hasbase)
		lowestrest(c, x);
	if (r.f == fault::none)
		afterend(c, scans, srwellformed);
}

} // namespace varnock::conversion
