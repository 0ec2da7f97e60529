// A large file on several threads: cut at line starts, each part's
// segment found by looking back for the last extended address record
// (02 or 04) before it, each part decoded by the fast path into pages of its
// own, and the pages merged in file order.  It takes only what it can take
// exactly, and hands anything else back whole: every message comes from
// the one-thread conversion.
#include "parallel.h"
#include "cuts.h"
#include "../format/fast.h"
#include "../image/place.h"
#include "../sys/sys.h"

#include <cstring>

namespace varnock {

using namespace cutting;

namespace {

// Below this a file is read on one thread: the threads' start, the look
// back and the merge cost more than they give: equal at 12 MB of text,
// a third less wall at 24 MB on 8 threads.
constexpr uint64_t defaultmin = uint64_t(16) << 20;
// Threads beyond this gain nothing on a file read at memory speed.
constexpr unsigned jobcap = 8;
// The most threads -j may ask for that are started.
constexpr unsigned maxthreads = 64;
// The least of a file for each thread.
constexpr uint64_t minpart = 4096;
// More than the longest record with the ':' after it (524 bytes): a
// record the fast path leaves with this much in hand is no clean one.
constexpr size_t slack = 1024;
// The most 16-byte records the kernel decodes at a time.
constexpr size_t fastbatch = 256;

struct part {
	uint64_t from, to; // the file offsets of the ':' of its first record and of the next part's
	// The segment in force at from, with the move added, as the look
	// back finds it: the decoding of the parts before tells whether it is.
	uint64_t seg = 0;
	// As the decoding found them: the last extended address record, the
	// records before the end record, and whether the end record was met.
	uint64_t lastext = none, lastextval = 0;
	uint64_t records = 0;
	bool end = false;
	bool ok = false;
	image img; // its pages
	unsigned char *buf = nullptr;
	// Pages made before the threads start, as many as its text can fill
	// with 16-byte records, taken from the top: threads that each asked
	// the system for pages would wait on one another's asking.
	void **pool = nullptr; // each a page
	size_t pooled = 0, poolroom = 0;
};

int hexof(unsigned char c)
{
	return hexv.v[c];
}

// The page of offset x in the part's pages, from the pool while it lasts.
page *pagein(part &pt, uint64_t x)
{
	uint64_t i = x >> pbits;
	page **&t = pt.img.table[i >> 8];
	if (!t && !(t = static_cast<page **>(alloczeroed(256 * sizeof(page *)))))
		return nullptr;
	page *&pg = t[i & 255];
	if (!pg) {
		if (pt.pooled)
			pg = static_cast<page *>(pt.pool[--pt.pooled]);
		else if (!(pg = static_cast<page *>(alloczeroed(sizeof(page)))))
			return nullptr;
		emptypage(*pg);
		pt.img.npages++;
	}
	return pg;
}

// Everything one thread does with one part, in its own block and pages.
struct decoder {
	FILE *f;
	uint64_t size;
	const spread &sp;
	part &pt;
	uint64_t seg;
	page *pg = nullptr;
	uint64_t pgindex = none;

	// The n bytes at d of load address u: placed where they lie whole
	// inside the window and inside one page and change no byte the part
	// gave before, which a warning would tell; else false.
	bool place(unsigned u, unsigned n, const unsigned char *d)
	{
		uint64_t a = seg + u;
		if (a >> 63 || a < sp.lo)
			return false;
		uint64_t x = a - sp.lo;
		size_t k = size_t(x & pmask);
		if (x + n > sp.fastend || k + n > psize)
			return false;
		if (x >> pbits != pgindex) {
			if (!(pg = pagein(pt, x)))
				return false;
			pgindex = x >> pbits;
		}
		return placebytes(*pg, k, n, d, sp.mark).firstchanged < 0;
	}

