// The command line of both programs, read as GNU tools read theirs: every
// option checked before any is acted on, and the first bad one told.
#include "args.h"
#include "../format/digits.h"
#include "finish.h"
#include "msg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnock {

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

// N of --align: a power of two, 1 up to 1G, as --size writes it.
bool alignval(const char *s, uint64_t &n)
{
	uint64_t v;
	if (!sizeval(s, v) || (v & (v - 1)) || v > uint64_t(1) << 30)
		return false;
	n = v;
	return true;
}

// N of --jobs: 1 up to 64, decimal.
bool jobsval(const char *s, unsigned &n)
{
	unsigned v = 0;
	const char *p = s;
	for (; *p >= '0' && *p <= '9' && v <= 64; p++)
		v = v * 10 + unsigned(*p - '0');
	if (p == s || *p || v < 1 || v > 64)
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
	return baseval(from, sp.from) && baseval(dash + 1, sp.to) && sp.from <= sp.to;
}

// What --crc, --length and --exclude gather, in their order.
stampset stamps;
span excludes[maxstamps];

enum class optionkind {
	help,
	version,
	ignorechecksums,
	crop,
	fill,
	size,
	base,
	output,
	split,
	swap,
	map,
	align,
	exclude,
	crc,
	length,
	info,
	jobs
};

struct option {
	const char *name;
	char letter; // of its short form, or 0
	bool value;  // it takes one
	bool names;  // only where the program takes names
	optionkind kind;
	const char *forms = ""; // of its value, for the message that refuses one
};

constexpr option table[] = {
	{"--help", 'h', false, false, optionkind::help},
	{"--version", 'V', false, false, optionkind::version},
	{"--ignore-checksums", 0, false, false, optionkind::ignorechecksums},
	{"--crop", 0, false, false, optionkind::crop},
	{"--fill", 0, true, false, optionkind::fill, "two hex digits, as FF"},
	{"--size", 0, true, false, optionkind::size, "up to 4G less one byte: decimal, 0x hex, or K, M, G (64K)"},
	{"--base", 0, true, false, optionkind::base, "hex, up to FFFFFFFF, as 08000000"},
	{"--output", 'o', true, true, optionkind::output},
	{"--split", 0, true, false, optionkind::split, "2 or 4"},
	{"--swap", 0, true, false, optionkind::swap, "2 or 4"},
	{"--map", 0, false, false, optionkind::map},
	{"--align", 0, true, false, optionkind::align, "a power of two up to 1G, as 512 or 4K"},
	{"--exclude", 0, true, false, optionkind::exclude, "FROM-TO, hex, FROM not above TO"},
	{"--crc", 0, true, false, optionkind::crc, "KIND@ADDR, ADDR hex, END-N or END, then :be, :over or =FROM-TO"},
	{"--length", 0, true, false, optionkind::length, "ADDR, hex, END-N or END, then :be or :over"},
	{"--info", 0, false, true, optionkind::info},
	{"--jobs", 'j', true, false, optionkind::jobs, "a count of threads, 1 up to 64"},
};

// The one error told, the first found.
struct told {
	msg::optionfault fmt = msg::none;
	const char *what = nullptr, *value = nullptr, *forms = "";
	char name[24] = "";
	bool kinds = false; // the kinds of --crc listed after
};

