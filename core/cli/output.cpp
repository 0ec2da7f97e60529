// What is written of the image: one file, the lanes of an EPROM set, or
// standard output, every name checked first; and the map of what went in.
#include "output.h"
#include "finish.h"
#include "msg.h"
#include "run.h"
#include "../convert/convert.h"
#include "../format/digits.h"
#include "../format/reader.h"
#include "../image/view.h"
#include "../sys/sys.h"
#include "../write/write.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

using ull = unsigned long long;

// From and to as the map writes them: four digits each, or eight each
// where the last address is above FFFF.
void range(char *buf, size_t n, uint64_t from, uint64_t last)
{
	int w = last > 0xFFFF ? 8 : 4;
	snprintf(buf, n, "%0*llX-%0*llX", w, ull(from), w, ull(last));
}

// A large file's threads; and where they handed it back, found only now:
// the map alone needs the line, and the file is still open.
bool readonline(FILE *to, const input &in, const readon &ro)
{
	if (ro.threads)
		return fprintf(to, msg::mapthreads, in.name, ro.threads) >= 0;
	if (!ro.handedback)
		return true;
	uint64_t line = ro.backat >= 0 ? lineat(in.f, uint64_t(ro.backat)) : 0;
	if (line)
		return fprintf(to, msg::mapback, in.name, in.name, ull(line)) >= 0;
	return fprintf(to, msg::maponeback, in.name) >= 0;
}

// What went in and what came out, for a person and for grep and awk: one
// line a block, one line the image, one line a lane.
bool printmap(FILE *to, const image &img, const opts &o, const char *name, const char *const *lanes, const view *vs,
	const input *in, size_t n, const blocklist &l)
{
	char r[48];
	bool ok = true;
	for (size_t k = 0, i = 0; k < n; k++) {
		for (; i < l.n && l.b[i].in == k; i++) {
			range(r, sizeof r, l.b[i].from, l.b[i].to - 1);
			ok &= fprintf(to, msg::mapblock, in[k].name, r, ull(l.b[i].to - l.b[i].from),
				      l.b[i].to - l.b[i].from == 1 ? "byte" : "bytes") >= 0;
		}
		ok &= readonline(to, in[k], l.ro[k]);
	}
	ok &= mapstamps(to, name);
	uint64_t data = 0;
	blocks(img, [&](uint64_t from, uint64_t end) { data += end - from; });
	view full = vs[0];
	full.lane = alllanes;
	uint64_t len = viewsize(full);
	sums s = sumof(full);
	// Under --split no file holds the image: it is the set of its lanes.
	char set[maxlanes * (namemax + 17)];
	if (o.out.split > 1) {
		size_t at = 0;
		for (unsigned k = 0; k < o.out.split && at < sizeof set; k++)
			at += size_t(snprintf(set + at, sizeof set - at, k ? "+%s" : "%s", lanes[k]));
		name = set;
	}
	ok &= fprintf(to, msg::mapimage, name, ull(len), msg::hx(o.win.base).s, unsigned(o.win.fill), ull(len - data),
		      unsigned(s.sum16), unsigned(s.crc)) >= 0;
	for (unsigned k = 0; o.out.split > 1 && k < o.out.split; k++) {
		sums ls = sumof(vs[k]);
		ok &= fprintf(to, msg::maplane, lanes[k], k, o.out.split, ull(viewsize(vs[k])), unsigned(ls.sum16),
			      unsigned(ls.crc)) >= 0;
	}
	return fflush(to) == 0 && !ferror(to) && ok; // a printf may have met the error itself
}

// What text the file name holds, by its first line past any blanks: an
// Intel HEX record (a ':' and the digits of a record's length, address and
// type), an S-record ('S', a digit, and hex digits), or neither (null).  A
// HEX source named where the image belongs (the image's name forgotten
// before the files) is the likeliest loss there is.
const char *holdstext(const char *name)
{
	if (!nameisregularfile(name))
		return nullptr;
	unsigned char buf[64];
	long got = readstart(name, buf, sizeof buf);
	size_t at;
	int kind = got > 0 ? textrecord(buf, size_t(got), at) : 0;
	return kind == 'S' ? msg::srectext : kind == ':' ? msg::hextext : nullptr;
}

