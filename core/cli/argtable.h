// What the files of the command line share: the kinds of option, the one
// error told, and the families that take their values (the window and
// the stamps in argwindow.cpp, the output's format in argformat.cpp; the
// frame and the common options in args.cpp).  Private to cli/.
#pragma once

#include "args.h"
#include "msg.h"

#include <cstdint>

namespace varnock::arg {

enum class optionkind {
	// args.cpp
	help,
	version,
	ignorechecksums,
	output,
	map,
	info,
	jobs,
	// argwindow.cpp
	crop,
	fill,
	size,
	base,
	split,
	swap,
	align,
	exclude,
	crc,
	length,
	addrunit,
	// argformat.cpp
	format,
	reclen,
	addrs,
	start,
	crlf,
	srectype,
	word,
	family,
};

// The one error told, the first found.
struct refusal {
	msg::optionfault fmt = msg::none;
	const char *what = nullptr, *value = nullptr, *forms = "";
	char name[24] = "";
	bool kinds = false; // the kinds of --crc listed after
};

// A digit's value in either case; -1 for anything else.
int digitval(char c);
// Hex digits, with or without 0x, up to FFFFFFFF, as --base takes them.
bool hexval(const char *s, uint64_t &v);

// The option of kind k of each family, its value (null for a flag) taken
// into o: false where the value is none of its forms, which the caller
// tells, or with t.fmt set where another message tells why (name: the
// option as typed).
bool takewindow(optionkind k, const char *name, const char *value, opts &o, refusal &t);
bool takeformat(optionkind k, const char *value, opts &o);
// N of --word and --address-unit: 1, 2, 4 or 8; 0 for anything else.
unsigned wordval(const char *s);
// The stamps and ranges of a command line read before forgotten, as a
// fuzzer reads many.
void forgetstamps();

// What the window's options ask for together, once every option is read:
// false with the fault told (and the hint of --help).
bool windowsound(const char *prog, const opts &o);

} // namespace varnock::arg
