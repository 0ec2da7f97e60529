// What is done to the image once every input is in and before it is
// written: the excluded ranges told, the padding, the stamps.
#include "finish.h"
#include "msg.h"
#include "../convert/convert.h"
#include "../convert/info.h"
#include "../convert/raw.h"
#include "../sys/sys.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

using ull = unsigned long long;

using msg::hx;
using msg::rg;
using msg::sz;

// A stamp's option as typed, for its messages.
struct typed {
	char s[namemax];
	typed(const stampset &ss, size_t i)
	{
		snprintf(s, sizeof s, "%s %s", ss.st[i].length ? "--length" : "--crc", ss.text[i]);
	}
};

// The stretches of --exclude at the image's ends, [b, l] the image's
// addresses: taken off a stamp's default range, which may then begin and
// end inside the image.  One inside the image it may not skip: false with
// the range in *mid.
bool trim(const window &w, uint64_t b, uint64_t l, uint64_t &from, uint64_t &to, const span *&mid)
{
	from = b;
	to = l;
	// The ends move in as long as a stretch reaches them; a stretch may
	// reach one only after another moved it.
	for (bool moved = true; moved;) {
		moved = false;
		for (size_t k = 0; k < w.nexclude; k++) {
			const span &e = w.exclude[k];
			if (from <= to && e.from <= from && e.to >= from) {
				from = e.to + 1;
				moved = true;
			}
			if (from <= to && e.from <= to && e.to >= to) {
				to = e.from - 1;
				moved = true;
			}
		}
	}
	for (size_t k = 0; k < w.nexclude; k++)
		if (from <= to && w.exclude[k].from <= to && w.exclude[k].to >= from) {
			mid = &w.exclude[k];
			return false;
		}
	return true;
}

// The fault of stamp why.i, told: as the others of the command line, or,
// over data, at that data's place.
void tellstamp(const char *prog, const input *in, size_t n, const image &img, const opts &o, const stampwhy &why)
{
	const stampset &ss = stampsgiven();
	typed t(ss, why.i);
	switch (why.f) {
	case stampfault::none:
		break;
	case stampfault::before:
		fprintf(stderr, msg::stampbefore, prog, t.s, ull(why.a0), ull(why.b0));
		break;
	case stampfault::slotout:
		fprintf(stderr, msg::slotout, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s);
		break;
	case stampfault::rangeout:
		fprintf(stderr, msg::rangeout, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s);
		break;
	case stampfault::rangeslot:
		fprintf(stderr, msg::rangeslot, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s);
		break;
	case stampfault::overlap:
		fprintf(stderr, msg::slotoverlap, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s,
			typed(ss, why.other).s);
		break;
	case stampfault::words:
		fprintf(stderr, msg::words, prog, t.s, ull(why.a0));
		break;
	case stampfault::wordslot:
		fprintf(stderr, msg::wordslot, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s);
		break;
	case stampfault::stale: {
		// The other order works unless this one's range holds the
		// earlier slot too.
		const stamped &mine = ss.done[why.i], &theirs = ss.done[why.other];
		typed first(ss, why.other);
		if (ss.st[why.i].length || mine.r0 > theirs.s1 || mine.r1 < theirs.s0)
			fprintf(stderr, msg::stale, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s, first.s, t.s,
				first.s);
		else
			fprintf(stderr, msg::staleboth, prog, t.s, rg(why.a0, why.a1).s, rg(why.b0, why.b1).s, first.s);
		break;
	}
	case stampfault::wide:
		fprintf(stderr, msg::widelen, prog, t.s, ull(why.a0));
		break;
	case stampfault::nomem:
		fprintf(stderr, msg::sys, prog, t.s, strerror(ENOMEM));
		break;
	case stampfault::data: {
		// The input whose byte it is, by its mark.
		size_t k = markof(img, why.a0 - (o.win.hasbase ? o.win.base : 0));
		char where[namemax + 48] = "";
		if (k >= 1 && k <= n)
			place(where, sizeof where, in[k - 1], k - 1, why.a0);
		fprintf(stderr, msg::whole, where);
		// A slot counted from the end moves off the data with room after
		// it; taking the data for a placeholder would lose them.
		if (ss.st[why.i].fromend)
			fprintf(stderr, msg::overdataend, t.s, hx(why.a0).s, ss.text[why.i]);
		else
			fprintf(stderr, msg::overdata, t.s, hx(why.a0).s, ss.text[why.i]);
		break;
	}
	}
}

} // namespace

