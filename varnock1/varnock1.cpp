// varnock1 NAME...: convert each Intel HEX file NAME.obj into the image
// NAME.bin; varnock1 -o IMAGE FILE...: the files into one image.
#include "cli/args.h"
#include "cli/finish.h"
#include "cli/msg.h"
#include "cli/run.h"
#include "format/digits.h"
#include "sys/sys.h"
#include "write/write.h"

#include <cerrno>
#include <cstring>

using namespace varnock;

namespace {

// Whether s can stand in a shell's command as it is; else it is quoted.
bool plainword(const char *s)
{
	bool plain = *s != 0 && strchr(s, '\'') == nullptr;
	for (const char *p = s; *p; p++)
		plain &= (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
			 strchr("@%+=:,./_-", *p);
	return plain;
}

// The options as they were given, for a hint that shows the command to
// type: every argument of the command line that is not a name.
char given[1024];
// The suffix of NAME's output: .bin, or that of the format -O names
// (.hex, .srec).
const char *suffix = ".bin";

void keepoptions(int argc, char *const *argv, const cmd &c)
{
	size_t at = 0;
	for (int i = 1; i < argc; i++) {
		bool name = false;
		for (int k = 0; k < c.n; k++)
			name |= argv[i] == c.names[k];
		if (name || strcmp(argv[i], "--") == 0)
			continue;
		int k = snprintf(given + at, sizeof given - at, plainword(argv[i]) ? "%s " : "'%s' ", argv[i]);
		if (k < 0 || size_t(k) >= sizeof given - at) {
			given[at] = 0; // too long to show: the hint names no options
			break;
		}
		at += size_t(k);
	}
}

// NAME, a HEX file of another suffix beside a missing NAME.obj, or NAME
// itself: the file there and the command that converts it.
void hint(const char *name, const char *fnami)
{
	static const char *const suffixes[] = {".hex", ".ihx", ".ihex", ".mcs", ".HEX", ".IHX"};
	char there[namemax];
	if (nameisregularfile(name)) {
		fprintf(stderr, msg::exists, name, fnami);
		snprintf(there, sizeof there, "%s", name);
	} else {
		bool found = false;
		for (const char *sx : suffixes) {
			int n = snprintf(there, sizeof there, "%s%s", name, sx);
			if (n > 0 && size_t(n) < sizeof there && nameisregularfile(there)) {
				found = true;
				break;
			}
		}
		if (!found)
			return;
		fprintf(stderr, msg::besides, there, fnami);
	}
	// The image beside it, under its name with .bin for its suffix.
	const char *dot = strrchr(there, '.'), *slash = strrchr(there, '/');
	int stem = dot && dot != there && (!slash || dot > slash + 1) ? int(dot - there) : int(strlen(there));
	// Names as a shell takes them back: quoted where need be, and after --
	// where one starts with -.
	const char *q = plainword(there) ? "" : "'", *dashes = there[0] == '-' ? "-- " : "";
	fprintf(stderr, msg::command, q, stem, there, suffix, q, given, dashes, q, there, q);
}

int one(const char *name, const opts &o)
{
	char fnami[namemax], fnamo[namemax];
	int n = snprintf(fnami, sizeof fnami, "%s.obj", name);
	snprintf(fnamo, sizeof fnamo, "%s%s", name, suffix);
	if (n < 0 || n >= int(sizeof fnami)) {
		fprintf(stderr, msg::toolong, "varnock1");
		return xfail;
	}
	FILE *infile = openinput(fnami);
	int err = errno;
	// fw.obj where no fw.obj.obj is: the name is the input, fw.bin the
	// image, as a shell's completion hands the name over.
	size_t len = strlen(name);
	if (!infile && err == ENOENT && len > 4 && hassuffix(name, ".obj")) {
		if (FILE *f = openinput(name)) {
			infile = f;
			snprintf(fnami, sizeof fnami, "%s", name);
			snprintf(fnamo, sizeof fnamo, "%.*s%s", int(len - 4), name, suffix);
		} else if (errno != ENOENT) {
			err = errno;
			snprintf(fnami, sizeof fnami, "%s", name);
		}
	}
	if (!infile) {
		fputs(msg::sorry, stdout);
		fflush(stdout);
		fprintf(stderr, msg::sys, "varnock1", fnami, strerror(err));
		if (err == ENOENT)
			hint(name, fnami);
		return xfail;
	}
	input in{fnami, infile};
	return run("varnock1", &in, 1, fnamo, o);
}

// Hex digits, with or without 0x, up to FFFFFFFF, as --base takes them.
bool hexaddr(const char *s, uint64_t &v)
{
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	v = 0;
	const char *p = s;
	for (int d; *p && (d = hexv.v[(unsigned char)*p]) >= 0; p++)
		if ((v = v << 4 | unsigned(d)) > 0xFFFFFFFF)
			return false;
	return p != s && !*p;
}

// An operand of -o: FILE, FILE@ADDR (raw bytes from ADDR on) or FILE@+N,
// FILE@-N (a HEX file moved), into in; the name cut at its last '@'
// where it is one of the last two.  A name that is a file as it stands is
// that file; false where the name before the '@' is one too, told.
bool operand(char *name, input &in)
{
	in = {name, nullptr};
	char *at = strrchr(name, '@');
	if (!at || at == name)
		return true;
	const char *v = at + 1;
	bool moved = *v == '+' || *v == '-';
	uint64_t n;
	if (!hexaddr(v + moved, n))
		return true;
	bool whole = nameisregularfile(name);
	*at = '\0';
	bool before = strcmp(name, "-") == 0 || nameisregularfile(name);
	if (whole && !before) {
		*at = '@';
		return true;
	}
	if (whole) {
		*at = '@';
		char other[namemax];
		snprintf(other, sizeof other, "%.*s", int(at - name), name);
		fprintf(stderr, msg::both, name, other);
		return false;
	}
	in.raw = !moved;
	in.at = moved ? 0 : n;
	in.moveby = !moved ? 0 : *v == '-' ? -int64_t(n) : int64_t(n);
	return true;
}

// A name not found whose part before its last '@' is a file: what follows
// the '@' was meant as its address, and is none.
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

// Every file opened before any is read, standard input at most once, and
// the image refused to a terminal before anything happens.
int merge(const cmd &c, const opts &o)
{
	static input in[maxinputs];
	size_t n = 0;
	bool dash = false;
	if (c.n > int(maxinputs)) {
		fprintf(stderr, msg::toomany, int(maxinputs));
		return xfail;
	}
	for (int i = 0; i < c.n; i++)
		if (!operand(c.names[i], in[i]))
			return xfail;
	for (int i = 0; i < c.n; i++) {
		if (strcmp(c.names[i], "-") != 0)
			continue;
		if (dash) {
			fputs(msg::twice, stderr);
			return xfail;
		}
		dash = true;
	}
	// Under --info nothing is written: the image's checks have no say.
	if (!o.info && strcmp(c.output, "-") == 0 && o.out.split) {
		fputs(msg::splitout, stderr);
		return xfail;
	}
	// /dev/stdout is standard output too.  A text may go to a terminal.
	if (!o.info && o.out.format == outformat::binary && (strcmp(c.output, "-") == 0 || isstdout(c.output)) &&
		isterminal(stdout)) {
		fputs(msg::terminal, stderr);
		return xfail;
	}
	for (; n < size_t(c.n); n++) {
		const char *name = c.names[n];
		FILE *f = strcmp(name, "-") == 0 ? openstdin() : openinput(name);
		if (!f) {
			int err = errno;
			fprintf(stderr, msg::sys, "varnock1", name, strerror(err));
			noaddress(name, err);
			for (size_t k = 0; k < n; k++)
				if (in[k].f != stdin)
					fclose(in[k].f);
			return xfail;
		}
		in[n].name = f == stdin ? msg::stdinname : name;
		in[n].f = f;
	}
	if (o.info) {
		int status = info("varnock1", in, n, o);
		for (size_t k = 0; k < n; k++)
			if (in[k].f != stdin)
				fclose(in[k].f);
		return status;
	}
	return run("varnock1", in, n, strcmp(c.output, "-") == 0 ? nullptr : c.output, o);
}

} // namespace

int main(int argc, char *argv[])
{
	opts o;
	cmd c;
	// The arguments in their order, which options() changes: for the hint.
	static char *asgiven[256];
	int ngiven = argc < 256 ? argc : 0;
	for (int i = 0; i < ngiven; i++)
		asgiven[i] = argv[i];
	if (int x = options("varnock1", msg::help1, true, argc, argv, o, c); x != optionsread)
		return x;
	if (c.n == 0) {
		fputs(msg::usage1, stderr);
		return xfail;
	}
	keepoptions(ngiven, asgiven, c);
	suffix = writerof(o.out.format).suffixes[0];
	// -o IMAGE: its suffix says the format, unless -O does.
	if (c.output && !o.out.formatgiven)
		o.out.format = formatforname(c.output);
	if (c.output || o.info)
		return merge(c, o);
	// Every name is tried, whatever became of the ones before.
	int status = xok;
	for (int i = 0; i < c.n; i++)
		if (one(c.names[i], o) != xok)
			status = xfail;
	return status;
}
