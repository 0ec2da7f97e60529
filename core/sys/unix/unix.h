// What the POSIX files of core/sys/ share: identity, the writing of a
// file, the hold of signals, and the temporary name.  Private to them.
#pragma once

#include "../out.h"
#include "../sys.h"

#include <signal.h>
#include <sys/stat.h>

namespace unixsys {

inline bool same(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The inputs, which are never written: what each of them is.
struct inputs {
	struct stat st[maxin];
	size_t n;
};

inline bool isin(const inputs *in, const struct stat &st)
{
	for (size_t i = 0; in && i < in->n; i++)
		if (same(in->st[i], st))
			return true;
	return false;
}

// Bytes [from, to) of ct: at their own offsets in a regular file (at),
// one after the other to a device or a pipe.
int put(int fd, const content &ct, uint64_t from, uint64_t to, bool at);

// SIGXFSZ held off, and with stop the signals that end us too.
void hold(sigset_t *was, bool stop = true);
void release(const sigset_t *was);
// The signals that end us, while temporary files are filled: the handler
// removes every one named in tmps and ends us.
constexpr size_t nstops = 4;
void catchstops(struct sigaction *was);
void uncatch(const struct sigaction *was);
struct tempfile {
	int dir = -1;
	char name[namemax + 16];
};
extern tempfile tmps[maxout];

// Through the name as it stands in folder dir; reg: a regular file is
// expected, and the signals are held.
int inplace(int dir, const char *name, const content &ct, const inputs *in, bool reg);
// A new file of ours in the folder dir, its name in tmp; -1 (errno) where
// none can be made.
int maketemp(int dir, const char *base, char *tmp, size_t n);
extern const int dirflags;

} // namespace unixsys
