// What the POSIX files of core/sys/ share: identity, the writing of a
// file, and what is kept of each name that is saved.  Private to them.
#pragma once

#include "../savesteps.h"
#include "../sys.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace varnock::saving {

inline fileid idof(const struct stat &st)
{
	return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// What the descriptor fd is.  Through the call that looks at names too,
// where it takes a descriptor alone: one call fewer for the loader to
// bind at every start.
inline int statfd(int fd, struct stat &st)
{
#ifdef AT_EMPTY_PATH
	return fstatat(fd, "", &st, AT_EMPTY_PATH);
#else
	return fstat(fd, &st);
#endif
}

// Kept in a table of zeroes, and made ready by fresh() for each name: the
// whole table made at start would fill 33 KB at every start of the
// program, and each record made anew copied 8 KB.
struct osname {
	char path[namemax];      // the file the name leads to
	struct stat st;          // what stands there, where outname::old
	bool throughlink;        // a link to no file yet: made through it
	int dir;                 // the folder, opened once
	const char *base;        // the name in it
	int fd;                  // the temporary file, or the file written in place
	char temp[namemax + 16]; // the temporary file's name in dir, "" where none

	// Ready for a new name; path is written before it is read.
	void fresh()
	{
		st = {};
		throughlink = false;
		dir = fd = -1;
		base = "";
		temp[0] = '\0';
	}
};

// Bytes [from, to) of b: at their own offsets in a regular file (at),
// one after the other to a device or a pipe.
// A new file (holes) keeps the zeros b tells of as holes, its length
// set at the end.
int writeout(int fd, const bytesource &b, uint64_t from, uint64_t to, bool at, bool holes = false);
// A new file of ours in the folder dir, made with mode (less the
// umask), its name in temp; -1 (errno) where none can be made.
int opentemp(int dir, const char *base, char *temp, size_t n, mode_t mode);
// How a folder is opened to name files in it later.
#ifdef O_PATH
constexpr int dirflags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int dirflags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int dirflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

} // namespace varnock::saving