	// An extended address record (02 or 04) at p, whole with "\r\n:" or
	// "\n:" after it: its length to the next ':', the segment set.  Else 0.
	size_t extrecord(const unsigned char *p, const unsigned char *e, uint64_t at)
	{
		if (e - p < 18 || memcmp(p, ":0200000", 8) != 0 || (p[8] != '2' && p[8] != '4'))
			return 0;
		long v = hex4(p + 9), hi = hexof(p[13]), lo = hexof(p[14]);
		if (v < 0 || hi < 0 || lo < 0 ||
			((2 + p[8] - '0' + (v >> 8) + (v & 0xFF) + (hi << 4 | lo)) & 0xFF) != 0)
			return 0;
		size_t k = p[15] == '\r' && p[16] == '\n' && p[17] == ':' ? 17 : p[15] == '\n' && p[16] == ':' ? 16 : 0;
		if (k) {
			pt.lastext = at;
			pt.lastextval = segof(p[8], v);
			seg = pt.lastextval + uint64_t(sp.moveby);
		}
		return k;
	}

	// The end record at p as the file's last, with a line end or nothing
	// after it.
	bool endrecord(const unsigned char *p, const unsigned char *e, uint64_t at)
	{
		if (e - p < 11 || memcmp(p, ":00000001FF", 11) != 0 || pt.to != size)
			return false;
		uint64_t rest = size - at - 11;
		return (rest == 0 || (rest == 1 && p[11] == '\n') || (rest == 2 && p[11] == '\r' && p[12] == '\n')) &&
		       e - p == long(11 + rest);
	}

