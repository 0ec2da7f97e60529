// Stamps: a CRC, a sum or the length, parsed, checked against the image
// and the other stamps, and written in the order given.
#include "stamp.h"
#include "../number.h"

#include <cstdio>
#include <cstring>

namespace varnock {

namespace {

char lower(char c)
{
	return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A number up to FFFFFFFF from s on, hex, or decimal unless hex or after
// 0x; s moved past it.  At least one digit.
bool number(const char *&s, bool hex, uint64_t &v)
{
	return varnock::number(s, hex ? 16 : 10, 0xFFFFFFFF, v);
}

// Whether s begins with word, in either case; s moved past it if so.
bool skipword(const char *&s, const char *word)
{
	size_t i = 0;
	for (; word[i]; i++)
		if (lower(s[i]) != word[i])
			return false;
	s += i;
	return true;
}

bool ends(char c)
{
	return !c || c == ':' || c == '=';
}

// ADDR, then the suffixes and, for a check, the range, to the end of s.
stampsyntax stamptail(const char *s, stamp &st, bool rangeok)
{
	st.fromend = skipword(s, "end-");
	st.atend = !st.fromend && skipword(s, "end");
	if ((!st.atend && !number(s, !st.fromend, st.at)) || !ends(*s))
		return stampsyntax::addr;
	bool be = false, le = false, over = false;
	st.ranged = false;
	while (*s) {
		if (*s == '=' && rangeok && !st.ranged) {
			s++;
			st.ranged = true;
			if (!number(s, true, st.from) || *s++ != '-' || !number(s, true, st.to) || (*s && *s != ':') ||
				st.from > st.to)
				return stampsyntax::range;
			continue;
		}
		if (*s == '=')
			return rangeok ? stampsyntax::range : stampsyntax::suffix;
		s++; // the ':'
		bool *flag = skipword(s, "be") ? &be : skipword(s, "le") ? &le : skipword(s, "over") ? &over : nullptr;
		if (!flag || *flag || !ends(*s))
			return stampsyntax::suffix;
		*flag = true;
	}
	if (be && le)
		return stampsyntax::suffix;
	st.be = be;
	st.over = over;
	return stampsyntax::none;
}

} // namespace

stampsyntax parsestamp(const char *s, stamp &st, kindfault &why)
{
	const char *at = strchr(s, '@');
	why = kindfault::none;
	if (!at)
		return stampsyntax::noat;
	st = {};
	if ((why = parsekind(s, size_t(at - s), st.kind)) != kindfault::none)
		return stampsyntax::kind;
	return stamptail(at + 1, st, true);
}

stampsyntax parselength(const char *s, stamp &st)
{
	st = {};
	st.length = true;
	return stamptail(s, st, false);
}

namespace {

unsigned width(const stamp &st)
{
	return st.length ? 4 : st.kind.bytes;
}

// Whether the input gave the byte at offset x, as blocks() reads them.
bool given(const image &img, uint64_t x)
{
	return markof(img, x) != 0;
}

// Stamp i checked, against the image and the stamps before it; its slot
// and range in offsets, [s0, s1) and [r0, r1).
stampfault vet(const stamping &t, const stamp *st, size_t i, stamped *done, stampwhy &why)
{
	const stamp &s = st[i];
	uint64_t w = width(s), last = t.base + t.len - 1;
	why = {stampfault::none, i, 0, 0, 0, 0, 0};
	auto refuse = [&](stampfault f, uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
		why = {f, i, why.other, a0, a1, b0, b1};
		return f;
	};
	if (s.fromend && s.at > t.len)
		return refuse(stampfault::before, s.at, 0, t.len, 0);
	uint64_t a = s.fromend ? t.base + t.len - s.at : s.at;
	if (a < t.base || a - t.base + w > t.len)
		return refuse(stampfault::slotout, a, a + w - 1, t.base, last);
	stamped &d = done[i];
	// The range as given, or the image's as --exclude trims it.
	bool part = s.ranged || s.within;
	uint64_t from = s.ranged ? s.from : s.keptfrom, to = s.ranged ? s.to : s.keptto;
	d = {a, a + w - 1, s.ranged, part ? from : t.base, part ? to : last, 0};
	if (part && (from < t.base || to - t.base >= t.len))
		return refuse(stampfault::rangeout, from, to, t.base, last);
	if (s.ranged && from <= d.s1 && to >= d.s0)
		return refuse(stampfault::rangeslot, from, to, d.s0, d.s1);
	uint64_t count = s.ranged ? to - from + 1 : t.len - w;
	if (s.within) {
		uint64_t lo = d.s0 > from ? d.s0 : from, hi = d.s1 < to ? d.s1 : to;
		count = to - from + 1 - (lo <= hi ? hi - lo + 1 : 0);
	}
	if (!s.length && s.kind.how == checkhow::words && count % 4)
		return refuse(stampfault::words, count, 0, 0, 0);
	if (s.length && t.len > 0xFFFFFFFF)
		return refuse(stampfault::wide, t.len, 0, 0, 0);
	// The unit reads the range a word at a time from its start: a slot
	// off a word's edge inside it would split words across the slot.
	if (!s.length && s.kind.how == checkhow::words && !s.ranged && d.s0 > d.r0 && d.s1 < d.r1 && (d.s0 - d.r0) % 4)
		return refuse(stampfault::wordslot, d.s0, d.s1, d.r0, d.r1);
	for (size_t j = 0; j < i; j++)
		if (done[j].s0 <= d.s1 && done[j].s1 >= d.s0) {
			why.other = j;
			return refuse(stampfault::overlap, d.s0, d.s1, done[j].s0, done[j].s1);
		}
	// An earlier check over this slot would be of what it held before.
	for (size_t j = 0; j < i; j++)
		if (!st[j].length && done[j].r0 <= d.s1 && done[j].r1 >= d.s0) {
			why.other = j;
			return refuse(stampfault::stale, d.s0, d.s1, done[j].r0, done[j].r1);
		}
	for (uint64_t x = d.s0; !s.over && x <= d.s1; x++)
		if (given(*t.img, x - t.base))
			return refuse(stampfault::data, x, 0, 0, 0);
	return stampfault::none;
}

// The check of [from, to) fed on.
void feed(const stamping &t, check &c, uint64_t from, uint64_t to)
{
	for (uint64_t at = from, n; at < to; at += n) {
		const unsigned char *p = imagepiece(*t.img, t.fill, at, to - at, n);
		c.feed(p, size_t(n));
	}
}

uint32_t valueof(const stamping &t, const stamp &s, const stamped &d)
{
	if (s.length)
		return uint32_t(t.len);
	check c(s.kind);
	uint64_t s0 = d.s0 - t.base, s1 = d.s1 - t.base + 1;
	if (s.ranged) {
		feed(t, c, d.r0 - t.base, d.r1 - t.base + 1);
	} else if (s.within) {
		uint64_t r0 = d.r0 - t.base, r1 = d.r1 - t.base + 1;
		feed(t, c, r0, s0 < r0 ? r0 : s0 < r1 ? s0 : r1);
		feed(t, c, s1 > r1 ? r1 : s1 > r0 ? s1 : r0, r1);
	} else {
		feed(t, c, 0, s0);
		feed(t, c, s1, t.len);
	}
	return c.value();
}

} // namespace

stampfault applystamps(const stamping &t, const stamp *st, size_t n, stamped *done, stampwhy &why)
{
	for (size_t i = 0; i < n; i++)
		if (vet(t, st, i, done, why) != stampfault::none)
			return why.f;
	// Every slot's pages made before any is written, so that running out
	// of memory leaves the image as it was: a page made here holds only
	// the fill that imagepiece() gave for it before.
	for (size_t i = 0; i < n; i++)
		for (uint64_t x = done[i].s0 - t.base; x <= done[i].s1 - t.base; x++) {
			bool made = !findpage(*t.img, x);
			page *pg = pageof(*t.img, x);
			if (!pg) {
				why = {stampfault::nomem, i, 0, x + t.base, 0, 0, 0};
				return why.f;
			}
			if (made)
				memset(pg->bytes, t.fill, sizeof pg->bytes);
		}
	for (size_t i = 0; i < n; i++) {
		stamped &d = done[i];
		d.value = valueof(t, st[i], d);
		unsigned w = width(st[i]);
		for (unsigned k = 0; k < w; k++) {
			uint64_t x = d.s0 - t.base + k;
			unsigned shift = 8 * (st[i].be ? w - 1 - k : k);
			findpage(*t.img, x)->bytes[x & pmask] = (unsigned char)(d.value >> shift);
		}
	}
	why = {stampfault::none, 0, 0, 0, 0, 0, 0};
	return stampfault::none;
}

int describe(const stamp &st, const stamped &d, char *buf, size_t n)
{
	char name[96];
	if (st.length)
		snprintf(name, sizeof name, "length");
	else
		kindname(st.kind, name, sizeof name);
	int sw = d.s1 > 0xFFFF ? 8 : 4, rw = d.r1 > 0xFFFF ? 8 : 4;
	unsigned digits = 2 * (st.length ? 4 : st.kind.bytes);
	const char *order = st.be ? "be" : "le";
	if (st.length)
		return snprintf(buf, n, "%s %0*llX-%0*llX %s = %0*X", name, sw, (unsigned long long)d.s0, sw,
			(unsigned long long)d.s1, order, int(digits), unsigned(d.value));
	return snprintf(buf, n, "%s %0*llX-%0*llX %s over %0*llX-%0*llX%s = %0*X", name, sw, (unsigned long long)d.s0,
		sw, (unsigned long long)d.s1, order, rw, (unsigned long long)d.r0, rw, (unsigned long long)d.r1,
		d.ranged ? "" : " less the slot", int(digits), unsigned(d.value));
}

} // namespace varnock
