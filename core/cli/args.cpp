#include "args.h"
#include "../format/digits.h"
#include "msg.h"

#include <cerrno>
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

// N of --split and --swap: 2 or 4.
bool waysval(const char *s, unsigned &n)
{
	if ((s[0] != '2' && s[0] != '4') || s[1])
		return false;
	n = unsigned(s[0] - '0');
	return true;
}

enum which { whelp, wversion, nosum, crop, fill, size, base, output, split, swap, map };

struct option {
	const char *name;
	char letter;  // of its short form, or 0
	bool value;   // it takes one
	bool names;   // only where the program takes names
	which w;
};

constexpr option table[] = {
	{"--help", 'h', false, false, whelp},
	{"--version", 'V', false, false, wversion},
	{"--ignore-checksums", 0, false, false, nosum},
	{"--crop", 0, false, false, crop},
	{"--fill", 0, true, false, fill},
	{"--size", 0, true, false, size},
	{"--base", 0, true, false, base},
	{"--output", 'o', true, true, output},
	{"--split", 0, true, false, split},
	{"--swap", 0, true, false, swap},
	{"--map", 0, false, false, map},
};

// The one error told, the first found.
struct told {
	const char *fmt = nullptr;
	const char *what = nullptr, *value = nullptr;
	char name[24] = "";
};

// Takes the option at argv[i] (and its value, which may be the next
// argument); false with the error in t.  act: of --help (1) and
// --version (2), the first given.
bool take(bool names, int argc, char *argv[], int &i, opts &o, cmd &c, told &t, int &act)
{
	const char *a = argv[i];
	const option *op = nullptr;
	const char *value = nullptr;
	if (a[1] == '-') {
		// --opt=value as well as --opt value; name holds the option alone.
		const char *eq = a;
		while (*eq && *eq != '=')
			eq++;
		eq = *eq ? eq : nullptr;
		value = eq ? eq + 1 : nullptr;
		size_t n = eq ? size_t(eq - a) : strlen(a);
		if (n >= sizeof t.name)
			n = sizeof t.name - 1; // no option is that long; the message shows the whole argument
		memcpy(t.name, a, n);
		t.name[n] = '\0';
		for (const option &x : table)
			if (strcmp(x.name, t.name) == 0 && (names || !x.names))
				op = &x;
	} else {
		for (const option &x : table)
			if (x.letter == a[1] && (names || !x.names))
				op = &x;
		// -oIMAGE as well as -o IMAGE; a flag takes nothing after it.
		if (op && a[2])
			value = op->value ? a + 2 : nullptr;
		if (op && a[2] && !op->value)
			op = nullptr;
		if (op)
			snprintf(t.name, sizeof t.name, "-%c", a[1]);
	}
	if (!op) {
		t = {msg::unknown, a, nullptr, ""};
		return false;
	}
	if (!op->value && value) {
		t.fmt = msg::novalue;
		t.what = t.name;
		return false;
	}
	if (op->value && !value) {
		if (i + 1 >= argc) {
			t.fmt = msg::needvalue;
			t.what = t.name;
			return false;
		}
		value = argv[++i];
	}
	bool ok = true;
	switch (op->w) {
	case whelp:
		act = act ? act : 1;
		break;
	case wversion:
		act = act ? act : 2;
		break;
	case nosum:
		o.nosum = true;
		break;
	case crop:
		o.crop = true;
		break;
	case fill:
		ok = fillval(value, o.fill);
		break;
	case size:
		ok = sizeval(value, o.size);
		break;
	case base:
		ok = o.hasbase = baseval(value, o.base);
		break;
	case output:
		c.output = value;
		break;
	case split:
		ok = waysval(value, o.split);
		break;
	case swap:
		ok = waysval(value, o.swap);
		break;
	case map:
		o.map = true;
		break;
	}
	if (!ok) {
		t.fmt = msg::badvalue;
		t.what = t.name;
		t.value = value;
	}
	return ok;
}

// What was asked for on standard output, and whether it got there (ok:
// every piece was taken).
int said(const char *prog, bool ok)
{
	// A printf may meet the write error itself, as MinGW's does, and leave
	// the flush nothing to fail on: ferror() tells it, and its errno.
	int printerr = ok ? 0 : errno;
	errno = 0;
	if (fflush(stdout) != 0 || ferror(stdout) || !ok) {
		int err = errno ? errno : printerr;
		fprintf(stderr, msg::writeerr, prog, strerror(err ? err : EIO));
		return xfail;
	}
	return xok;
}

} // namespace

int options(const char *prog, const char *helptext, bool names, int argc, char *argv[], opts &o, cmd &c)
{
	// Every argument is looked at before any option is acted on: a bad one
	// anywhere is the answer, whatever stands before it.
	told t;
	bool ended = false;
	int act = 0; // of --help (1) and --version (2), the first given acts
	int n = 0;
	for (int i = 1; i < argc; i++) {
		char *a = argv[i];
		if (!ended && strcmp(a, "--") == 0) {
			ended = true;
			continue;
		}
		if (ended || a[0] != '-' || a[1] == '\0') {
			argv[1 + n++] = a; // the operands in their order, behind the options looked at
			continue;
		}
		if (!take(names, argc, argv, i, o, c, t, act))
			break;
	}
	if (t.fmt) {
		fprintf(stderr, t.fmt, prog, t.what, t.value);
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	// A window of the 32-bit space, which has no address past FFFFFFFF.
	if (!act && o.hasbase && o.size && o.base + o.size > uint64_t(1) << 32) {
		fprintf(stderr, msg::pastspace, prog, (unsigned long long)o.base, (unsigned long long)o.size);
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	if (act == 1) {
		bool ok = fputs(helptext, stdout) >= 0 && fputs(msg::options, stdout) >= 0 &&
			  (!names || fputs(msg::options1, stdout) >= 0) && fputs(msg::options2, stdout) >= 0;
		return said(prog, ok);
	}
	if (act == 2) {
		return said(prog, printf(msg::version, prog) >= 0);
	}
	c.names = argv + 1;
	c.n = n;
	return go;
}
