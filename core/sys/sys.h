// The calls that differ between systems: unix/ for POSIX systems and win/
// for Windows, one of which is built, each with a private header of its
// own; out.h holds what both share.  It includes nothing of ours: every
// room above may call it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The room for a file name and its terminator, where the system sets no
// limit of its own.
#ifdef PATH_MAX
constexpr size_t namemax = PATH_MAX;
#else
constexpr size_t namemax = 4096;
#endif

// n bytes of zeroed memory straight from the system, which zeroes a page
// as it is first touched: an untouched part costs nothing.  Null where
// there is none.
void *zeroed(size_t n);
// Memory from zeroed() given back.
void unzeroed(void *p, size_t n);

// Typed names and messages in UTF-8, where the console has a code page of
// its own.
void utf8console();
// The named file, opened for reading bytes, or null (errno).
FILE *openin(const char *name);
// At most n bytes from f's descriptor, as one read gives them: a pipe or a
// terminal hands over what it has.  0 at the end, -1 on an error (errno).
long rdsome(FILE *f, void *buf, size_t n);
// Whether f is a regular file, which can be read on past the end record
// without waiting for anyone.
bool isregular(FILE *f);
// Whether name is a regular file, found without opening it: a FIFO would
// wait for a writer.
bool isfile(const char *name);
// Whether name is the file open as f, under any of its names.
bool samefile(FILE *f, const char *name);
// Whether name is standard output under any of its names, and an image
// put there would follow what was written there before: a pipe, a
// terminal, a device.  A regular file is not: its old content is replaced
// or written over from the start.
bool isstdout(const char *name);
// The name is, or has become, the input file: never written.
constexpr int sameinput = -1;
// The bytes of a file to write, size in all, handed over a piece at a
// time: piece(ctx, at, want, n) points to the bytes from offset at on, and
// sets n to how many (1 up to want).  Valid until the next call.
struct content {
	uint64_t size;
	const unsigned char *(*piece)(const void *ctx, uint64_t at, uint64_t want, uint64_t &n);
	const void *ctx;
};

// The most inputs one image is made of.
constexpr size_t maxin = 255;

// The most files written as one, the lanes of an EPROM set.
constexpr size_t maxout = 4;
// Puts each of the n contents cs under its name of names, so that a name
// holds its old file or the whole new one, and the n as one: every name is
// checked first, every temporary file is whole and every name that must be
// written in place (a device, a file of several links) is written before
// any rename, so that a failure leaves every old file as it was.  in holds
// the nin inputs, which are never overwritten.  0, sameinput or the errno,
// and in bad the index of the name it concerns.
int saveall(const char *const *names, const content *cs, size_t n, FILE *const *in, size_t nin, size_t &bad);
// Writes c to standard output, in order and without seeking, so that a
// pipe takes it.  0 or the errno of what failed.
int emit(const content &c);
// Whether f is a terminal.
bool isterminal(FILE *f);
// Standard input, for reading bytes.
FILE *openstdin();
