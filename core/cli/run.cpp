// The inputs converted in turn into one image and each fault told as the
// message table says, then the image handed to output.cpp.
#include "run.h"
#include "finish.h"
#include "msg.h"
#include "output.h"
#include "../convert/convert.h"
#include "../convert/info.h"
#include "../format/digits.h"
#include "../sys/sys.h"
#include "../write/write.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

using ull = unsigned long long;

using msg::hx;

} // namespace

// The place where input k, in, gave the byte at a, as the message names
// it: its name, and its line and column where they are known; for a raw
// piece, its offset in the file.
void place(char *buf, size_t n, const input &in, size_t k, uint64_t a)
{
	if (in.raw) {
		snprintf(buf, n, "%s+0x%llX", in.name, ull(a - in.at));
		return;
	}
	position at;
	const char *name = in.f == stdin ? msg::stdinname : in.name;
	if (origin(in.f, k, a, in.moveby, at))
		snprintf(buf, n, "%s:%llu:%llu", name, ull(at.line), ull(at.col));
	else
		snprintf(buf, n, "%s", name);
}

namespace {

// What a regular file that failed at its start is, where that can be told
// from its first bytes and it is neither Intel HEX nor S-records (one read
// as S-records is told at its place): the words for it, or null.
// objcopy's "file format not recognized" in this program's words.
const char *whatitis(const input &in, const result &r)
{
	if (!in.f || in.raw || r.srec || in.f == stdin || !isregularfile(in.f) ||
		msg::faulttexts[size_t(r.f)].told != msg::where::input || r.f == fault::conflict ||
		r.f == fault::marker)
		return nullptr;
	unsigned char b[4096];
	if (fseek(in.f, 0, SEEK_SET) != 0)
		return nullptr;
	size_t n = fread(b, 1, sizeof b, in.f);
	if (n == 0)
		return msg::looksempty;
	if (n >= 4 && memcmp(b,
			      "\x7F"
			      "ELF",
			      4) == 0)
		return msg::lookself;
	size_t i = 0, odd = 0;
	while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
		i++;
	bool colon = false;
	for (size_t k = 0; k < n; k++) {
		odd += b[k] == 0 || b[k] >= 0x80 ||
		       (b[k] < 0x20 && b[k] != '\t' && b[k] != '\r' && b[k] != '\n' && b[k] != 0x1A);
		colon |= b[k] == ':';
	}
	if (odd * 8 > n) // an eighth of it no text at all
		return msg::looksbinary;
	if (i < n && b[i] == '<')
		for (size_t k = i; k + 4 <= n; k++)
			if ((b[k] | 0x20) == 'h' && (b[k + 1] | 0x20) == 't' && (b[k + 2] | 0x20) == 'm' &&
				(b[k + 3] | 0x20) == 'l')
				return msg::lookshtml;
	if (colon || r.f != fault::endofinput)
		return nullptr;
	// Text past the first block may still hold a ':': read on to its end.
	while ((n = fread(b, 1, sizeof b, in.f)) > 0)
		if (memchr(b, ':', n))
			return nullptr;
	return ferror(in.f) ? nullptr : msg::looksempty;
}

} // namespace

// The fault of input k, told: as what the file is where it is no HEX file
// at all, else at its place.
void tell(const char *prog, const input &in, const result &r, const opts &o, const char *from)
{
	if (in.raw && r.f == fault::endofinput) {
		fprintf(stderr, msg::whole, in.name);
		fputs(msg::rawempty, stderr);
		return;
	}
	if (const char *what = whatitis(in, r)) {
		fprintf(stderr, msg::whole, in.name);
		// Moved up, as FILE@+N typed for FILE@N: its bytes at N were meant.
		uint64_t meant = in.tolow ? in.at : in.moveby > 0 ? uint64_t(in.moveby) : 0;
		if (what == msg::looksbinary && (in.tolow || in.moveby > 0))
			fprintf(stderr, msg::rawmoved, in.name, ull(meant), ull(meant));
		else
			fprintf(stderr, what == msg::looksempty ? "%s" : msg::notintelhex, what);
		return;
	}
	report(prog, in.name, r, o, from);
	if (!in.f)
		noaddress(in.name, in.openerr);
}

void noaddress(const char *name, int err)
{
	const char *at = strrchr(name, '@');
	if (err != ENOENT || !at || at == name)
		return;
	char before[namemax];
	snprintf(before, sizeof before, "%.*s", int(at - name), name);
	if (strcmp(before, "-") == 0 || nameisregularfile(before))
		fprintf(stderr, msg::noaddress, before, at + 1);
}