// The long option named, or one it is the start of, as getopt_long takes
// them: an exact name first, else the only one that begins so; null for
// none, ambiguous for several.
const option ambiguous{"", 0, false, false, optionkind::help};
const option *longoption(const char *name, bool names)
{
	const option *found = nullptr;
	size_t n = strlen(name), starts = 0;
	for (const option &x : table) {
		if (!names && x.names)
			continue;
		if (strcmp(x.name, name) == 0)
			return &x;
		if (n > 2 && strncmp(x.name, name, n) == 0) {
			found = &x;
			starts++;
		}
	}
	return starts > 1 ? &ambiguous : found;
}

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
		op = longoption(t.name, names);
		if (op == &ambiguous) {
			t.fmt = msg::ambiguous;
			t.what = t.name;
			return false;
		}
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
		t = {msg::unknown, a, nullptr, "", ""};
		return false;
	}
	if (!op->value && value) {
		t.fmt = msg::novalue;
		t.what = t.name;
		return false;
	}
	// An empty name, as --output= leaves, names no file.
	if (op->kind == optionkind::output && value && !*value)
		value = nullptr;
	if (op->value && !value) {
		if (i + 1 >= argc) {
			t.fmt = msg::needvalue;
			t.what = t.name;
			return false;
		}
		value = argv[++i];
	}
	bool ok = true;
	switch (op->kind) {
	case optionkind::help:
		act = act ? act : 1;
		break;
	case optionkind::version:
		act = act ? act : 2;
		break;
	case optionkind::ignorechecksums:
		o.nosum = true;
		break;
	case optionkind::crop:
		o.win.crop = true;
		break;
	case optionkind::fill:
		ok = fillval(value, o.win.fill);
		break;
	case optionkind::size:
		ok = sizeval(value, o.win.size);
		o.sizetyped = value;
		break;
	case optionkind::base:
		ok = o.win.hasbase = baseval(value, o.win.base);
		break;
	case optionkind::output:
		if (c.output) {
			t.fmt = msg::outtwice;
			t.what = t.name;
			return false;
		}
		c.output = value;
		break;
	case optionkind::split:
		ok = waysval(value, o.out.split);
		break;
	case optionkind::swap:
		ok = waysval(value, o.out.swap);
		break;
	case optionkind::map:
		o.out.map = true;
		break;
	case optionkind::align:
		ok = alignval(value, o.out.align);
		break;
	case optionkind::info:
		o.info = true;
		break;
	case optionkind::jobs:
		ok = jobsval(value, o.win.jobs);
		break;
	case optionkind::exclude:
	case optionkind::crc:
	case optionkind::length: {
		bool ex = op->kind == optionkind::exclude;
		if ((ex ? o.win.nexclude : stamps.n) == maxstamps) {
			t.fmt = msg::manyvalues;
			t.what = t.name;
			t.value = value;
			return false;
		}
		if (ex) {
			ok = spanval(value, excludes[o.win.nexclude]);
			o.win.exclude = excludes;
			o.win.nexclude += ok;
			break;
		}
		stamp &st = stamps.st[stamps.n];
		kindfault why = kindfault::none;
		stampsyntax bad = op->kind == optionkind::crc ? parsestamp(value, st, why) : parselength(value, st);
		ok = bad == stampsyntax::none;
		t.kinds = bad == stampsyntax::kind && why == kindfault::unknown;
		stamps.text[stamps.n] = value;
		stamps.n += ok;
		o.out.stamps = &stamps;
		break;
	}
	}
	if (!ok) {
		t.fmt = msg::badvalue;
		t.what = op->name;
		t.value = value;
		t.forms = op->forms;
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
	stamps.n = 0; // of a command line read before, as a fuzzer reads many
	bool ended = false;
	int act = 0; // of --help (1) and --version (2), the first given acts
	int n = 0;
	for (int i = 1; i < argc; i++) {
		char *a = argv[i];
		if (!ended && strcmp(a, "--") == 0) {
			ended = true;
			continue;
		}
		// -@ADDR is standard input as raw bytes, an operand of -o.
		if (ended || a[0] != '-' || a[1] == '\0' || (names && a[1] == '@')) {
			argv[1 + n++] = a; // the operands in their order, behind the options looked at
			continue;
		}
		if (!take(names, argc, argv, i, o, c, t, act))
			break;
	}
	if (t.fmt != msg::none) {
		msg::refused(t.fmt, prog, t.what, t.value, t.forms);
		if (t.kinds)
			fprintf(stderr, msg::kinds, prog, kindnames());
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	// A window of the 32-bit space, which has no address past FFFFFFFF.
	if (!act && o.win.hasbase && o.win.size && o.win.base + o.win.size > uint64_t(1) << 32) {
		fprintf(stderr, msg::pastspace, prog, (unsigned long long)o.win.base, (unsigned long long)o.win.size);
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	if (!act && o.out.align && o.win.size % (o.out.align ? o.out.align : 1)) {
		fprintf(stderr, msg::alignsize, prog, (unsigned long long)o.win.size, (unsigned long long)o.out.align);
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	if (!act && o.info && c.output) {
		fputs(msg::infoout, stderr);
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	if (act == 1) {
		bool ok = fputs(helptext, stdout) >= 0 && fputs(msg::options, stdout) >= 0 &&
			  (!names || fputs(msg::options1, stdout) >= 0) && fputs(msg::options2, stdout) >= 0;
		return said(prog, ok);
	}
	if (act == 2) {
		return said(prog, fprintf(stdout, msg::version, prog) >= 0);
	}
	c.names = argv + 1;
	c.n = n;
	return optionsread;
}

} // namespace varnock