	bool run()
	{
		unsigned a[fastbatch];
		unsigned char d[fastbatch][16];
		record x;
		uint64_t pos = pt.from, bufat = 0, buflen = 0;
		while (pos < pt.to) {
			// The longest record in hand, or the rest of the file.
			if (pos + slack > bufat + buflen && bufat + buflen < size) {
				bufat = pos;
				buflen = size - pos < blocksize ? size - pos : blocksize;
				if (!readall(f, pt.buf, size_t(buflen), bufat))
					return false;
			}
			const unsigned char *p = pt.buf + (pos - bufat), *e = pt.buf + buflen, *q = p + 1, *end;
			if (*p != ':')
				return false;
			size_t m = e - q >= fastmin ? fast16(q, e, a, d, &end, fastbatch) : 0;
			for (size_t i = 0; i < m && pos < pt.to; i++) {
				size_t k = 44 + (q[42] == '\r');
				if (!place(a[i], 16, d[i]))
					return false;
				pos += k;
				q += k;
				pt.records++;
			}
			if (m)
				continue;
			size_t k = e - q >= fastmin ? anyrec(q, e, x) : 0;
			if (k && q[k - 1] == ':') {
				if (!place(x.u, x.t, x.data))
					return false;
				pos += k;
				pt.records++;
				continue;
			}
			if ((k = extrecord(p, e, pos)) != 0) {
				pos += k;
				pt.records++;
				continue;
			}
			return pt.end = endrecord(p, e, pos);
		}
		return pos == pt.to;
	}
};

// One part's page P put into the image's page M of the same offsets, as
// if its records came after M's: false where P changes a byte of M,
// which one thread would warn of.  Every run is marked first, so that the
// marks alone tell what each holds.
bool mergepage(page &m, page &p, unsigned char mark)
{
	markrun(m, mark);
	markrun(p, mark);
	size_t from = p.state.lowest, to = p.len;
	if (to <= m.state.lowest || from >= m.len) {
		memcpy(m.bytes + from, p.bytes + from, to - from);
		memcpy(m.marks + from, p.marks + from, to - from);
	} else {
		// A word at a time: parts of a file that repeats itself all
		// hold the same page.  The last word may reach past to, into the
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

// Every page of pt.img merged into img, pt.img's pages given back or
// moved; false where a part changed a byte an earlier one gave.
bool merge(image &img, part &pt, unsigned char mark)
{
	bool ok = true;
	eachpage(pt.img, [&](uint64_t i, page *&pg) {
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
	pt.img.npages = 0;
	return ok;
}

// A part's pages, tables and block given back.
void release(part &pt)
{
	clearimage(pt.img);
	if (pt.img.spare)
		freezeroed(pt.img.spare, sizeof(page));
	for (page **&t : pt.img.table)
		if (t) {
			freezeroed(t, 256 * sizeof(page *));
			t = nullptr;
		}
	if (pt.buf)
		freezeroed(pt.buf, blocksize + slack);
	// Taken from the top: those left are together, given back at once.
	freepieces(pt.pool, pt.pooled, sizeof(page));
	pt.pooled = 0;
	if (pt.pool)
		freezeroed(pt.pool, pt.poolroom * sizeof(void *));
}

// The pool of a part of n bytes of text, where each 16 data bytes take
// at least 44; false where memory runs out.
bool fillpool(part &pt, uint64_t n)
{
	pt.poolroom = size_t(n / 44 * 16 / psize + 2);
	if (!(pt.pool = static_cast<void **>(alloczeroed(pt.poolroom * sizeof(void *)))))
		return false;
	if (!allocpieces(pt.pool, pt.poolroom, sizeof(page)))
		return false;
	pt.pooled = pt.poolroom;
	return true;
}

// f(k) for every k below n, on threads: sys.h's call with a lambda.
template <class F> void eachthread(unsigned n, F f)
{
	onthreads(
		n, [](void *ctx, unsigned k) { (*static_cast<F *>(ctx))(k); }, &f);
}

bool decodeparts(FILE *f, uint64_t size, image &img, const spread &sp, part *parts, unsigned n, result &r)
{
	// Cut at line starts, the first at the file's start.
	parts[0].from = 0;
	for (unsigned k = 1; k < n; k++) {
		uint64_t at = linestart(f, size, size / n * k, parts[0].buf);
		if (at == none)
			return false;
		parts[k].from = at > parts[k - 1].from ? at : parts[k - 1].from;
	}
	for (unsigned k = 0; k < n; k++) {
		parts[k].to = k + 1 < n ? parts[k + 1].from : size;
		if (!fillpool(parts[k], parts[k].to - parts[k].from))
			return false;
	}
	// Each thread looks back for its own segment and decodes on: one
	// start of the threads, not one to look and one to decode.
	eachthread(n, [&](unsigned k) {
		part &pt = parts[k];
		uint64_t seg = k ? lookback(f, size, pt.from, pt.buf) : none;
		pt.seg = (seg == none ? 0 : seg) + uint64_t(sp.moveby);
		decoder dec{f, size, sp, pt, pt.seg};
		pt.ok = dec.run();
	});
	// Each part took the segment the look back found: right where it is
	// the one the records of the parts before it set, as decoded.
	uint64_t records = 0, seg = uint64_t(sp.moveby);
	for (unsigned k = 0; k < n; k++) {
		const part &pt = parts[k];
		if (!pt.ok || pt.seg != seg || (k + 1 == n) != pt.end)
			return false;
		if (pt.lastext != none)
			seg = pt.lastextval + uint64_t(sp.moveby);
		records += pt.records;
	}
	for (unsigned k = 0; k < n; k++)
		if (!merge(img, parts[k], sp.mark))
			return false;
	r = result{};
	r.endline = records + 1;
	return true;
}

} // namespace

uint64_t parallelmin = defaultmin;

bool decodeparallel(FILE *f, image &img, const spread &sp, result &r)
{
	uint64_t size;
	if (sp.jobs == 1 || img.npages || !wholefile(f, size) || size < parallelmin)
		return false;
	// A file that does not begin with a ':', as an S-record file, is none
	// that its first part would take: no thread is started for it, and
	// the file is at its start again (a read at an offset moves it on
	// Windows).
	unsigned char first;
	if (!readall(f, &first, 1, 0) || first != ':') {
		if (fseek(f, 0, SEEK_SET) != 0)
			clearerr(f);
		return false;
	}
	unsigned n = sp.jobs;
	if (!n) {
		n = processors();
		n = n < jobcap ? n : jobcap;
	}
	n = n < maxthreads ? n : maxthreads;
	n = size / minpart < n ? unsigned(size / minpart) : n;
	if (n < 2)
		return false;
	part parts[maxthreads];
	bool ok = true;
	for (unsigned k = 0; k < n && ok; k++)
		ok = (parts[k].buf = static_cast<unsigned char *>(alloczeroed(blocksize + slack))) != nullptr;
	// Before the threads start: they read the kernel in use, never choose it.
	choose();
	ok = ok && decodeparts(f, size, img, sp, parts, n, r);
	for (unsigned k = 0; k < n; k++)
		release(parts[k]);
	if (!ok) {
		clearimage(img);
		// Read again from the start, as if never touched.
		if (fseek(f, 0, SEEK_SET) != 0)
			clearerr(f);
	}
	return ok;
}

} // namespace varnock
