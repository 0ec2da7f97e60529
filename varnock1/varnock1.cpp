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
bool plainword(const char *s, size_t len)
{
	bool plain = len != 0;
	for (size_t i = 0; i < len; i++) {
		char c = s[i];
		plain &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
			 (c && strchr("@%+=:,./_-", c));
	}
	return plain;
}

// The first len bytes of s as a shell takes them back, into out (n bytes):
// as they are where they can stand so, else in the system's quotes; a
// quote inside single quotes closed, escaped and opened again.  False
// where out is too small.
bool shellword(char *out, size_t n, const char *s, size_t len)
{
	size_t at = 0;
	auto put = [&](char c) {
		if (at + 1 < n)
			out[at] = c;
		at++;
	};
	bool plain = plainword(s, len);
	if (!plain)
		put(msg::quote[0]);
	for (size_t i = 0; i < len; i++) {
		if (s[i] == '\'' && msg::quote[0] == '\'') {
			for (const char *e = "'\\''"; *e; e++)
				put(*e);
		} else {
			put(s[i]);
		}
	}
	if (!plain)
		put(msg::quote[0]);
	if (n)
		out[at < n ? at : n - 1] = 0;
	return at < n;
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
		size_t len = strlen(argv[i]);
		if (!shellword(given + at, sizeof given - at, argv[i], len) ||
			at + strlen(given + at) + 2 > sizeof given) {
			given[at] = 0; // too long to show: the hint names no options
			break;
		}
		at += strlen(given + at);
		given[at++] = ' ';
		given[at] = 0;
	}
}

// NAME, a HEX or S-record file of another suffix beside a missing NAME.obj, or NAME
// itself: the file there and the command that converts it.
void hint(const char *name, const char *fnami)
{
	static const char *const suffixes[] = {
		".hex", ".ihx", ".ihex", ".mcs", ".HEX", ".IHX", ".s19", ".s28", ".s37", ".srec", ".mot", ".S19"};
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
	// The image beside it, under its name with the output's suffix.
	const char *dot = strrchr(there, '.'), *slash = strrchr(there, '/');
	int stem = dot && dot != there && (!slash || dot > slash + 1) ? int(dot - there) : int(strlen(there));
	// Names as a shell takes them back: quoted where need be, and after --
	// where one starts with -.
	char image[namemax + 16], input[2 * namemax + 8];
	size_t sl = strlen(suffix);
	memcpy(image, there, size_t(stem));
	memcpy(image + stem, suffix, sl + 1);
	char imageword[sizeof input];
	if (!shellword(imageword, sizeof imageword, image, strlen(image)) ||
		!shellword(input, sizeof input, there, strlen(there)))
		return;
	fprintf(stderr, msg::command, imageword, given, there[0] == '-' ? "-- " : "", input);
}

int one(const char *name, const opts &o)
{
	char fnami[namemax], fnamo[namemax];
	// The two names copied, not printed: a printf costs as much as a
	// hundred records.
	size_t len = strlen(name), sl = strlen(suffix);
	if (len + 5 > sizeof fnami || len + sl + 1 > sizeof fnamo) {
		fprintf(stderr, msg::toolong, "varnock1");
		return xfail;
	}
	memcpy(fnami, name, len);
	memcpy(fnami + len, ".obj", 5);
	memcpy(fnamo, name, len);
	memcpy(fnamo + len, suffix, sl + 1);
	FILE *infile = openinput(fnami);
	int err = errno;
	// fw.obj where no fw.obj.obj is: the name is the input, fw.bin the
	// image, as a shell's completion hands the name over.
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
		fprintf(stderr, msg::sys, "varnock1", fnami, reason(fnami, err));
		if (err == ENOENT)
			hint(name, fnami);
		return xfail;
	}
	input in{fnami, infile};
	return convertinputs("varnock1", &in, 1, fnamo, o);
}

// An operand of -o: FILE, FILE@ADDR (raw bytes from ADDR on), FILE@+N,
// FILE@-N (a HEX file moved) or FILE@=ADDR (moved to ADDR), into in; the name cut at its last '@'
// where it is one of the last two.  A name that is a file as it stands is
// that file; false where the name before the '@' is one too, told.
bool operand(char *name, input &in)
{
	in = {name, nullptr};
	char *at = strrchr(name, '@');
	if (!at || at == name)
		return true;
	const char *v = at + 1;
	bool moved = *v == '+' || *v == '-' || *v == '=';
	uint64_t n;
	if (!hexaddress(v + moved, n))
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
	in.as = v;
	in.tolow = *v == '=';
	in.at = !moved || in.tolow ? n : 0;
	in.moveby = !moved || in.tolow ? 0 : *v == '-' ? -int64_t(n) : int64_t(n);
	return true;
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
	// One that cannot be opened is told in its turn, among the faults of
	// the others, every one of which is still looked for.
	for (; n < size_t(c.n); n++) {
		const char *name = c.names[n];
		FILE *f = strcmp(name, "-") == 0 ? openstdin() : openinput(name);
		in[n].openerr = f ? 0 : errno;
		in[n].name = f == stdin ? msg::stdinname : name;
		in[n].f = f;
	}
	bool landedall = true;
	for (size_t k = 0; k < n; k++)
		landedall &= landed("varnock1", in[k]);
	if (!landedall) {
		for (size_t k = 0; k < n; k++)
			if (in[k].f && in[k].f != stdin)
				fclose(in[k].f);
		return xfail;
	}
	if (o.info) {
		int status = info("varnock1", in, n, o);
		for (size_t k = 0; k < n; k++)
			if (in[k].f && in[k].f != stdin)
				fclose(in[k].f);
		return status;
	}
	return convertinputs("varnock1", in, n, strcmp(c.output, "-") == 0 ? nullptr : c.output, o);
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
