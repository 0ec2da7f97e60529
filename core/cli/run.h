// What both programs do once the inputs are open.
#pragma once

#include "../types.h"

#include <cstdio>

namespace varnock {

// An open input and its name as the messages give it.
struct input {
	const char *name;
	FILE *f;
};

// Converts the n inputs in turn into one image, then puts it under fnamo
// (null: standard output), or reports on standard error why not.  Closes
// the inputs.  Returns the exit status.
int run(const char *prog, const input *in, size_t n, const char *fnamo, const opts &o = opts());

} // namespace varnock
