// A large file on several threads: cut at line starts, each part decoded
// by the fast path into the pages of the thread that takes it, and the
// pages merged.  The records of a part before its first extended address
// record (02 or 04), its head, are decoded under the segment of the
// file's start and into pages apart: where the parts before set another,
// the heads are decoded again, on one thread, once all are done.  It
// takes only what it can take exactly, and hands anything else back
// whole: every message comes from the one-thread conversion.
#include "parallel.h"
#include "conv.h"
#include "cuts.h"
#include "lanes.h"
#include "../format/fast.h"
#include "../image/place.h"
#include "../sys/sys.h"

#include <atomic>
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
// Parts a thread, taken in turn by whichever thread is free: threads of
// one run on this shared machine finished up to twice as far apart as a
// part of one a thread took.
constexpr unsigned partsathread = 4;
constexpr unsigned maxparts = 64;
// The most 16-byte records the kernel decodes at a time.
constexpr size_t fastbatch = 256;

struct part {
	uint64_t from, to; // the file offsets of the ':' of its first record and of the next part's
	// Where its head ends: its first extended address record, or to.
	uint64_t headto = 0;
	// As the decoding found them: the last extended address record, the
	// records before the end record, and whether the end record was met.
	uint64_t lastext = none, lastextval = 0;
	uint64_t records = 0;
	bool end = false;
	bool ok = false;
	uint64_t stop = none; // the first record it could not take
	unsigned lane = 0;    // the thread that decoded it
};

int hexof(unsigned char c)
{
	return hexv.v[c];
}

// Everything one thread does with one part, in its own block and pages.
struct decoder {
	FILE *f;
	uint64_t size;
	const spread &sp;
	part &pt;
	lane &ln;
	uint64_t seg;
	uint64_t to; // where it stops
	unsigned char *buf;
	// Whether it is in the head, decoded under a segment not known to be
	// the one in force; and where its pages go.
	bool inhead = true, guessed = true;
	image *into = &ln.head;
	page *pg = nullptr;
	uint64_t pgindex = none;

	// The n bytes at d of load address u on: placed where they lie whole
	// inside the window and change no byte the part gave before, which a
	// warning would tell; else false.  A head under a guessed segment
	// is only read on once a record of it is refused: it is decoded
	// again under the right one.  Out of line: its three callers each
	// had a copy of the placement, 2 KiB of the program.
	NOINLINE bool place(unsigned u, size_t n, const unsigned char *d)
	{
		if (inhead && ln.headbad)
			return true;
		uint64_t a = seg + u;
		bool ok = !(a >> 63) && a >= sp.lo && a - sp.lo + n <= sp.fastend;
		for (uint64_t x = a - sp.lo; ok && n;) {
			size_t k = size_t(x & pmask), c = psize - k < n ? psize - k : n;
			if (x >> pbits != pgindex) {
				if (!(pg = pagein(ln, *into, x)))
					return false;
				pgindex = x >> pbits;
			}
			ok = placebytes(*pg, k, c, d, sp.mark).firstchanged < 0;
			x += c;
			d += c;
			n -= c;
		}
		if (!ok && inhead && guessed)
			ln.headbad = true;
		return ok || (inhead && guessed);
	}

