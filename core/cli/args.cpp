// The command line of both programs, read as GNU tools read theirs: every
// option checked before any is acted on, and the first bad one told.
#include "args.h"
#include "argtable.h"
#include "finish.h"
#include "msg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnock {

using namespace arg;

namespace {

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

// The texts are held in the row, not pointed to: a pointer is one more
// relocation as the program starts, which the smallest conversion feels.
struct option {
	char name[20];
	char letter; // of its short form, or 0
	bool value;  // it takes one
	bool names;  // only where the program takes names
	optionkind kind;
	char forms[64] = ""; // of its value, for the message that refuses one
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
	{"--address-unit", 0, true, false, optionkind::addrunit, "bytes an address counts: 1, 2, 4 or 8"},
	{"--format", 'O', true, false, optionkind::format, "binary, ihex, srec, readmemh, coe, mif, c or uf2"},
	{"--record-length", 0, true, false, optionkind::reclen, "data bytes a record, decimal, 1 to 255"},
	{"--address-records", 0, true, false, optionkind::addrs, "04, 02 or none"},
	{"--start", 0, true, false, optionkind::start, "hex up to FFFFFFFF, CS:IP as F000:FFF0, or none"},
	{"--crlf", 0, false, false, optionkind::crlf},
	{"--srec-type", 0, true, false, optionkind::srectype, "1, 2 or 3"},
	{"--word", 0, true, false, optionkind::word, "bytes a word, 1, 2, 4 or 8, then :be if wanted"},
	{"--family", 0, true, false, optionkind::family, "a UF2 family ID in hex, or a name as rp2040"},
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

// The option that argument a names, and in value what stands after its
// name in the same argument (--opt=value, -oIMAGE), or null; null where
// it names none or several, with the error in t.  t.name holds the
// option as typed.
const option *named(bool names, const char *a, const char *&value, refusal &t)
{
	const option *op = nullptr;
	value = nullptr;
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
			return nullptr;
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
	if (!op)
		t = {msg::unknown, a, nullptr, "", ""};
	return op;
}

// Takes the option at argv[i] (and its value, which may be the next
// argument); false with the error in t.  act: of --help (1) and
// --version (2), the first given.
bool takeoption(bool names, int argc, char *argv[], int &i, opts &o, cmd &c, refusal &t, int &act)
{
	const char *value;
	const option *op = named(names, argv[i], value, t);
	if (!op)
		return false;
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
	// --crc list acts as --help does: the catalogue, and nothing else.
	if (op->kind == optionkind::crc && strcmp(value, "list") == 0) {
		act = act ? act : 3;
		return true;
	}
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
	case optionkind::output:
		if (c.output) {
			t.fmt = msg::outtwice;
			t.what = t.name;
			return false;
		}
		c.output = value;
		break;
	case optionkind::map:
		o.out.map = true;
		break;
	case optionkind::info:
		o.info = true;
		break;
	case optionkind::jobs:
		ok = jobsval(value, o.win.jobs);
		break;
	case optionkind::format:
	case optionkind::reclen:
	case optionkind::addrs:
	case optionkind::start:
	case optionkind::crlf:
	case optionkind::srectype:
	case optionkind::word:
	case optionkind::family:
		ok = takeformat(op->kind, value, o);
		break;
	default:
		ok = takewindow(op->kind, t.name, value, o, t);
		if (t.fmt != msg::none)
			return false;
		break;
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
// Every kind of the catalogue with its parameters and check value, one a
// line, for --crc list; false where one cannot be written.
bool listkinds(FILE *to)
{
	static const unsigned char check[] = "123456789";
	bool ok = true;
	for (size_t k = 0; k < nkinds; k++) {
		const char *name, *alias;
		checkkind kind;
		catalogrow(k, name, alias, kind);
		varnock::check c(kind);
		c.feed(check, kind.how == checkhow::words ? 8 : 9);
		int w = int((kind.width + 3) / 4), v = int(2 * kind.bytes);
		unsigned value = unsigned(c.value());
		switch (kind.how) {
		case checkhow::crc:
			ok &= fprintf(to, msg::listcrc, name, alias ? " (also " : "", alias ? alias : "",
				      alias ? ")" : "", kind.width, w, unsigned(kind.poly), w, unsigned(kind.init),
				      int(kind.refin), int(kind.refout), w, unsigned(kind.xorout), v, value) >= 0;
			break;
		case checkhow::words:
			ok &= fprintf(to, msg::listwords, name, kind.width, w, unsigned(kind.poly), w,
				      unsigned(kind.init), int(kind.refin), int(kind.refout), w, unsigned(kind.xorout),
				      v, value) >= 0;
			break;
		case checkhow::sum:
			ok &= fprintf(to, msg::listsum, name, kind.width, v, value) >= 0;
			break;
		case checkhow::zero:
			ok &= fprintf(to, msg::listzero, name, v, value) >= 0;
			break;
		}
	}
	return fputs(msg::listbyparams, to) >= 0 && ok;
}

} // namespace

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

int options(const char *prog, const char *helptext, bool names, int argc, char *argv[], opts &o, cmd &c)
{
	// Every argument is looked at before any option is acted on: a bad one
	// anywhere is the answer, whatever stands before it.
	refusal t;
	forgetstamps();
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
		if (!takeoption(names, argc, argv, i, o, c, t, act))
			break;
	}
	if (t.fmt != msg::none) {
		msg::refused(t.fmt, prog, t.what, t.value, t.forms);
		if (t.kinds)
			fprintf(stderr, msg::kinds, prog, kindnames());
		fprintf(stderr, msg::tryhelp, prog);
		return xfail;
	}
	if (!act && !windowsound(prog, o))
		return xfail;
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
	if (act == 3)
		return said(prog, listkinds(stdout));
	c.names = argv + 1;
	c.n = n;
	return optionsread;
}

} // namespace varnock
