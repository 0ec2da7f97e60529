// varnock: ask for an Intel HEX file and an image name, and convert.
#include "convert.h"

#include <cctype>
#include <climits>

namespace {

// One word of standard input, as scanf's %s takes it, into buf[size].
// 1: read; 0: input ended first; -1: the word does not fit.
int word(char *buf, int size)
{
	int c, n = 0;
	while ((c = getchar()) != EOF && isspace(c))
		;
	if (c == EOF)
		return 0;
	do {
		if (n == size - 1)
			return -1;
		buf[n++] = char(c);
	} while ((c = getchar()) != EOF && !isspace(c));
	if (c != EOF)
		ungetc(c, stdin);
	buf[n] = '\0';
	return 1;
}

int ask(const char *prompt, char *buf, int size)
{
	puts(prompt);
	fflush(stdout);
	int r = word(buf, size);
	if (r == 0)
		fputs("varnock: end of input before a file name was given\n", stdout);
	else if (r < 0)
		fputs("varnock: file name too long\n", stdout);
	return r;
}

} // namespace

int main()
{
	char fnami[PATH_MAX], fnamo[PATH_MAX];

	if (ask("what filename to convert?", fnami, sizeof fnami) != 1 ||
	    ask("Convert to what filename?", fnamo, sizeof fnamo) != 1)
		return xfail;
	FILE *infile = fopen(fnami, "rb");
	if (!infile) {
		fputs("fopen input file failed.\n", stdout);
		return xfail;
	}
	return run("varnock", fnami, infile, fnamo, lenbound);
}