namespace {

// Every input closed; false where one fails to close.
bool closeall(const char *prog, const input *in, size_t n)
{
	bool ok = true;
	for (size_t i = 0; i < n; i++)
		if (in[i].f && in[i].f != stdin && fclose(in[i].f) == EOF) {
			fprintf(stderr, msg::sys, prog, in[i].name, strerror(errno));
			ok = false;
		}
	return ok;
}

// The inputs after one that failed, each read on its own, so that one run
// tells the first fault of every file, as a compiler does; there is no
// image to hold them against each other.
void rest(const char *prog, const input *in, size_t n, image &img, const opts &o)
{
	for (size_t i = 0; i < n; i++) {
		startimage(img);
		tell(prog, in[i], addinput(in[i], img, o), o);
	}
}

// The image from the n inputs in turn, all of which converted: none, or
// the fault, told.
bool build(const char *prog, const input *in, size_t n, image &img, opts &o, blocklist &l)
{
	startimage(img);
	uint64_t cropped = 0, excluded = 0;
	for (size_t i = 0; i < n; i++) {
		result r = addinput(in[i], img, o);
		char at[namemax + 48] = "", from[namemax + 128] = "";
		if (r.f == fault::conflict) {
			// Where the earlier input gave the byte, and how far its data
			// runs on from there.
			place(at, sizeof at, in[r.earlier], r.earlier, r.addr);
			uint64_t len = markedrun(img, r.addr - o.win.base, (unsigned char)(r.earlier + 1));
			len = len ? len : 1;
			if (len == 1)
				snprintf(from, sizeof from, msg::conflictone, at, hx(r.addr).s);
			else
				snprintf(from, sizeof from, msg::conflictrun, at, hx(r.addr).s, hx(r.addr + len - 1).s,
					ull(len));
		}
		tell(prog, in[i], r, o, from);
		// A second place, as compilers give a note, for an editor's list.
		if (r.f == fault::conflict)
			fprintf(stderr, msg::earlier, at);
		if (r.f != fault::none) {
			rest(prog, in + i + 1, n - i - 1, img, o);
			return false;
		}
		// The start address of the first input that gives one, for a text.
		if (o.out.startfrom == startuse::inputs && !o.out.start.type)
			o.out.start = r.start;
		cropped += r.high.n + r.past.n + r.low.n;
		excluded += excludeinput(in[i], r, o.win);
		l.ro[i] = {r.threads, r.handedback, r.backat};
		if (o.out.map && !keepblocks(l, img, i, o.win.base)) {
			fprintf(stderr, msg::sys, prog, in[i].name, strerror(ENOMEM));
			return false;
		}
	}
	result w{};
	// Nothing left where --exclude took the last of it is that option's
	// doing, whatever --crop left out before.
	if (finishimage(img, o.win, cropped + excluded, w) == fault::alloutside && excluded) {
		w.f = fault::allexcluded;
		w.dropped = excluded;
	}
	report(prog, in[n - 1].name, w, o);
	return w.f == fault::none && finish(prog, in, n, img, o);
}

} // namespace

int convertinputs(const char *prog, const input *in, size_t n, const char *fnamo, const opts &o)
{
	bool tostdout = !fnamo;
	for (size_t i = 0; i < n && !tostdout; i++)
		if (in[i].f && samefile(in[i].f, fnamo)) {
			fprintf(stderr, msg::isinput, prog, fnamo);
			closeall(prog, in, n);
			return xfail;
		}
	static image img;
	blocklist l;
	opts fin = o; // the length that is written, once it is known
	// A text that carries addresses takes every 32-bit address by default,
	// at the data's own addresses, and leaves the gaps out unless --fill
	// is given: no span is then too large.
	if (writerof(o.out.format).addresses) {
		fin.win.hasbase = true;
		fin.win.sparse = !o.out.gapsfilled;
	}
	int status = build(prog, in, n, img, fin, l) ? writeimage(prog, img, fin, fnamo, in, n, l) : xfail;
	freeblocks(l);
	// The inputs stay open until the image is in place, so that a name
	// that has become another name of one is never written.
	bool closed = closeall(prog, in, n);
	return status != xok || !closed ? xfail : xok;
}

bool landed(const char *prog, input &in)
{
	if (!in.tolow || !in.f)
		return true;
	fpos_t from;
	if (!isregularfile(in.f) || fgetpos(in.f, &from) != 0) {
		fprintf(stderr, msg::lowpipe, prog, in.f == stdin ? "-" : in.name, in.as);
		return false;
	}
	uint64_t low = 0;
	bool any = lowestaddress(in.f, low);
	if (fsetpos(in.f, &from) != 0) {
		fprintf(stderr, msg::sys, prog, in.name, strerror(errno));
		return false;
	}
	clearerr(in.f);
	in.moveby = any ? int64_t(in.at) - int64_t(low) : 0;
	return true;
}

const char *reason(const char *name, int err)
{
	return (err == ENOENT || err == EINVAL) && !holdable(name) ? msg::unholdable : strerror(err);
}

} // namespace varnock
