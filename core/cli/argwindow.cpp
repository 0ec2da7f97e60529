// The options of the window and of what is done to the image before it is
// written: the fill, the base and the size, --crop, the words and lanes,
// the padding, the excluded ranges and the stamps.
#include "argtable.h"
#include "../format/digits.h"
#include "finish.h"
#include "msg.h"

#include <cstdio>
#include <cstring>

namespace varnock::arg {

int digitval(char c)
{
	return hexv.v[(unsigned char)c];
}

bool hexval(const char *s, uint64_t &base)
{
	return hexaddress(s, base);
}

namespace {

// One or two hex digits, with or without 0x.
bool fillval(const char *s, unsigned char &b)
{
	uint64_t v;
	const char *p = s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? s + 2 : s;
	if (strlen(p) > 2 || !number(s, 16, 0xFF, v) || *s)
		return false;
	b = (unsigned char)v;
	return true;
}

// Decimal, or hex after 0x, then K, M or G for 1024, 1024 K or 1024 M if
// wanted; 1 up to 4 GiB - 1, as far as every system's file offsets and a
// 32-bit size reach.
bool sizeval(const char *s, uint64_t &size)
{
	constexpr uint64_t limit = 0xFFFFFFFF;
	uint64_t v;
	const char *p = s;
	if (!number(p, 10, limit, v))
		return false;
	const char *units = "KMG";
	for (int k = 0; k < 3; k++)
		if (*p == units[k] || *p == units[k] + ('a' - 'A')) {
			for (int i = 0; i <= k; i++)
				v *= 1024;
			p++;
			break;
		}
	if (*p || v == 0 || v > limit)
		return false;
	size = v;
	return true;
}

// N of --split and --swap: 2 or 4.
bool waysval(const char *s, unsigned &n)
{
	if ((s[0] != '2' && s[0] != '4') || s[1])
		return false;
	n = unsigned(s[0] - '0');
	return true;
}

// N of --align: a power of two, 1 up to 1G, as --size writes it.
bool alignval(const char *s, uint64_t &n)
{
	uint64_t v;
	if (!sizeval(s, v) || (v & (v - 1)) || v > uint64_t(1) << 30)
		return false;
	n = v;
	return true;
}

// START-END of --exclude: two addresses as --base takes them, the first
// not above the second.
bool spanval(const char *s, span &sp)
{
	const char *dash = strchr(s, '-');
	char from[24];
	if (!dash || size_t(dash - s) >= sizeof from)
		return false;
	memcpy(from, s, size_t(dash - s));
	from[dash - s] = '\0';
	return hexval(from, sp.from) && hexval(dash + 1, sp.to) && sp.from <= sp.to;
}

// What --crc, --length and --exclude gather, in their order.
stampset stamps;
span excludes[maxstamps];

} // namespace

void forgetstamps()
{
	stamps.n = 0;
}

bool takewindow(optionkind k, const char *name, const char *value, opts &o, refusal &t)
{
	switch (k) {
	case optionkind::crop:
		o.win.crop = true;
		return true;
	case optionkind::fill:
		o.out.gapsfilled = true;
		return fillval(value, o.win.fill);
	case optionkind::size:
		o.sizetyped = value;
		return sizeval(value, o.win.size);
	case optionkind::base:
		return o.win.hasbase = hexval(value, o.win.base);
	case optionkind::split:
		return waysval(value, o.out.split);
	case optionkind::swap:
		return waysval(value, o.out.swap);
	case optionkind::align:
		return alignval(value, o.out.align);
	case optionkind::addrunit:
		return (o.win.addrunit = wordval(value)) != 0;
	default:
		break;
	}
	// --exclude, --crc and --length: one more value of those given.
	bool ex = k == optionkind::exclude;
	if ((ex ? o.win.nexclude : stamps.n) == maxstamps) {
		t.fmt = msg::manyvalues;
		t.what = name;
		t.value = value;
		return false;
	}
	if (ex) {
		bool ok = spanval(value, excludes[o.win.nexclude]);
		o.win.exclude = excludes;
		o.win.nexclude += ok;
		return ok;
	}
	stamp &st = stamps.st[stamps.n];
	kindfault why = kindfault::none;
	stampsyntax bad = k == optionkind::crc ? parsestamp(value, st, why) : parselength(value, st);
	bool ok = bad == stampsyntax::none;
	t.kinds = bad == stampsyntax::kind && why == kindfault::unknown;
	stamps.text[stamps.n] = value;
	stamps.n += ok;
	return ok;
}

bool windowsound(const char *prog, const opts &o)
{
	// A window of the 32-bit space, which has no address past FFFFFFFF.
	if (o.win.hasbase && o.win.size && o.win.base + o.win.size > uint64_t(1) << 32) {
		fprintf(stderr, msg::pastspace, prog, (unsigned long long)o.win.base, (unsigned long long)o.win.size);
		fprintf(stderr, msg::tryhelp, prog);
		return false;
	}
	if (o.out.align && o.win.size % o.out.align) {
		fprintf(stderr, msg::alignsize, prog, (unsigned long long)o.win.size, (unsigned long long)o.out.align);
		fprintf(stderr, msg::tryhelp, prog);
		return false;
	}
	return true;
}

} // namespace varnock::arg

namespace varnock {

stampset &stampsgiven()
{
	return arg::stamps;
}

} // namespace varnock
