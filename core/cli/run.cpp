// The inputs converted in turn into one image and each fault told as the
// message table says, then the image handed to output.cpp.
#include "run.h"
#include "finish.h"
#include "msg.h"
#include "output.h"
#include "../convert/convert.h"
#include "../format/digits.h"
#include "../sys/sys.h"
#include "../write/write.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

using ull = unsigned long long;

using msg::hx;

// Line 0 is a raw binary's byte, at the offset in its column.
void warn(const char *fnami, position at)
{
	if (at.line)
		fprintf(stderr, msg::warning, fnami, at.line, at.col);
	else
		fprintf(stderr, msg::rawwarning, fnami, at.col);
}

// What converted all the same, in the order it was met.
void warnings(const char *fnami, const result &r, const window &o)
{
	for (uint64_t i = 0; i < r.nwarn && i < maxwarn; i++) {
		const warning &w = r.w[i];
		warn(fnami, w.at);
		switch (w.kind) {
		case warnkind::checksum:
			fprintf(stderr, msg::badsum, unsigned(w.sum.given), unsigned(w.sum.want));
			break;
		case warnkind::nochecksum:
			fputs(msg::nosum, stderr);
			break;
		case warnkind::overlap:
			fprintf(stderr, msg::overlap, hx(w.addr).s);
			break;
		case warnkind::wordaddr:
			fprintf(stderr, msg::wordaddr, unsigned(w.addr), unsigned(w.addr));
			break;
		}
	}
	if (r.nwarn > maxwarn)
		fprintf(stderr, msg::more, fnami, r.nwarn - maxwarn);
	if (r.high.n) {
		warn(fnami, r.high.at);
		if (r.high.unread)
			fprintf(stderr, msg::highunread, hx(r.high.addr).s);
		else
			fprintf(stderr, msg::high, r.high.n, msg::bytes(r.high.n), hx(r.high.addr).s);
	}
	if (r.past.n) {
		warn(fnami, r.past.at);
		if (o.size && r.past.unread)
			fprintf(stderr, msg::pastunread, hx(o.base + o.size).s, hx(r.past.addr).s);
		else if (o.size)
			fprintf(stderr, msg::past, r.past.n, msg::bytes(r.past.n), hx(o.base + o.size).s,
				hx(r.past.addr).s);
		else if (r.past.unread)
			fprintf(stderr, msg::high32unread, hx(r.past.addr).s);
		else
			fprintf(stderr, msg::high32, r.past.n, msg::bytes(r.past.n), hx(r.past.addr).s);
	}
	if (r.low.n) {
		warn(fnami, r.low.at);
		fprintf(stderr, msg::low, r.low.n, msg::bytes(r.low.n), hx(o.base).s, hx(r.low.addr).s);
	}
	if (r.after.line) {
		warn(fnami, r.after);
		fprintf(stderr, msg::after, r.endline);
	}
	if (r.noend.line) {
		warn(fnami, r.noend);
		fputs(msg::noend, stderr);
	}
}

// The table's texts of the faults that report() passes a detail to, which
// it names itself: the two must agree.
constexpr bool texts(fault f, const char *text, const char *other = nullptr)
{
	return msg::faulttexts[size_t(f)].text == text && msg::faulttexts[size_t(f)].other == other;
}
static_assert(texts(fault::baddigit, msg::digit, msg::digitx) && texts(fault::checksum, msg::badsum) &&
		      texts(fault::rectype, msg::rtype) && texts(fault::above16, msg::abovebase, msg::abovecrop) &&
		      texts(fault::pastsize, msg::oversize, msg::oversizebase) && texts(fault::belowbase, msg::under) &&
		      texts(fault::past32, msg::wrap) && texts(fault::conflict, msg::conflict) &&
		      texts(fault::alloutside, msg::allout, msg::alloutone) &&
		      texts(fault::allexcluded, msg::allexcl, msg::allexclone) &&
		      texts(fault::rawtext, msg::rawhex, msg::rawsrec) &&
		      texts(fault::giantimage, msg::giant, msg::giantstart) &&
		      texts(fault::srtype, msg::srtype, msg::srtypex) &&
		      texts(fault::srcount, msg::srcount, msg::srcountfit) && texts(fault::srrecords, msg::srrecords),
	"report() tells the texts of the table");

} // namespace

