// varnock: ask for an Intel HEX file and an image name, and convert.
#include "run.h"
#include "sys.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

enum { got, noinput, toolong, nul };

// One word of standard input, as scanf's %s takes it, into buf[size].
int word(char *buf, size_t size)
{
	int c;
	size_t n = 0;
	while ((c = getchar()) != EOF && isspace(c))
		;
	if (c == EOF)
		return noinput;
	do {
		if (c == '\0')
			return nul; // the name would end there, and name another file
		if (n == size - 1)
			return toolong;
		buf[n++] = char(c);
	} while ((c = getchar()) != EOF && !isspace(c));
	buf[n] = '\0';
	return got;
}

bool ask(const char *prompt, char *buf, size_t size)
{
	puts(prompt);
	fflush(stdout);
	switch (word(buf, size)) {
	case noinput:
		fputs("varnock: end of input before a file name was given\n", stdout);
		return false;
	case toolong:
		fputs("varnock: file name too long\n", stdout);
		return false;
	case nul:
		fputs("varnock: a file name cannot hold a NUL byte\n", stdout);
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char *argv[])
{
	char fnami[namemax], fnamo[namemax];

	// It takes no arguments; any but these two are ignored, as they were.
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--help") == 0) {
			fputs("usage: varnock\n"
			      "Asks for the name of an Intel HEX file and of the binary image to\n"
			      "write, and converts.\n"
			      "  --help     show this help and exit\n"
			      "  --version  show the version and exit\n",
			      stdout);
			return xok;
		}
		if (strcmp(argv[i], "--version") == 0) {
			puts("varnock " VARNOCK_VERSION);
			return xok;
		}
	}

	// Byte by byte, so that nothing past the second name is taken from
	// standard input: it may be the HEX file itself, as /dev/stdin.  The
	// white space that ends the name goes with it.
	setvbuf(stdin, nullptr, _IONBF, 0);
	utf8console();
	if (!ask("what filename to convert?", fnami, sizeof fnami) ||
	    !ask("Convert to what filename?", fnamo, sizeof fnamo))
		return xfail;
	FILE *infile = openin(fnami);
	if (!infile) {
		int err = errno;
		fputs("fopen input file failed.\n", stdout);
		printf("varnock: %s: %s\n", fnami, strerror(err));
		return xfail;
	}
	return run("varnock", fnami, infile, fnamo);
}
