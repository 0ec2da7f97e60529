// libFuzzer target: the command line of both programs, each argument one
// piece of the input between NUL bytes; the first byte's low bit chooses
// varnock1's options (names, -o) or varnock's.  What it reads must hold
// together: the operands are arguments given, in their order, and every
// value is one the options allow.
#include "cli/args.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

void check(bool ok)
{
	if (!ok)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	bool names = data[0] & 1;
	std::vector<std::string> args{names ? "varnock1" : "varnock"};
	std::string piece;
	for (size_t i = 1; i < size; i++) {
		if (data[i] == '\0') {
			args.push_back(piece);
			piece.clear();
		} else {
			piece += char(data[i]);
		}
	}
	if (size > 1)
		args.push_back(piece);
	// options() gathers the operands at the front of argv, in place.
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	std::vector<char *> given = argv;
	argv.push_back(nullptr);
	opts o;
	cmd c;
	int argc = int(args.size());
	int status = options(argv[0], "help\n", names, argc, argv.data(), o, c);
	if (status != optionsread)
		return 0;
	check(c.n >= 0 && c.n < argc && c.names == argv.data() + 1);
	for (int i = 0, from = 1; i < c.n; i++) {
		// Each operand an argument of its own, later than the one before.
		while (from < argc && given[size_t(from)] != c.names[i])
			from++;
		check(from < argc);
		from++;
	}
	check(names || !c.output);
	check(!o.win.hasbase || o.win.base <= 0xFFFFFFFF);
	check(!o.win.hasbase || !o.win.size || o.win.base + o.win.size <= uint64_t(1) << 32);
	check(o.out.split == 0 || o.out.split == 2 || o.out.split == 4);
	check(o.out.swap == 0 || o.out.swap == 2 || o.out.swap == 4);
	check(o.win.jobs <= 64);
	check(o.out.align <= uint64_t(1) << 30 && (o.out.align & (o.out.align - 1)) == 0);
	check(!o.out.align || o.win.size % o.out.align == 0);
	check(o.win.nexclude <= 64);
	for (size_t i = 0; i < o.win.nexclude; i++)
		check(o.win.exclude[i].from <= o.win.exclude[i].to);
	return 0;
}
