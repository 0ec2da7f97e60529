// The options both programs take in front of their names.
#pragma once

#include "../types.h"

// Go on: the options are read.
constexpr int go = -1;

// Reads the options of argv into o, and sets first to the first argument
// after them.  With names, the options end at the first argument that is
// no option, as varnock1's names follow them; without, varnock, which has
// no names, looks at every argument and passes over the others.  Returns
// go, or the exit status once --help or --version is printed (help, then
// the options, on standard output) or a bad option is told on standard
// error.
int options(const char *prog, const char *help, bool names, int argc, char *argv[], opts &o, int &first);