// Why a text cannot hold what it is to hold, told.
void cannot(const char *prog, const char *name, const writewhy &why, const opts &o)
{
	switch (why.f) {
	case writefault::none:
		break;
	case writefault::above16:
		fprintf(stderr, msg::above16, prog, name, msg::hx(why.what).s);
		break;
	case writefault::above20:
		fprintf(stderr, msg::above20, prog, name, msg::hx(why.what).s);
		break;
	case writefault::srecaddr:
	case writefault::srecstart: {
		unsigned need = why.what > 0xFFFFFF ? 3 : 2;
		const char *reach = why.type == 1 ? "FFFF" : "FFFFFF";
		if (why.f == writefault::srecaddr)
			fprintf(stderr, msg::srecaddr, prog, name, msg::hx(why.what).s, reach, why.type, need);
		else
			fprintf(stderr, msg::srecstart, prog, name, msg::hx(why.what).s, reach, 10 - why.type, need);
		break;
	}
	case writefault::reclen:
		fprintf(stderr, msg::srecreclen, prog, name, o.out.reclen, why.type, unsigned(why.what));
		break;
	case writefault::wordlanes:
		fprintf(stderr, msg::wordlanes, prog, name, o.out.split, o.out.word);
		break;
	case writefault::nofamily:
		fprintf(stderr, msg::nofamily, prog, name);
		break;
	}
}

// Why the image cannot be written under name.  A name that cannot be made
// for want of its folder is told as that, not as a missing input.
void nowhere(const char *prog, const char *name, int err)
{
	const char *slash = nullptr;
	for (const char *p = name; *p; p++)
		if (*p == '/' || *p == '\\')
			slash = p;
	if (err == ENOENT && slash && slash != name && holdable(name))
		fprintf(stderr, msg::nofolder, prog, name, int(slash - name), name);
	else
		fprintf(stderr, msg::sys, prog, name, reason(name, err));
}

} // namespace

void lanename(char *buf, size_t n, const char *name, unsigned k)
{
	const char *base = name;
	for (const char *p = name; *p; p++)
		if (*p == '/' || *p == '\\')
			base = p + 1;
	// A dot that starts the name, as in .profile, begins no suffix; a
	// folder's name stays what it is, to be refused as one.
	const char *dot = strrchr(base, '.');
	if (!*base)
		snprintf(buf, n, "%s", name);
	else if (!dot || dot == base)
		snprintf(buf, n, "%s.%u", name, k);
	else
		snprintf(buf, n, "%.*s.%u%s", int(dot - name), name, k, dot);
}

bool keepblocks(blocklist &l, const image &img, size_t k, uint64_t base)
{
	bool ok = true;
	blocks(
		img,
		[&](uint64_t from, uint64_t to) {
			if (!ok)
				return;
			if (l.n == l.room) {
				size_t room = l.room ? 2 * l.room : 64;
				// Straight from the system, as the image's pages are.
				auto *b = static_cast<block *>(alloczeroed(room * sizeof(block)));
				if (!b) {
					ok = false;
					return;
				}
				if (l.b) {
					memcpy(b, l.b, l.n * sizeof(block));
					freezeroed(l.b, l.room * sizeof(block));
				}
				l.b = b;
				l.room = room;
			}
			l.b[l.n++] = {k, base + from, base + to};
		},
		img.mark);
	return ok;
}

void freeblocks(blocklist &l)
{
	if (l.b)
		freezeroed(l.b, l.room * sizeof(block));
	l = {};
}

