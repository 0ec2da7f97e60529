// The calls that differ between systems: posix.cpp and win.cpp, one of
// which is built; out.h holds what they share.  It includes nothing of
// ours: every room above may call it.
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
// Puts the image under name: the len bytes at b, then fill up to size bytes
// in all (size >= len; size may exceed the buffer: the rest is written from
// a small block of fill), so that the name holds its old file or the whole
// new one.  in is the input, which is never overwritten.  0, sameinput, or
// the errno of what failed.
int save(const char *name, const unsigned char *b, size_t len, uint64_t size, unsigned char fill, FILE *in);
