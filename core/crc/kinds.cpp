// The checks as the command line names them.
#include "crc.h"
#include "crcrows.h"
#include "../number.h"

#include <cstdio>
#include <cstring>

namespace varnock {

namespace {

char lower(char c)
{
	return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether the n characters at s are word, in either case.
bool same(const char *s, size_t n, const char *word)
{
	// The word must be in lower case, since only s is folded. Both must end together, so crc32
	// does not match crc32c.
	size_t i = 0;
	for (; i < n && word[i]; i++)
		if (lower(s[i]) != word[i])
			return false;
	return i == n && !word[i];
}

// Hex digits, with or without 0x, up to FFFFFFFF: all n of them.
bool hexval(const char *s, size_t n, uint32_t &v)
{
	char buf[16];
	uint64_t x;
	// The text at s has no null of its own, so it is copied; 15 characters at most leave room for
	// one.
	if (n >= sizeof buf)
		return false;
	memcpy(buf, s, n);
	buf[n] = 0;
	const char *p = buf;
	if (!number(p, 16, 0xFFFFFFFF, x) || *p)
		return false;
	v = uint32_t(x);
	return true;
}

// The parameters of crc:..., by the order of their bit in the set given.
constexpr const char *pnames[] = {"width", "poly", "init", "refin", "refout", "xorout"};

kindfault custom(const char *s, size_t n, checkkind &k)
{
	uint32_t v[6] = {};
	unsigned given = 0;
	// With at <= n, an empty part is still looked at: a comma at the end, or nothing after crc:,
	// finds no = and is a param fault.
	for (size_t at = 0; at <= n;) {
		size_t end = at;
		while (end < n && s[end] != ',')
			end++;
		const char *eq = static_cast<const char *>(memchr(s + at, '=', end - at));
		if (!eq)
			return kindfault::param;
		size_t p = 0;
		while (p < 6 && !same(s + at, size_t(eq - s) - at, pnames[p]))
			p++;
		if (p == 6 || given & 1u << p)
			return kindfault::param;
		given |= 1u << p;
		const char *val = eq + 1;
		size_t vn = size_t(s + end - val);
		bool ok;
		if (p == 0) { // decimal
			// At most two digits, so 100 is a value fault here, while 40 passes and becomes a
			// width fault below.
			ok = vn >= 1 && vn <= 2;
			for (size_t i = 0; ok && i < vn; i++)
				ok = val[i] >= '0' && val[i] <= '9';
			v[0] = ok ? uint32_t(vn == 1 ? val[0] - '0' : (val[0] - '0') * 10 + val[1] - '0') : 0;
		} else if (p == 3 || p == 4) {
			ok = vn == 1 && (val[0] == '0' || val[0] == '1');
			v[p] = ok && val[0] == '1';
		} else {
			ok = hexval(val, vn, v[p]);
		}
		if (!ok)
			return kindfault::value;
		at = end + 1;
	}
	// Tested only if width was given, as its 0 would otherwise be told as out of range rather than
	// missing.
	if (given & 1 && (v[0] < 8 || v[0] > 32))
		return kindfault::width;
	if (given != 0x3F)
		return kindfault::missing;
	// Checked after the loop, since width may come last. For width 16 top is FFFF, so a poly of
	// 11021 is refused. Width 32 stands apart because a shift by 32 is undefined.
	uint32_t top = v[0] == 32 ? ~0u : (uint32_t(1) << v[0]) - 1;
	if ((v[1] | v[2] | v[5]) & ~top)
		return kindfault::value;
	// k is written only here, so a fault leaves it as it was. The bytes round up: width 12 takes
	// 2.
	k = {checkhow::crc, v[0], v[1], v[2], v[3] != 0, v[4] != 0, v[5], (v[0] + 7) / 8, -1};
	return kindfault::none;
}

} // namespace

kindfault parsekind(const char *s, size_t n, checkkind &k)
{
	for (const crcrow &r : catalogue)
		if (same(s, n, r.name) || (r.alias && same(s, n, r.alias))) {
			k = r.kind;
			return kindfault::none;
		}
	if (n >= 4 && same(s, 4, "crc:"))
		return custom(s + 4, n - 4, k);
	return kindfault::unknown;
}

const char *kindnames()
{
	// Made once, with no guarded static (see crc.cpp).
	static char names[512];
	// The first character doubles as the mark that the list is made.
	if (!names[0]) {
		size_t at = 0;
		// snprintf returns the full length even when it cuts, so at stays within names only while
		// the whole list fits.
		for (const crcrow &r : catalogue)
			at += size_t(snprintf(names + at, sizeof names - at, "%s, ", r.name));
		snprintf(names + at, sizeof names - at, "crc:width=W,poly=P,init=I,refin=0|1,refout=0|1,xorout=X");
	}
	return names;
}

void catalogrow(size_t k, const char *&name, const char *&alias, checkkind &kind)
{
	name = catalogue[k].name;
	alias = catalogue[k].alias;
	kind = catalogue[k].kind;
}

int kindname(const checkkind &k, char *buf, size_t n)
{
	if (k.row >= 0)
		return snprintf(buf, n, "%s", catalogue[k.row].name);
	return snprintf(buf, n, "crc:width=%u,poly=%X,init=%X,refin=%d,refout=%d,xorout=%X", k.width, unsigned(k.poly),
		unsigned(k.init), int(k.refin), int(k.refout), unsigned(k.xorout));
}

} // namespace varnock
