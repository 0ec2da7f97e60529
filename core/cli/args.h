// The command line of both programs, read as GNU tools read theirs.
#pragma once

#include "../types.h"

namespace varnock {

// Go on: the options are read, and nothing was printed.
constexpr int optionsread = -1;

// What the command line asks for besides the conversion itself.
struct cmd {
	const char *output = nullptr; // -o IMAGE: the operands are the inputs; "-" is standard output
	char **names = nullptr;       // the operands, in their order
	int n = 0;
};

// The exit status of what was written on standard output, ok whether
// every printf of it went: xfail, told, where it or the flush failed.
int said(const char *prog, bool ok);

// Reads argv into o and c.  Every argument that starts with '-' (other
// than "-" alone) is an option wherever it stands, until "--"; the rest
// are operands, gathered in their order at the front of argv.  names: the
// program takes names, and -o.  Every option is checked before any is
// acted on.  Returns optionsread, or the exit status once --help or --version is
// printed on standard output (1 if that cannot be written) or a bad
// option is told on standard error.
int options(const char *prog, const char *help, bool names, int argc, char *argv[], opts &o, cmd &c);

} // namespace varnock