result addinput(const input &in, image &img, const opts &o)
{
	if (!in.f) {
		result r{};
		r.f = fault::readerror;
		r.err = in.openerr;
		return r;
	}
	if (in.raw)
		return addraw(in.f, img, o.win, in.at);
	window w = o.win;
	w.moveby = in.moveby;
	return add(in.f, img, w, o.nosum);
}

uint64_t excludeinput(const input &in, const result &r, const window &w)
{
	uint64_t left = 0;
	for (size_t j = 0; j < w.nexclude && j < maxexclude; j++) {
		const leftout &l = r.excl[j];
		if (!l.n)
			continue;
		if (l.at.line)
			fprintf(stderr, msg::warning, in.name, l.at.line, l.at.col);
		else
			fprintf(stderr, msg::rawwarning, in.name, l.at.col);
		fprintf(stderr, msg::excluded, l.n, msg::bytes(l.n), rg(w.exclude[j].from, w.exclude[j].to).s,
			hx(l.addr).s);
		left += l.n;
	}
	return left;
}

bool finish(const char *prog, const input *in, size_t n, image &img, opts &o)
{
	uint64_t base = o.win.hasbase ? o.win.base : 0;
	stampset *ss = &stampsgiven();
	// The slots of END after the image's last byte, in the order given,
	// each growing the image, before it is padded.
	uint64_t end = img.len;
	for (size_t i = 0; ss && i < ss->n; i++) {
		stamp &st = ss->st[i];
		if (!st.atend)
			continue;
		st.at = base + end;
		end += st.length ? 4 : st.kind.bytes;
		hx size(o.win.size);
		if (o.win.size && end > o.win.size) {
			fprintf(stderr, msg::endpast, prog, typed(*ss, i).s, hx(st.at).s,
				o.sizetyped ? o.sizetyped : size.s);
			return false;
		}
		if (base + end > uint64_t(1) << 32) {
			fprintf(stderr, msg::endpast32, prog, typed(*ss, i).s, hx(st.at).s);
			return false;
		}
	}
	uint64_t len = o.win.size ? o.win.size : end;
	if (uint64_t a = o.out.align; a && len % a) {
		len += a - len % a;
		if (base + len > uint64_t(1) << 32) {
			fprintf(stderr, msg::alignpast, prog, ull(a));
			return false;
		}
	}
	// What is written is this long, stamps and all; the window stays as
	// it was asked for.
	o.out.length = len;
	if (!ss || !ss->n)
		return true;
	for (size_t i = 0; i < ss->n; i++) {
		stamp &st = ss->st[i];
		st.within = false;
		if (st.ranged || st.length || !len)
			continue;
		const span *mid = nullptr;
		if (!trim(o.win, base, base + len - 1, st.keptfrom, st.keptto, mid)) {
			fprintf(stderr, msg::midexcluded, prog, typed(*ss, i).s, rg(mid->from, mid->to).s);
			return false;
		}
		st.within = st.keptfrom != base || st.keptto != base + len - 1;
	}
	stamping t{&img, o.win.fill, base, len};
	stampwhy why{};
	if (applystamps(t, ss->st, ss->n, ss->done, why) == stampfault::none)
		return true;
	tellstamp(prog, in, n, img, o, why);
	return false;
}

bool mapstamps(FILE *to, const char *name)
{
	bool ok = true;
	const stampset *ss = &stampsgiven();
	for (size_t i = 0; ss && i < ss->n; i++) {
		char d[256];
		describe(ss->st[i], ss->done[i], d, sizeof d);
		ok &= fprintf(to, msg::mapstamp, name, d) >= 0;
	}
	return ok;
}

} // namespace varnock
