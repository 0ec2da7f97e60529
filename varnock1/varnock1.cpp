// varnock1 NAME...: convert each Intel HEX file NAME.obj into the image
// NAME.bin.
#include "cli/args.h"
#include "cli/msg.h"
#include "cli/run.h"
#include "sys/sys.h"

#include <cerrno>
#include <cstring>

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
	FILE *infile = openin(fnami);
	int err = errno;
	// fw.obj where no fw.obj.obj is: the name is the input, fw.bin the
	// image, as a shell's completion hands the name over.
	size_t len = strlen(name);
	if (!infile && err == ENOENT && len > 4 && strcmp(name + len - 4, ".obj") == 0) {
		if (FILE *f = openin(name)) {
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
		if (err == ENOENT && isfile(name))
			fprintf(stderr, msg::exists, name, fnami);
		return xfail;
	}
	return run("varnock1", fnami, infile, fnamo, o);
}

} // namespace

int main(int argc, char *argv[])
{
	opts o;
	int i;
	if (int x = options("varnock1", msg::help1, true, argc, argv, o, i); x != go)
		return x;
	if (i >= argc) {
		fputs(msg::usage1, stderr);
		return xfail;
	}
	// Every name is tried, whatever became of the ones before.
	int status = xok;
	for (; i < argc; i++)
		if (one(argv[i], o) != xok)
			status = xfail;
	return status;
}
