// varnock: ask for an Intel HEX file and an image name, and convert.
#include "cli/args.h"
#include "cli/msg.h"
#include "cli/run.h"
#include "sys/sys.h"

#include <cctype>
#include <cerrno>
#include <cstring>

using namespace varnock;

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
	// CR LF, as a script written on Windows sends it, is one end: the LF
	// left behind would be the HEX file's first line.
	if (c == '\r' && (c = getchar()) != '\n' && c != EOF)
		ungetc(c, stdin);
	return got;
}

bool ask(const char *prompt, char *buf, size_t size)
{
	puts(prompt);
	fflush(stdout);
	switch (word(buf, size)) {
	case noinput:
		fputs(msg::noname, stderr);
		return false;
	case toolong:
		fprintf(stderr, msg::toolong, "varnock");
		return false;
	case nul:
		fputs(msg::nul, stderr);
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char *argv[])
{
	char fnami[namemax], fnamo[namemax];

	// Options only; any other argument is ignored, as it always was.
	opts o;
	cmd c;
	if (int x = options("varnock", msg::help, false, argc, argv, o, c); x != optionsread)
		return x;

	// Byte by byte, so that nothing past the second name is taken from
	// standard input: it may be the HEX file itself, as /dev/stdin.  The
	// white space that ends the name goes with it.
	setvbuf(stdin, nullptr, _IONBF, 0);
	utf8console();
	if (!ask(msg::askin, fnami, sizeof fnami) || !ask(msg::askout, fnamo, sizeof fnamo))
		return xfail;
	// The prompts are already there, and the image would follow them.
	if (isstdout(fnamo)) {
		fprintf(stderr, msg::prompted, fnamo);
		return xfail;
	}
	FILE *infile = openinput(fnami);
	if (!infile) {
		int err = errno;
		fputs(msg::fopenfail, stdout);
		fflush(stdout);
		fprintf(stderr, msg::sys, "varnock", fnami, reason(fnami, err));
		return xfail;
	}
	input in{fnami, infile};
	return convertinputs("varnock", &in, 1, fnamo, o);
}
