#include "args.h"
#include "../format/digits.h"
#include "msg.h"

#include <cstdio>
#include <cstring>

namespace {

// A digit's value in either case, by the field rules of the records; -1
// for anything else.
int digitval(char c)
{
	return hexv.v[(unsigned char)c];
}

// One or two hex digits, with or without 0x.
bool fillval(const char *s, unsigned char &b)
{
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	size_t n = strlen(s);
	if (n < 1 || n > 2)
		return false;
	int v = 0;
	for (size_t i = 0; i < n; i++) {
		int d = digitval(s[i]);
		if (d < 0)
			return false;
		v = v << 4 | d;
	}
	b = (unsigned char)v;
	return true;
}

// Decimal, or hex after 0x, then K, M or G for 1024, 1024 K or 1024 M if
// wanted; 1 up to 4 GiB - 1, as far as every system's file offsets and a
// 32-bit size reach.
bool sizeval(const char *s, uint64_t &size)
{
	constexpr uint64_t limit = 0xFFFFFFFF;
	unsigned base = 10;
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		base = 16;
		s += 2;
	}
	uint64_t v = 0;
	const char *p = s;
	for (int d; *p && (d = digitval(*p)) >= 0 && unsigned(d) < base; p++) {
		v = v * base + unsigned(d);
		if (v > limit)
			return false;
	}
	if (p == s)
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

// Hex digits, with or without 0x, up to FFFFFFFF.
bool baseval(const char *s, uint64_t &base)
{
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	uint64_t v = 0;
	const char *p = s;
	for (int d; *p && (d = digitval(*p)) >= 0; p++)
		if ((v = v << 4 | unsigned(d)) > 0xFFFFFFFF)
			return false;
	if (p == s || *p)
		return false;
	base = v;
	return true;
}

int bad(const char *prog, const char *fmt, const char *what, const char *value = nullptr)
{
	fprintf(stderr, fmt, prog, what, value);
	fprintf(stderr, msg::tryhelp, prog);
	return xfail;
}

} // namespace

int options(const char *prog, const char *help, bool names, int argc, char *argv[], opts &o, int &first)
{
	int i = 1;
	for (; i < argc; i++) {
		const char *a = argv[i];
		if (strcmp(a, "--") == 0) {
			i++;
			break;
		}
		if (a[0] != '-' || a[1] == '\0') {
			if (names)
				break;
			continue;
		}
		// --opt=value as well as --opt value; name holds the option alone.
		char name[24];
		const char *eq = strchr(a, '=');
		const char *value = eq ? eq + 1 : nullptr;
		size_t n = eq ? size_t(eq - a) : strlen(a);
		if (n >= sizeof name)
			n = sizeof name - 1; // no option is that long; the message shows the whole argument
		memcpy(name, a, n);
		name[n] = '\0';

		bool flag = true;
		if (strcmp(name, "--help") == 0) {
			if (!value) {
				fputs(help, stdout);
				fputs(msg::options, stdout);
				return xok;
			}
		} else if (strcmp(name, "--version") == 0) {
			if (!value) {
				printf(msg::version, prog);
				return xok;
			}
		} else if (strcmp(name, "--ignore-checksums") == 0) {
			o.nosum = true;
		} else if (strcmp(name, "--crop") == 0) {
			o.crop = true;
		} else if (strcmp(name, "--fill") == 0 || strcmp(name, "--size") == 0 || strcmp(name, "--base") == 0) {
			flag = false;
		} else {
			return bad(prog, msg::unknown, a);
		}
		if (flag) {
			if (value)
				return bad(prog, msg::novalue, name);
			continue;
		}
		if (!value) {
			if (i + 1 >= argc)
				return bad(prog, msg::needvalue, name);
			value = argv[++i];
		}
		bool ok = name[2] == 'f' ? fillval(value, o.fill)
			: name[2] == 's' ? sizeval(value, o.size)
					 : (o.hasbase = baseval(value, o.base));
		if (!ok)
			return bad(prog, msg::badvalue, name, value);
	}
	first = i;
	return go;
}
