// A raw binary among the inputs: its bytes placed from an address on
// under the rules a HEX input's bytes are placed by.
#include "raw.h"
#include "convert.h"
#include "pages.h"
#include "../format/reader.h"
#include "../image/place.h"
#include "../sys/sys.h"

#include <cerrno>

namespace varnock {

namespace {

// The input block; raw bytes need no more than a page at a time.
unsigned char rawblock[psize];

void leftout(leftout &l, uint64_t a, uint64_t n, uint64_t off)
{
	if (l.n == 0)
		l = {0, a, {0, off}};
	l.n += n;
}

bool failat(result &r, fault f, uint64_t off, uint64_t addr)
{
	r.f = f;
	r.at = {0, off};
	r.addr = addr;
	return false;
}

// n bytes at d, read at the file's offset off, for the addresses from a
// on: placed, left out under crop, or a fault in r.
bool placeraw(image &img, const window &w, result &r, uint64_t a, const unsigned char *d, uint64_t n, uint64_t off)
{
	// No record reaches past FFFF here: the 16-bit default ends there.
	auto [wide, lo, hi] = boundsof(w);
	if (a < lo) {
		uint64_t k = lo - a < n ? lo - a : n;
		if (!w.crop)
			return failat(r, fault::belowbase, off, a);
		leftout(r.low, a, k, off);
		a += k;
		d += k;
		n -= k;
		off += k;
	}
	if (a + n > hi) {
		uint64_t keep = a < hi ? hi - a : 0;
		if (!w.crop) {
			fault f = !wide ? fault::above16 : w.size ? fault::pastsize : fault::past32;
			r.dataplaced = img.npages != 0 || keep > 0; // for the hint: data below it
			r.lowest = a + keep;                        // the piece's first byte: its own --base
			return failat(r, f, off + keep, a + keep);
		}
		leftout(wide ? r.past : r.high, a + keep, n - keep, off + keep);
		n = keep;
	}
	for (uint64_t i = 0, stop; i < n;) {
		// Bytes in a range of --exclude are left out, never placed.
		size_t j = excludedat(w, a + i, stop);
		uint64_t end = stop - a < n ? stop - a : n;
		if (j < w.nexclude)
			leftout(r.excl[j], a + i, end - i, off + i);
		else if (!conversion::placepages(
				 img, a - lo + i, end - i, d + i, a + i, r,
				 [](page *, uint64_t, size_t, const change &) {},
				 [&](fault f, uint64_t k) { failat(r, f, off + i + k, a + i + k); }))
			return false;
		i = end;
	}
	return true;
}

// Where the first block holds records as text, a HEX file named as raw
// bytes: the offset of the ':' or 'S', or -1.
long long astext(const unsigned char *d, size_t n, int &kind)
{
	size_t at;
	kind = textrecord(d, n, at);
	return kind ? (long long)at : -1;
}

// n bytes of f at buf, read on until they are there or the file ends:
// how many, or -1 (errno).
long readfull(FILE *f, unsigned char *buf, size_t n)
{
	size_t got = 0;
	for (long k; got < n; got += size_t(k))
		if ((k = readsome(f, buf + got, n - got)) <= 0) {
			if (k < 0)
				return -1;
			break;
		}
	return long(got);
}

// Where the next bytes of a file whose size is known go straight into the
// image, with no copy: the page, the offset k in it and how many (m),
// where they lie inside the window and above all written in that page;
// null for placeraw() to take them.
page *straight(image &img, const window &w, uint64_t a, uint64_t left, size_t &k, size_t &m)
{
	auto [wide, lo, hi] = boundsof(w);
	if (!left || a < lo || a >= hi)
		return nullptr;
	uint64_t x = a - lo, n = psize - (x & pmask);
	n = n < left ? n : left;
	n = n < hi - a ? n : hi - a;
	page *pg = pageof(img, x);
	k = size_t(x & pmask);
	m = size_t(n);
	return pg && k >= pg->len ? pg : nullptr;
}

} // namespace

result addraw(FILE *infile, image &img, const window &w, uint64_t at)
{
	result r{};
	nextinput(img);
	auto [wide, lo, hi] = boundsof(w);
	// A device or a pipe may never end: without --size it is held to the
	// giant guard as it is read, where a regular file is judged whole.
	uint64_t guard = lo + giantlimit + 1;
	bool guarded = w.hasbase && !w.size && guard < hi && !isregularfile(infile);
	uint64_t off = 0, size;
	// A regular file from its start, its size known: read by its
	// descriptor, the bytes above all written straight into their page;
	// the first block through rawblock, to be told if it is text, and
	// every block so under --exclude, whose ranges placeraw() keeps off.
	if (wholefile(infile, size)) {
		while (off < size) {
			size_t k, m;
			long got;
			if (page *pg = off && !w.nexclude ? straight(img, w, at + off, size - off, k, m) : nullptr) {
				if ((got = readfull(infile, pg->bytes + k, m)) > 0)
					placedabove(*pg, k, size_t(got), img.mark);
			} else {
				uint64_t left = size - off;
				got = readfull(
					infile, rawblock, left < sizeof rawblock ? size_t(left) : sizeof rawblock);
				int kind = 0;
				if (long long x = off || got <= 0 ? -1 : astext(rawblock, size_t(got), kind); x >= 0) {
					r.character = kind;
					failat(r, fault::rawtext, uint64_t(x), at);
					return r;
				}
				if (got > 0 && !placeraw(img, w, r, at + off, rawblock, uint64_t(got), off))
					return r;
			}
			if (got < 0) {
				r.f = fault::readerror;
				r.err = errno ? errno : EIO;
				return r;
			}
			if (got == 0)
				break;
			off += uint64_t(got);
		}
		if (off == 0)
			failat(r, fault::endofinput, 0, 0);
		return r;
	}
	for (size_t k; (k = fread(rawblock, 1, sizeof rawblock, infile)) > 0; off += k) {
		int kind = 0;
		if (long long x = off ? -1 : astext(rawblock, k, kind); x >= 0) {
			r.character = kind;
			failat(r, fault::rawtext, uint64_t(x), at);
			return r;
		}
		uint64_t a = at + off;
		if (guarded && a + k > guard) {
			if (a < guard && !placeraw(img, w, r, a, rawblock, guard - a, off))
				return r;
			r.f = fault::giantimage;
			r.giant.span = guard - lo;
			measure(img, lo, r.giant);
			return r;
		}
		if (!placeraw(img, w, r, a, rawblock, k, off))
			return r;
		// Nothing past the window's end is kept, and so nothing past it
		// is read, of a device that would go on for ever too.
		if (w.crop && a + k > hi) {
			(wide ? r.past : r.high).unread = !feof(infile);
			return r;
		}
	}
	if (ferror(infile)) {
		r.f = fault::readerror;
		r.err = errno ? errno : EIO;
	} else if (off == 0) {
		failat(r, fault::endofinput, 0, 0);
	}
	return r;
}

} // namespace varnock
