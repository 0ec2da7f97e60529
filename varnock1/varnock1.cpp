// varnock1 NAME: convert the Intel HEX file NAME.obj into the image NAME.bin.
#include "convert.h"
#include "sys.h"

int main(int argc, char *argv[])
{
	char fnami[namemax], fnamo[namemax];

	if (argc < 2) {
		fputs("usage: varnock1 name\n", stdout);
		return xfail;
	}
	int n = snprintf(fnami, sizeof fnami, "%s.obj", argv[1]);
	snprintf(fnamo, sizeof fnamo, "%s.bin", argv[1]);
	if (n < 0 || n >= int(sizeof fnami)) {
		fputs("varnock1: file name too long\n", stdout);
		return xfail;
	}
	FILE *infile = fopen(fnami, "rb");
	if (!infile) {
		fputs("Sorry, I just can't find that file here.\nBye bye!\n", stdout);
		return xfail;
	}
	return run("varnock1", fnami, infile, fnamo);
}