void report(const char *prog, const char *fnami, const result &r, const opts &op, const char *from)
{
	const window &o = op.win;
	warnings(fnami, r, o);
	if (r.aftererr)
		fprintf(stderr, msg::sys, prog, fnami, strerror(r.aftererr));
	const msg::faulttext &t = msg::faulttexts[size_t(r.f)];
	switch (t.told) {
	case msg::where::nothing:
		return;
	case msg::where::system:
		fprintf(stderr, msg::sys, prog, fnami,
			r.f == fault::nomemory ? strerror(ENOMEM) : reason(fnami, r.err));
		return;
	case msg::where::image:
		fprintf(stderr, msg::whole, fnami);
		break;
	case msg::where::input:
		if (r.at.line)
			fprintf(stderr, msg::error, fnami, r.at.line, r.at.col);
		else
			fprintf(stderr, msg::rawerror, fnami, r.at.col);
		break;
	}
	// The few whose text takes the detail, each format named in its call
	// for the compiler to check; every other is said as it is.
	const giantguard &g = r.giant;
	switch (r.f) {
	case fault::baddigit:
		if (r.character >= 0x20 && r.character < 0x7F)
			fprintf(stderr, msg::digit, r.character);
		else
			fprintf(stderr, msg::digitx, unsigned(r.character & 0xFF));
		break;
	case fault::checksum:
		fprintf(stderr, msg::badsum, unsigned(r.sum.given), unsigned(r.sum.want));
		break;
	case fault::rectype:
		fprintf(stderr, msg::rtype, r.rectype);
		break;
	case fault::srtype:
		if (r.character >= 0x20 && r.character < 0x7F)
			fprintf(stderr, msg::srtype, r.character);
		else
			fprintf(stderr, msg::srtypex, unsigned(r.character & 0xFF));
		break;
	case fault::srcount: {
		const srcounts &k = r.counts;
		if (k.fits)
			fprintf(stderr, msg::srcount, ull(k.count), ull(2 * k.count), ull(k.digits));
		else
			fprintf(stderr, msg::srcountfit, ull(k.count), k.type, k.least, k.type < 5 ? " or more" : "");
		break;
	}
	case fault::srrecords: {
		int width = r.counts.type == 5 ? 4 : 6;
		fprintf(stderr, msg::srrecords, width, ull(r.counts.count), width, ull(r.counts.records));
		break;
	}
	case fault::above16:
		if (r.dataplaced)
			fprintf(stderr, msg::abovecrop, hx(r.addr).s);
		else
			fprintf(stderr, msg::abovebase, hx(r.addr).s, hx(r.lowest).s);
		break;
	case fault::pastsize: {
		// The size as it was typed, or in hex where it was not (a caller
		// of the core).
		hx size(o.size);
		const char *typed = op.sizetyped ? op.sizetyped : size.s;
		if (!r.dataplaced && !o.hasbase && r.lowest > 0xFFFF)
			fprintf(stderr, msg::oversizebase, hx(r.addr).s, typed, hx(r.lowest).s);
		else
			fprintf(stderr, msg::oversize, hx(r.addr).s, typed);
		break;
	}
	case fault::belowbase:
		fprintf(stderr, msg::under, hx(r.addr).s, hx(o.base).s);
		break;
	case fault::past32:
		fprintf(stderr, msg::wrap, hx(r.addr).s);
		break;
	case fault::conflict:
		fprintf(stderr, msg::conflict, hx(r.addr).s, from);
		break;
	case fault::alloutside:
		if (r.dropped == 1)
			fputs(msg::alloutone, stderr);
		else
			fprintf(stderr, msg::allout, r.dropped);
		break;
	case fault::allexcluded:
		if (r.dropped == 1)
			fputs(msg::allexclone, stderr);
		else
			fprintf(stderr, msg::allexcl, r.dropped);
		break;
	case fault::rawtext: {
		// Standard input is named as the command line names it.
		const char *as = strcmp(fnami, msg::stdinname) == 0 ? "-" : fnami;
		if (r.character == ':')
			fprintf(stderr, msg::rawhex, as, ull(r.addr), ull(r.addr));
		else
			fprintf(stderr, msg::rawsrec, as, ull(r.addr), ull(r.addr));
		break;
	}
	case fault::giantimage: {
		// Its length in MiB where that is exact, else in bytes: 64 MiB and
		// one byte is not 64 MiB.
		char span[32];
		snprintf(span, sizeof span, g.span % (1 << 20) ? "%llu bytes" : "%llu MiB",
			ull(g.span % (1 << 20) ? g.span : g.span >> 20));
		if (g.gap == giantgap::frombase)
			fprintf(stderr, msg::giantstart, hx(o.base).s, hx(o.base + g.span - 1).s, span, hx(g.after0).s,
				hx(g.after1).s, hx(g.after0).s);
		else if (g.gap == giantgap::none)
			fprintf(stderr, msg::giantdense, hx(o.base).s, hx(o.base + g.span - 1).s, span, hx(g.after0).s,
				hx(g.after1).s);
		else
			fprintf(stderr, msg::giant, hx(o.base).s, hx(o.base + g.span - 1).s, span, hx(g.before0).s,
				hx(g.before1).s, hx(g.after0).s, hx(g.after1).s);
		break;
	}
	default:
		fputs(t.text, stderr);
		break;
	}
}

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
	if (const char *what = whatitis(in, r)) {
		fprintf(stderr, msg::whole, in.name);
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
		fresh(img);
		tell(prog, in[i], addinput(in[i], img, o), o);
	}
}

// The image from the n inputs in turn, all of which converted: none, or
// the fault, told.
bool build(const char *prog, const input *in, size_t n, image &img, opts &o, blocklist &l)
{
	fresh(img);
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
		excluded += excludeinput(in[i], i, img, o.win);
		if (o.out.map && !keepblocks(l, img, i, o.win.base)) {
			fprintf(stderr, msg::sys, prog, in[i].name, strerror(ENOMEM));
			return false;
		}
	}
	result w{};
	// Nothing left where --exclude took the last of it is that option's
	// doing, whatever --crop left out before.
	if (done(img, o.win, cropped + excluded, w) == fault::alloutside && excluded) {
		w.f = fault::allexcluded;
		w.dropped = excluded;
	}
	report(prog, in[n - 1].name, w, o);
	return w.f == fault::none && finish(prog, in, n, img, o);
}

} // namespace

int run(const char *prog, const input *in, size_t n, const char *fnamo, const opts &o)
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

const char *reason(const char *name, int err)
{
	return (err == ENOENT || err == EINVAL) && !holdable(name) ? msg::unholdable : strerror(err);
}

} // namespace varnock
