// The calls that differ between systems: unix/ for POSIX systems and win/
// for Windows, one of which is built, each with a private header of its
// own; save.cpp, the order in which files are put under their names, is
// the same on both, over the steps in savesteps.h.  It includes nothing of
// ours: every room above may call it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varnock {

// The room for a file name and its terminator, where the system sets no
// limit of its own.  Windows takes 32767 characters with \\?\, past the
// PATH_MAX that its C library sets.
#ifdef _WIN32
constexpr size_t namemax = 32768;
#elif defined(PATH_MAX)
constexpr size_t namemax = PATH_MAX;
#else
constexpr size_t namemax = 4096;
#endif

// n bytes of zeroed memory straight from the system, which zeroes a page
// as it is first touched: an untouched part costs nothing.  Null where
// there is none.
void *alloczeroed(size_t n);
// Memory from alloczeroed() given back.
void freezeroed(void *p, size_t n);
// n pieces of size bytes each, zeroed as alloczeroed() gives them, asked
// of the system at once where it can give back one piece alone: each is
// then given back by freezeroed(piece, size) or by freepieces().  False
// where memory runs out, with nothing kept.
bool allocpieces(void **pieces, size_t n, size_t size);
// The n pieces of allocpieces() at pieces given back, in as few calls as
// their places allow.
void freepieces(void *const *pieces, size_t n, size_t size);

// Typed names and messages in UTF-8, where the console has a code page of
// its own.
void utf8console();
// The named file, opened for reading bytes, or null (errno).
FILE *openinput(const char *name);
// At most n bytes from the start of the named file, as one read gives
// them, without a stream; -1 where it cannot be opened or read (errno).
long readstart(const char *name, void *buf, size_t n);
// Whether a file can have this name: false on Windows for one that holds
// < > | " * ? or a : past a drive's prefix, which Windows answers as a
// file that is not there or as an invalid argument.
bool holdable(const char *name);
// At most n bytes from f's descriptor, as one read gives them: a pipe or a
// terminal hands over what it has.  0 at the end, -1 on an error (errno).
long readsome(FILE *f, void *buf, size_t n);
// Whether f is a regular file, which can be read on past the end record
// without waiting for anyone.
bool isregularfile(FILE *f);
// Whether f is a regular file whose descriptor stands at its start, as one
// opened by name does, and its size: a file that can be read in parts.
bool wholefile(FILE *f, uint64_t &size);
// At most n bytes of f from offset at, as one read gives them, from any
// thread at once: 0 at the end, -1 on an error (errno).  The descriptor's
// place is left as it was, but on Windows, where it moves: fseek() puts
// it back before f is read on in order.
long readat(FILE *f, void *buf, size_t n, uint64_t at);
// The processors this process may run on, at least 1.
unsigned processors();
// f(ctx, k) for every k below n (at most 64), 0 on this thread and each
// other on a thread of its own, all done on return; one whose thread
// cannot start runs on this thread.
void onthreads(unsigned n, void (*f)(void *ctx, unsigned k), void *ctx);
// Whether name is a regular file, found without opening it: a FIFO would
// wait for a writer.
bool nameisregularfile(const char *name);
// Whether name is the file open as f, under any of its names.
bool samefile(FILE *f, const char *name);
// Whether name is standard output under any of its names, and an image
// put there would follow what was written there before: a pipe, a
// terminal, a device.  A regular file is not: its old content is replaced
// or written over from the start.
bool isstdout(const char *name);
// Why savefiles() writes nothing, besides an errno: the name is, or has
// become, an input; it is another name of an earlier lane's file; it is a
// device, a pipe or a terminal, which takes no lanes.
constexpr int nameisinput = -1, lanesareonefile = -2, lanesofdevice = -3;
// The bytes of a file to write, size in all, handed over a piece at a
// time: bytesat(ctx, at, want, n) points to the bytes from offset at on, and
// sets n to how many (1 up to want).  Valid until the next call.  Null:
// n bytes of 00, which a new file may keep as a hole, never written.
struct bytesource {
	uint64_t size;
	const unsigned char *(*bytesat)(const void *ctx, uint64_t at, uint64_t want, uint64_t &n);
	const void *ctx;
};

// The most inputs one image is made of.
constexpr size_t maxinputs = 255;

// The most files written as one, the lanes of an EPROM set.
constexpr size_t maxlanes = 4;
// Puts each of the n sources under its name of names, so that a name holds
// its old file or the whole new one, and the n as one: every name is
// checked first, every temporary file is whole and every file written in
// place (a device, a file of several links) is open before any is written
// over, and the signals that end us wait from then until every name is
// written, so that a failure before leaves every old file as it was.  in
// holds the nin inputs, which are never overwritten.  0, one of the
// reasons above or the errno, and in bad the index of the name concerned.
int savefiles(const char *const *names, const bytesource *bytes, size_t n, FILE *const *in, size_t nin, size_t &bad);
// Writes b to standard output, in order and without seeking, so that a
// pipe takes it.  0, nameisinput where standard output is a file that is
// one of the nin inputs in (>> in.hex), never written then, or the errno.
int writestdout(const bytesource &b, FILE *const *in, size_t nin);
// Whether name leads to a device, a pipe, a socket or a terminal, beside
// which no files of lanes are made.
bool isdevicename(const char *name);
// Whether f is a terminal (a console, on Windows, where NUL is a
// character device too).
bool isterminal(FILE *f);
// Whether name ends in suffix, as the system compares names: in any case
// on Windows.
bool hassuffix(const char *name, const char *suffix);
// Standard input, for reading bytes.
FILE *openstdin();

} // namespace varnock
