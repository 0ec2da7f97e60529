// varnock1 NAME: convert the Intel HEX file NAME.obj into the image NAME.bin.
#include "run.h"
#include "sys.h"

#include <cerrno>
#include <cstring>

int main(int argc, char *argv[])
{
	char fnami[namemax], fnamo[namemax];

	// Options only in front, so that any other argument is a name.
	int i = 1;
	if (argc > 1 && strcmp(argv[1], "--help") == 0) {
		fputs("usage: varnock1 [--] name\n"
		      "Converts the Intel HEX file name.obj into the binary image name.bin.\n"
		      "  --help     show this help and exit\n"
		      "  --version  show the version and exit\n",
		      stdout);
		return xok;
	}
	if (argc > 1 && strcmp(argv[1], "--version") == 0) {
		puts("varnock1 " VARNOCK_VERSION);
		return xok;
	}
	if (argc > 1 && strcmp(argv[1], "--") == 0)
		i = 2;
	if (argc <= i) {
		fputs("usage: varnock1 name\n", stdout);
		return xfail;
	}
	int n = snprintf(fnami, sizeof fnami, "%s.obj", argv[i]);
	snprintf(fnamo, sizeof fnamo, "%s.bin", argv[i]);
	if (n < 0 || n >= int(sizeof fnami)) {
		fputs("varnock1: file name too long\n", stdout);
		return xfail;
	}
	FILE *infile = openin(fnami);
	if (!infile) {
		int err = errno;
		fputs("Sorry, I just can't find that file here.\nBye bye!\n", stdout);
		printf("varnock1: %s: %s\n", fnami, strerror(err));
		return xfail;
	}
	return run("varnock1", fnami, infile, fnamo);
}
