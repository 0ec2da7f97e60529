// varnock1 NAME...: convert each Intel HEX file NAME.obj into the image
// NAME.bin; varnock1 -o IMAGE FILE...: the files into one image.
#include "cli/args.h"
#include "cli/msg.h"
#include "cli/run.h"
#include "sys/sys.h"

#include <cerrno>
#include <cstring>

using namespace varnock;

namespace {

int one(const char *name, const opts &o)
{
	char fnami[namemax], fnamo[namemax];
	int n = snprintf(fnami, sizeof fnami, "%s.obj", name);
	snprintf(fnamo, sizeof fnamo, "%s.bin", name);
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
			snprintf(fnamo, sizeof fnamo, "%.*s.bin", int(len - 4), name);
		} else if (errno != ENOENT) {
			err = errno;
			snprintf(fnami, sizeof fnami, "%s", name);
		}
	}
	if (!infile) {
		fputs(msg::sorry, stdout);
		fflush(stdout);
		fprintf(stderr, msg::sys, "varnock1", fnami, strerror(err));
		if (err == ENOENT && nameisregularfile(name))
			fprintf(stderr, msg::exists, name, fnami, name);
		return xfail;
	}
	input in{fnami, infile};
	return run("varnock1", &in, 1, fnamo, o);
}

// Every file opened before any is read, standard input at most once, and
// the image refused to a terminal before anything happens.
int merge(const cmd &c, const opts &o)
{
	static input in[maxinputs];
	size_t n = 0;
	bool dash = false;
	for (int i = 0; i < c.n; i++) {
		if (strcmp(c.names[i], "-") != 0)
			continue;
		if (dash) {
			fputs(msg::twice, stderr);
			return xfail;
		}
		dash = true;
	}
	if (c.n > int(maxinputs)) {
		fprintf(stderr, msg::toomany, int(maxinputs));
		return xfail;
	}
	if (strcmp(c.output, "-") == 0 && o.split) {
		fputs(msg::splitout, stderr);
		return xfail;
	}
	// /dev/stdout is standard output too.
	if ((strcmp(c.output, "-") == 0 || isstdout(c.output)) && isterminal(stdout)) {
		fputs(msg::terminal, stderr);
		return xfail;
	}
	for (; n < size_t(c.n); n++) {
		const char *name = c.names[n];
		FILE *f = strcmp(name, "-") == 0 ? openstdin() : openinput(name);
		if (!f) {
			fprintf(stderr, msg::sys, "varnock1", name, strerror(errno));
			for (size_t k = 0; k < n; k++)
				if (in[k].f != stdin)
					fclose(in[k].f);
			return xfail;
		}
		in[n] = {f == stdin ? msg::stdinname : name, f};
	}
	return run("varnock1", in, n, c.output, o);
}

} // namespace

int main(int argc, char *argv[])
{
	opts o;
	cmd c;
	if (int x = options("varnock1", msg::help1, true, argc, argv, o, c); x != go)
		return x;
	if (c.n == 0) {
		fputs(msg::usage1, stderr);
		return xfail;
	}
	if (c.output)
		return merge(c, o);
	// Every name is tried, whatever became of the ones before.
	int status = xok;
	for (int i = 0; i < c.n; i++)
		if (one(c.names[i], o) != xok)
			status = xfail;
	return status;
}