	// The m 16-byte records of a batch, each run of them in order as one.
	bool placebatch(const unsigned *a, const unsigned char (*d)[16], size_t m)
	{
		// All in order, as nearly always: found by a loop with no way
		// out, which the compiler does a vector at a time.
		unsigned gaps = 0;
		for (size_t i = 1; i < m; i++)
			gaps |= (a[i] - a[i - 1]) ^ 16;
		if (gaps == 0)
			return place(a[0], 16 * m, d[0]);
		for (size_t i = 0, j; i < m; i = j) {
			for (j = i + 1; j < m && a[j] == a[j - 1] + 16;)
				j++;
			if (!place(a[i], 16 * (j - i), d[i]))
				return false;
		}
		return true;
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
			if (inhead) {
				inhead = false;
				pt.headto = at;
				into = &ln.img;
				pgindex = none;
			}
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

	bool decodepart()
	{
		uint64_t pos = pt.from;
		if (walk(pos))
			return true;
		pt.stop = pos < pt.stop ? pos : pt.stop;
		return false;
	}

	bool walk(uint64_t &pos)
	{
		unsigned a[fastbatch];
		unsigned char d[fastbatch][16];
		record x;
		uint64_t bufat = 0, buflen = 0;
		// After a batch refused, one record at a time, so that pos stops
		// at the very record the map names.
		bool single = false;
		while (pos < to) {
			// The longest record in hand, or the rest of the file.
			if (pos + slack > bufat + buflen && bufat + buflen < size) {
				bufat = pos;
				buflen = size - pos < blocksize ? size - pos : blocksize;
				if (!readall(f, buf, size_t(buflen), bufat))
					return false;
			}
			const unsigned char *p = buf + (pos - bufat), *e = buf + buflen, *q = p + 1, *end;
			if (*p != ':')
				return false;
			size_t m = !single && e - q >= fastmin ? fast16(q, e, a, d, &end, fastbatch) : 0;
			if (m) {
				// Not past where it stops: the batch ends at a
				// record's end, each of 44 or 45 bytes.
				while (pos + size_t(end - q) > to)
					end -= end[-3] == '\r' ? 45 : 44, m--;
				if (!placebatch(a, d, m)) {
					single = true;
					continue;
				}
				pos += size_t(end - q);
				pt.records += m;
				continue;
			}
			size_t k = e - q >= fastmin ? anyrec(q, e, x) : 0;
			if (k && q[k - 1] == ':') {
				if (!place(x.u, x.t, x.data))
					return false;
				pos += k;
				pt.records++;
				continue;
			}
			// A whole record with a line after it that is none, as a
			// blank one: that line is to blame, not the record.
			if (k) {
				size_t n = k + (q[k] == '\r' && q[k + 1] == '\n' ? 2 : q[k] == '\n' ? 1 : 0);
				if (n > k && q + n < e) {
					pos += 1 + n;
					return false;
				}
			}
			if ((k = extrecord(p, e, pos)) != 0) {
				pos += k;
				pt.records++;
				continue;
			}
			return pt.end = endrecord(p, e, pos);
		}
		return pos == to;
	}
};

// f(k) for every k below n, on threads: sys.h's call with a lambda.
template <class F> void eachthread(unsigned n, F f)
{
	onthreads(
		n, [](void *ctx, unsigned k) { (*static_cast<F *>(ctx))(k); }, &f);
}

bool decodeparts(FILE *f, uint64_t size, image &img, const spread &sp, part *parts, unsigned n, lane *lanes,
	unsigned threads, result &r)
{
	for (unsigned t = 0; t < threads; t++)
		if (!fillpool(lanes[t], size / threads))
			return false;
	// Looking back for the segment in force at a cut took each thread
	// as long as a tenth of its decoding, and found none in a 16-bit file.
	uint64_t start = uint64_t(sp.moveby);
	std::atomic<unsigned> next{0};
	eachthread(threads, [&](unsigned t) {
		for (unsigned k; (k = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
			// Cut at line starts, the first at the file's start, each
			// cut found alike by the two parts it divides: on the
			// threads, not before them.
			part &pt = parts[k];
			unsigned char *buf = lanes[t].buf;
			pt.from = k ? linestart(f, size, size / n * k, buf) : 0;
			pt.to = k + 1 < n ? linestart(f, size, size / n * (k + 1), buf) : size;
			pt.lane = t;
			pt.headto = pt.to;
			decoder dec{f, size, sp, pt, lanes[t], start, pt.to, buf};
			dec.guessed = k != 0;
			pt.ok = pt.from != none && pt.to != none && dec.decodepart();
		}
		// Here, not after: one after another they took as long as the
		// merge.  The first block stays, for the heads decoded again.
		releasepool(lanes[t], t == 0);
	});
	// Each head was decoded under the file's first segment: right where
	// the records of the parts before leave it in force, as decoded.  A
	// lane with a head under another has all its heads decoded again.
	uint64_t records = 0, seg = start, segs[maxparts];
	bool again[maxthreads] = {};
	for (unsigned k = 0; k < n; k++) {
		part &pt = parts[k];
		if (!pt.ok || (k + 1 == n) != pt.end)
			return false;
		segs[k] = seg;
		again[pt.lane] |= seg != start;
		if (pt.lastext != none)
			seg = pt.lastextval + uint64_t(sp.moveby);
		records += pt.records;
	}
	for (unsigned t = 0; t < threads; t++) {
		if (lanes[t].headbad && !again[t])
			return false;
		if (again[t]) {
			release(lanes[t].head);
			lanes[t].headbad = false;
		}
	}
	for (unsigned k = 0; k < n; k++) {
		part &pt = parts[k];
		decoder dec{f, size, sp, pt, lanes[pt.lane], segs[k], pt.headto, lanes[0].buf};
		dec.guessed = false;
		if (again[pt.lane] && !dec.decodepart())
			return false;
	}
	for (unsigned t = 0; t < threads; t++)
		if (!merge(img, lanes[t].head, sp.mark) || !merge(img, lanes[t].img, sp.mark))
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
	unsigned n = sp.jobs;
	if (!n) {
		n = processors();
		n = n < jobcap ? n : jobcap;
	}
	n = n < maxthreads ? n : maxthreads;
	n = size / minpart < n ? unsigned(size / minpart) : n;
	if (n < 2)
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
	unsigned nparts = n * partsathread < maxparts ? n * partsathread : maxparts;
	nparts = size / minpart < nparts ? unsigned(size / minpart) : nparts;
	part parts[maxparts];
	lane lanes[maxthreads];
	bool ok = true;
	for (unsigned k = 0; k < n && ok; k++)
		ok = (lanes[k].buf = static_cast<unsigned char *>(alloczeroed(blocksize + slack))) != nullptr;
	// Before the threads start: they read the kernel in use, never choose it.
	choose();
	ok = ok && decodeparts(f, size, img, sp, parts, nparts, lanes, n, r);
	r.threads = ok ? n : 0;
	r.handedback = !ok;
	for (unsigned k = 0; k < nparts; k++)
		if (parts[k].stop != none && (r.backat < 0 || parts[k].stop < uint64_t(r.backat)))
			r.backat = int64_t(parts[k].stop);
	for (unsigned k = 0; k < n; k++) {
		release(lanes[k].head);
		release(lanes[k].img);
		releasepool(lanes[k], false);
	}
	if (!ok) {
		clearimage(img);
		// Read again from the start, as if never touched.
		if (fseek(f, 0, SEEK_SET) != 0)
			clearerr(f);
	}
	return ok;
}

uint64_t lineat(FILE *f, uint64_t at)
{
	unsigned char buf[16384];
	uint64_t lines = 1;
	for (uint64_t from = 0; from < at;) {
		size_t n = at - from < sizeof buf ? size_t(at - from) : sizeof buf;
		if (!readall(f, buf, n, from))
			return 0;
		for (size_t i = 0; i < n; i++)
			lines += buf[i] == '\n';
		from += n;
	}
	return lines;
}

} // namespace varnock
