// The cuts of a large file for its threads, each found in a few small
// reads of the file at an offset, and the pages of its parts merged again.
#include "cuts.h"
#include "../image/place.h"
#include "../sys/sys.h"

#include <cstring>

namespace varnock::cutting {

bool readall(FILE *f, unsigned char *buf, size_t n, uint64_t at)
{
	for (size_t got = 0; got < n;) {
		long k = readat(f, buf + got, n - got, at + got);
		if (k <= 0)
			return false;
		got += size_t(k);
	}
	return true;
}

uint64_t linestart(FILE *f, uint64_t size, uint64_t at, unsigned char *buf)
{
	// A line of a clean file ends within a record's length: a block read
	// for each cut cost more than the cuts are worth.
	constexpr size_t step = 4096;
	for (uint64_t from = at - 1; from < size && from < at + 4 * blocksize; from += step - 1) {
		size_t n = size_t(size - from < step ? size - from : step);
		if (!readall(f, buf, n, from))
			return none;
		for (size_t k = 0; k + 1 < n; k++)
			if (buf[k] == '\n' && buf[k + 1] == ':')
				return from + k + 1;
		if (from + n == size)
			return size;
	}
	return none;
}

uint64_t segof(unsigned char type, long v)
{
	return v < 0 ? none : type == '2' ? uint64_t(v) << 4 : uint64_t(v) << 16;
}

namespace {

// One part's page P put into the image's page M of the same offsets, as
// if its records came after M's: false where P changes a byte of M,
// which one thread would warn of.  Every run is marked first, so that the
// marks alone tell what each holds.
bool mergepage(page &m, page &p, unsigned char mark)
{
	markrun(m, mark);
	markrun(p, mark);
	size_t from = p.state.lowest, to = p.len;
	const placestate &ms = m.state, &ps = p.state;
	if (ms.markedfrom <= from && ms.markedto >= to && ps.markedfrom <= from && ps.markedto >= to)
		// Both hold every byte of P's: the same, as parts of a file
		// that repeats itself have them, or a change.
		return memcmp(m.bytes + from, p.bytes + from, to - from) == 0;
	if (to <= m.state.lowest || from >= m.len) {
		memcpy(m.bytes + from, p.bytes + from, to - from);
		memcpy(m.marks + from, p.marks + from, to - from);
	} else {
		// A word at a time.  The last word may reach past to, into the
		// page's slack, where P has no marks and so changes nothing.
		uint64_t marks = uint64_t(mark) * 0x0101010101010101u;
		for (size_t k = from; k < to; k += 8) {
			uint64_t pm = load64(p.marks + k);
			if (!pm)
				continue;
			uint64_t mm = load64(m.marks + k), pb = load64(p.bytes + k), mb = load64(m.bytes + k);
			uint64_t pset = bytesset(pm), mset = bytesset(mm);
			if ((pb ^ mb) & pset & mset)
				return false;
			store64(m.bytes + k, (mb & ~pset) | (pb & pset));
			store64(m.marks + k, (mm & ~pset) | (marks & pset));
		}
	}
	m.len = to > m.len ? to : m.len;
	m.state.lowest = from < m.state.lowest ? from : m.state.lowest;
	return true;
}

} // namespace

bool merge(image &img, image &from, unsigned char mark)
{
	bool ok = true;
	eachpage(from, [&](uint64_t i, page *&pg) {
		page **&t = img.table[i >> 8];
		if (ok && !t)
			ok = (t = static_cast<page **>(alloczeroed(256 * sizeof(page *)))) != nullptr;
		if (ok && !t[i & 255]) {
			t[i & 255] = pg;
			img.npages++;
		} else {
			ok = ok && mergepage(*t[i & 255], *pg, mark);
			freezeroed(pg, sizeof(page));
		}
		pg = nullptr;
	});
	from.npages = 0;
	return ok;
}

void release(image &img)
{
	clearimage(img);
	if (img.spare)
		freezeroed(img.spare, sizeof(page));
	img.spare = nullptr;
	for (page **&t : img.table)
		if (t) {
			freezeroed(t, 256 * sizeof(page *));
			t = nullptr;
		}
}

} // namespace varnock::cutting
