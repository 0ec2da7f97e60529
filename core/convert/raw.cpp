// A raw binary among the inputs: its bytes placed from an address on
// under the rules a HEX input's bytes are placed by.
#include "raw.h"
#include "convert.h"
#include "../format/digits.h"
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
	bool wide = w.hasbase || w.size;
	uint64_t lo = w.hasbase ? w.base : 0;
	// No record reaches past FFFF here: the 16-bit default ends there.
	uint64_t hi = !wide ? 0x10000 : w.size ? lo + w.size : uint64_t(1) << 32;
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
		if (j < w.nexclude) {
			uint64_t end = stop - a < n ? stop - a : n;
			leftout(r.excl[j], a + i, end - i, off + i);
			i = end;
			continue;
		}
		uint64_t x = a - lo + i;
		page *pg = pageof(img, x);
		if (!pg)
			return failat(r, fault::nomemory, off + i, a + i);
		size_t k = size_t(x & pmask);
		size_t m = size_t(n - i < psize - k ? n - i : psize - k);
		m = stop - a - i < m ? size_t(stop - a - i) : m;
		change ch = placebytes(*pg, k, m, d + i, img.mark);
		if (ch.firstother >= 0) {
			r.earlier = size_t(ch.othermark) - 1;
			return failat(
				r, fault::conflict, off + i + uint64_t(ch.firstother), a + i + uint64_t(ch.firstother));
		}
		i += m;
	}
	return true;
}

// Where the first block holds records as text, a HEX file named as raw
// bytes: after blanks or a byte order mark, a ':' or an 'S' and a digit,
// and hex digits.  The offset of the ':' or 'S', or -1.
long long astext(const unsigned char *d, size_t n, int &kind)
{
	size_t i = n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF ? 3 : 0;
	while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'))
		i++;
	size_t from = i < n && d[i] == ':'                                             ? i + 1
		      : i + 1 < n && d[i] == 'S' && d[i + 1] >= '0' && d[i + 1] <= '9' ? i + 2
										       : 0;
	if (!from || from + 4 > n)
		return -1;
	for (size_t k = from; k < from + 4; k++)
		if (hexv.v[d[k]] < 0)
			return -1;
	kind = d[i];
	return (long long)i;
}

} // namespace

result addraw(FILE *infile, image &img, const window &w, uint64_t at)
{
	result r{};
	nextinput(img);
	bool wide = w.hasbase || w.size;
	uint64_t lo = w.hasbase ? w.base : 0;
	uint64_t hi = !wide ? 0x10000 : w.size ? lo + w.size : uint64_t(1) << 32;
	// A device or a pipe may never end: without --size it is held to the
	// giant guard as it is read, where a regular file is judged whole.
	uint64_t guard = lo + giantlimit + 1;
	bool guarded = w.hasbase && !w.size && guard < hi && !isregularfile(infile);
	uint64_t off = 0;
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
