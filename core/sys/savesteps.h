// The steps that savefiles() (save.cpp, the same on both systems) is made
// of, each written once per system in unix/ and win/, and the loop that
// writes the pieces of a file.  Private to core/sys/.
#pragma once

#include <cerrno>
#include <cstdint>

#include "sys.h"

namespace varnock::saving {

// What a file is, whatever its names: the volume and the index on it.
struct fileid {
	uint64_t volume = 0, index = 0;
	bool operator==(const fileid &) const = default;
};

// The inputs, which are never written: what each of them is.
struct inputids {
	fileid id[maxinputs];
	size_t n = 0;
	bool has(const fileid &f) const
	{
		for (size_t i = 0; i < n; i++)
			if (id[i] == f)
				return true;
		return false;
	}
};

// How a name is written.
enum class way {
	replace,   // through a temporary file beside it, put in its place
	overwrite, // in place, through the name as it stands: a regular file
		   // of several links, through a link, or in a folder that
		   // takes no new file; the old content stays where it fails
	device,    // in place, one byte after the other: a device, a pipe
};

struct osname; // what each system keeps of a name, in its private header

// One name to write and what is known of it.
struct outname {
	const bytesource *bytes = nullptr;
	const char *name = nullptr;
	way how = way::replace;
	bool old = false;     // a file stands under the name
	bool knownid = false; // id is the file's that the name leads to
	fileid id;
	bool open = false;   // the file written in place is open
	bool made = false;   // ... and it was made by us, nothing stood there
	bool staged = false; // the temporary file is there
	bool late = false;   // the temporary file was refused its rename: in place after all
	bool put = false;    // replaced, and its old file kept aside until every name is
	osname *os = nullptr;
};

// The steps, per system.  Each answers 0 or an errno, nameisinput where
// the name is or has become an input.
//   examine: what the name is and how it is written (how, old, id), or
//   why it is never written: a folder, a file we may not write, an input.
int examine(outname &o, const inputids &in);
//   maketemp: the temporary file made, open for writing; notemp where the
//   folder takes no new file (the name is then written in place).
constexpr int notemp = -100;
int maketemp(outname &o);
//   filltemp: every byte written, the old file's owner and mode given, on
//   the disk, and closed.
int filltemp(outname &o);
//   openinplace: the file written in place opened (made where nothing
//   stood: made), its id known, and checked to be no input.
int openinplace(outname &o, const inputids &in);
//   writeinplace: the bytes written over it, on the disk, and closed.
int writeinplace(outname &o);
//   stillnotinput: the name of a temporary file's target has not been
//   made another name of an input meanwhile.
int stillnotinput(const outname &o, const inputids &in);
//   stillfree: just before the first rename, the name is still free to be
//   replaced: no program has opened it meanwhile with no leave to remove
//   it, which would refuse its replacement after earlier names had theirs.
int stillfree(const outname &o);
//   puttemp: the temporary file put under the name; refused where the
//   folder lets us write the old file but not replace it.  Where the
//   system can, the old file is kept aside (put) until every name is put.
constexpr int refused = -101;
int puttemp(outname &o);
//   putback: a name put, given its old file again, or none where none
//   stood, as a later name's replacement failed; dropold: the old file
//   kept aside let go, every name put.
int putback(outname &o);
void dropold(outname &o);
//   removetemp, unmake, closeup: the temporary file removed, the file
//   made for writing in place removed, what is held of the name let go.
void removetemp(outname &o);
void unmake(outname &o);
void closeup(outname &o);
// The system's record of lane k's name.
osname *osrecord(size_t k);
// What each input is; false where that cannot be known (a pipe).
bool identify(FILE *f, fileid &id);

// The signals that end us.  catchstops: from here a signal removes every
// temporary file and ends us; holdstops: from here one waits;
// releasestops: the one that waited, if any, ends us now, and those caught
// are as they were.  A signal the caller ignores stays ignored.
void catchstops(outname *names, size_t n);
void holdstops();
void releasestops();

// Bytes [from, to) of b, through write(p, n, at), which returns the count
// written (> 0) or an errno negated.  The zeros b tells of are written
// too, but where holes: a new file's, left for the system to make of
// them a hole, and in *end the end of the last piece written.
template <class W>
int writepieces(W write, const bytesource &b, uint64_t from, uint64_t to, bool holes = false, uint64_t *end = nullptr)
{
	static unsigned char zeros[1 << 16];
	if (to > b.size)
		to = b.size;
	while (from < to) {
		uint64_t n;
		const unsigned char *p = b.bytesat(b.ctx, from, to - from, n);
		if (!p && holes) {
			from += n;
			continue;
		}
		if (!p) {
			p = zeros;
			n = n < sizeof zeros ? n : sizeof zeros;
		}
		long k = write(p, n, from);
		if (end && k > 0)
			*end = from + uint64_t(k);
		if (k < 0)
			return int(-k);
		if (k == 0)
			return EIO;
		from += uint64_t(k);
	}
	return 0;
}

} // namespace varnock::saving