int writeimage(const char *prog, const image &img, const opts &o, const char *fnamo, const input *in, size_t n,
	const blocklist &l)
{
	bool tostdout = !fnamo;
	unsigned lanes = o.out.split > 1 ? o.out.split : 1;
	static view vs[maxlanes];
	static writejob jobs[maxlanes];
	static textfile texts[maxlanes];
	static bytesource cs[maxlanes];
	static char names[maxlanes][namemax + 16];
	const char *np[maxlanes];
	// The stamps' slots, which a text writes though no input gave them.
	static span slots[maxstamps];
	size_t nslots = 0;
	const stampset *ss = &stampsgiven();
	for (size_t i = 0; ss && i < ss->n; i++)
		slots[nslots++] = {ss->done[i].s0, ss->done[i].s1};
	for (unsigned k = 0; k < lanes; k++) {
		vs[k] = {&img, o.win.fill, o.out.length ? o.out.length : img.len, o.out.swap, o.out.split, k};
		if (lanes > 1)
			lanename(names[k], sizeof names[k], fnamo, k);
		np[k] = lanes > 1 ? names[k] : fnamo;
		jobs[k] = {vs[k], &o, np[k], slots, nslots};
		writewhy why;
		if (vetjob(jobs[k], why) != writefault::none) {
			cannot(prog, tostdout ? msg::stdoutname : np[k], why, o);
			return xfail;
		}
	}
	// A check over a gap the text leaves out counted the fill there, which
	// the device that takes the text does not hold.
	for (size_t i = 0; ss && i < ss->n; i++) {
		uint64_t g0, g1;
		if (ss->st[i].length || !gapin(jobs[0], ss->done[i].r0, ss->done[i].r1, g0, g1))
			continue;
		char typed[namemax + 16], r[48];
		snprintf(typed, sizeof typed, "--crc %s", ss->text[i]);
		range(r, sizeof r, g0, g1);
		fprintf(stderr, msg::stampgap, prog, typed, r, tostdout ? msg::stdoutname : fnamo);
		return xfail;
	}
	for (unsigned k = 0; k < lanes; k++)
		cs[k] = writesource(jobs[k], texts[k]);
	// An input under an output's name is told as such, below.  A text
	// replaces a text; an image never does.
	for (unsigned k = 0; !tostdout && o.out.format == outformat::binary && k < lanes; k++) {
		bool isin = false;
		for (size_t i = 0; i < n; i++)
			isin |= samefile(in[i].f, np[k]);
		if (const char *kind = isin ? nullptr : holdstext(np[k])) {
			fprintf(stderr, msg::holdstext, prog, np[k], kind);
			return xfail;
		}
	}
	// The inputs are open still, so that a name that has become another
	// name of one is never written.
	FILE *fs[maxinputs];
	for (size_t i = 0; i < n; i++)
		fs[i] = in[i].f;
	size_t bad = 0;
	int err;
	if (tostdout) {
		fflush(stdout);
		err = writestdout(cs[0], fs, n);
	} else if (lanes > 1 && isdevicename(fnamo)) {
		err = lanesofdevice; // /dev/stdout.0 would be made beside it
	} else {
		err = savefiles(np, cs, lanes, fs, n, bad);
	}
	const char *name = tostdout ? msg::stdoutname : np[bad];
	if (err == nameisinput)
		fprintf(stderr, msg::isinput, prog, name);
	else if (err == lanesareonefile)
		fprintf(stderr, msg::onefile, prog, name);
	else if (err == lanesofdevice)
		fprintf(stderr, msg::lanesdevice, prog, isdevicename(fnamo) ? fnamo : name);
	else if (err)
		nowhere(prog, tostdout ? msg::stdoutname : np[bad], err);
	if (err)
		return xfail;
	if (o.out.map &&
		!printmap(tostdout ? stderr : stdout, img, o, tostdout ? msg::stdoutname : fnamo, np, vs, in, n, l)) {
		fprintf(stderr, msg::writeerr, prog, strerror(errno ? errno : EIO));
		return xfail;
	}
	return xok;
}

} // namespace varnock
