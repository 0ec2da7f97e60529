// A writer: the finished image into one output format, a piece at a time,
// as the file the output code saves (a file being replaced, standard
// output).  A format that carries addresses is handed the image's blocks
// in address order and leaves the gaps out; one that does not is handed
// the window as flat bytes, through the view.
#pragma once

#include "../image/view.h"
#include "../sys/sys.h"
#include "../types.h"

#include <cstddef>
#include <cstdint>

namespace varnock {

// What a writer makes one file of: the finished image as the view shows it
// (its length, fill, swap and lane), the options that shape the records,
// the output's name as typed (null for standard output), and the slots the
// stamps wrote, by address, in any order: bytes no input gave that a format
// carrying addresses writes all the same.
struct writejob {
	view v;
	const opts *o;
	const char *name;
	// No initializers: the output code keeps its jobs in static storage,
	// made with no guard.
	const span *slots;
	size_t nslots;
};

// A text made in steps, for the formats that are not the image's bytes
// themselves: step() writes the next bytes of the file at out, at most
// stepmax of them, and returns how many, 0 once the file is whole; the
// state starts zeroed at the file's start.  A step holds whole records,
// so that a writer never keeps a record half written across two.  With
// out null a step writes nothing and only counts, as many bytes as it
// likes up to countmax, so that the size is known without the digits made.
constexpr size_t stepmax = 16384;
constexpr size_t countmax = size_t(1) << 30;
constexpr size_t statemax = 256;

// Why a job cannot be written, with the address or figure at fault
// (what), found before any byte is: the format cannot hold the data.
enum class writefault {
	none,
	above16,   // --address-records none: an address above FFFF (what)
	above20,   // --address-records 02: an address at 100000 or above (what)
	srecaddr,  // --srec-type: an address the records of that type cannot hold (what)
	srecstart, // --srec-type: a start address its terminator cannot hold (what)
	reclen,    // --record-length: more data bytes than an S-record of the type holds (what: the most)
	wordlanes, // --split of words wider than a byte: a lane holds bytes, not words
	nofamily,  // UF2 without --family
};
struct writewhy {
	writefault f = writefault::none;
	uint64_t what = 0;
	unsigned type = 0; // of the S-records written
};

struct stepper {
	size_t (*step)(void *state, const writejob &job, unsigned char *out);
	// Whether the job can be written, before a byte is: none, or why not.
	writefault (*vet)(const writejob &job, writewhy &why);
};

// The file of one writer as savefiles() drains it: its size, counted by a
// pass over the steps before the first byte is asked for, and its bytes
// from any offset, the steps made again from the start where an earlier
// offset is asked for (an old file overwritten in place asks for its tail
// first).
struct textfile {
	writejob job;
	const stepper *steps;
	alignas(8) unsigned char state[statemax];
	unsigned char buf[1 << 16];
	uint64_t bufat; // the file's offset of buf[0]
	size_t buflen;  // bytes of the file in buf
	bool ended;     // the last step is in buf
};

// One row of the writers' table: the name -O takes, the suffixes that
// choose it, the first the one varnock1 NAME gives the output (an empty
// string ends them), and how its file is made.  The names are held in
// the row, not pointed to: a pointer is one more relocation as the
// program starts.
struct writerrow {
	outformat format;
	char name[12];
	char suffixes[8][8];
	bool addresses;       // carries addresses: the gaps stay out
	const stepper *steps; // null: the view's bytes as they are
};
const writerrow &writerof(outformat f);
// The format whose name is name, false where none is.
bool formatnamed(const char *name, outformat &f);
// The format a file of that name is written in, by its suffix, compared in
// any case; binary where none fits.
outformat formatforname(const char *name);

// The UF2 family ID of --family: a name of the registry's (rp2040), or
// hex; false where it is neither.
bool familynamed(const char *s, uint32_t &id);

// Whether the job writes the window flat, every byte of the view from its
// start: a format that carries no addresses, or one whose gaps --fill
// asks for.  Else only the bytes the inputs gave and the stamps' slots.
bool flat(const writejob &job);
// The first stretch of bytes the job writes that ends after offset x of
// the view: [from, to), from not below x; false where none is.  Under
// --swap and --split the stretches are whole words of the view (a lane's
// offsets as its own), so that a word holding any byte given is written.
bool spanfrom(const writejob &job, uint64_t x, uint64_t &from, uint64_t &to);
// One past the last offset of the view the job writes; 0 where it writes
// no byte at all.
uint64_t spanend(const writejob &job);
// The address of offset x of the view: the window's base and x, or, for
// a lane of --split, x itself.
uint64_t addressof(const writejob &job, uint64_t x);
// The first stretch of addresses in [from, to] that the job leaves out,
// as [g0, g1]; false where it writes them all.
bool gapin(const writejob &job, uint64_t from, uint64_t to, uint64_t &g0, uint64_t &g1);

// Whether the job can be written: none, or the fault with its figures.
writefault vetjob(const writejob &job, writewhy &why);

// The bytes of the file job makes, as the save takes them.  tf is the
// room a text format's steps need, kept by the caller as long as the
// source is read.
bytesource writesource(const writejob &job, textfile &tf);

} // namespace varnock
