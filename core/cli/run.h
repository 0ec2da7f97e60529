// What both programs do once the input is open.
#pragma once

#include "../types.h"

#include <cstdio>

// Converts, then puts the image under fnamo, or reports on standard error
// why not.  Returns the exit status.
int run(const char *prog, const char *fnami, FILE *infile, const char *fnamo, const opts &o = opts());
