// The faults and warnings of an input, or of the image as a whole, told
// as the message table says: the one place a result becomes text.
#include "run.h"
#include "msg.h"
#include "../convert/convert.h"
#include "../sys/sys.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

using ull = unsigned long long;

using msg::hx;
using msg::rg;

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
		      texts(fault::rectype, msg::rtype, msg::universal) &&
		      texts(fault::above16, msg::abovebase, msg::abovecrop) &&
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
		if (r.rectype >= 0x0A && r.rectype <= 0x0D)
			fprintf(stderr, msg::universal, r.rectype);
		else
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
		hx from(o.base), to(o.base + g.span - 1);
		const datagroups &d = g.groups;
		if (g.gap == giantgap::frombase) {
			fprintf(stderr, msg::giantstart, from.s, to.s, span, rg(g.after0, g.after1).s, hx(g.after0).s);
		} else if (g.gap == giantgap::none) {
			fprintf(stderr, msg::giantdense, from.s, to.s, span, rg(g.after0, g.after1).s);
		} else if (d.below || d.above) {
			// The main block's flash, and the block up to its last byte.
			uint64_t b, s;
			mainwindow(d, o.base, b, s);
			char at[32] = "", crop[96], near[96];
			if (b != o.base)
				snprintf(at, sizeof at, msg::waybase, hx(b).s);
			snprintf(crop, sizeof crop, msg::waysize, msg::sz(s).s);
			if (d.above)
				snprintf(near, sizeof near, msg::wayexcl, d.below ? "--crop " : "",
					rg(d.above0, d.above1).s);
			else
				snprintf(near, sizeof near, msg::waycrop);
			char one[160], other[160];
			snprintf(one, sizeof one, msg::joined, at, crop);
			snprintf(other, sizeof other, msg::joined, at, near);
			fprintf(stderr, msg::giantfar, from.s, to.s, span, rg(g.before0, g.before1).s,
				rg(g.after0, g.after1).s, one, other);
		} else {
			fprintf(stderr, msg::giant, from.s, to.s, span, rg(g.before0, g.before1).s,
				rg(g.after0, g.after1).s);
		}
		break;
	}
	default:
		fputs(t.text, stderr);
		break;
	}
}

} // namespace varnock
