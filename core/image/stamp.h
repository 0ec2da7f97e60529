// Stamps: values written into the image once it is whole and filled, as
// a boot loader looks for them: a check of a range of its bytes (crc.h),
// or its length.
#pragma once

#include "../crc/crc.h"
#include "image.h"

#include <cstddef>
#include <cstdint>

namespace varnock {

// A stamp as the command line gives it:
//   KIND@ADDR[:be][:over][=START-END][:be][:over]   a check
//   ADDR[:be][:over]                                  the length
// KIND as parsekind() takes it.  ADDR is the slot's first address, hex
// with or without 0x as --base takes it, or END-N for N bytes before the
// image's end, N decimal or hex after 0x as --size takes it, or END for
// the slot right after the image's last byte.  START-END is
// the range, two hex addresses, both included; without it the check is of
// every byte of the image but its slot's own, in the order of the
// addresses.  The suffixes, in either place and either order:
//   :be    the value high byte first (:le, low byte first, is the default)
//   :over  the slot may lie over data the input gave: a placeholder that
//          the linker reserved for the value
struct stamp {
	bool length; // the image's length in 4 bytes, in place of a check of its bytes (kind unused)
	checkkind kind;
	bool fromend; // at is N of END-N, not an address
	// END: the slot right after the image's last byte, the image growing
	// by it; at is set to its address once the image is whole.
	bool atend;
	uint64_t at;
	bool be;           // the value high byte first
	bool over;         // the slot may lie over data the input gave
	bool ranged;       // over [from, to], as =FROM-TO gave it; else the whole image but the slot
	uint64_t from, to; // addresses, to included
	// Not ranged: the image's bytes within [keptfrom, keptto] only, less
	// the slot, as the stretches left out at its ends (--exclude) leave it.
	bool within;
	uint64_t keptfrom, keptto;
};

// Why a text is no stamp.
enum class stampsyntax {
	none,
	noat,   // a check with no @
	kind,   // KIND is no check (the kindfault tells why)
	addr,   // ADDR is no hex address up to FFFFFFFF, nor END-N
	range,  // START-END is no two hex addresses, the first not above the second
	suffix, // a suffix not :be, :le nor :over, or one given twice, or :be with :le
};
stampsyntax parsestamp(const char *s, stamp &st, kindfault &why);
stampsyntax parselength(const char *s, stamp &st);

// The image to stamp: its bytes [0, len) at the addresses base on, its gaps
// filled with fill.  len is the length that is written: the image's, or
// that of --size.
struct stamping {
	image *img;
	unsigned char fill;
	uint64_t base, len;
};

// Why the stamps were not written, of stamp i; the figures, addresses
// unless told, are in a0, a1, b0, b1 as each says.
enum class stampfault {
	none,
	before,    // END-N: N (a0) is more than the image's length (b0)
	slotout,   // the slot a0 to a1 is not all in the image, b0 to b1
	rangeout,  // the range a0 to a1 is not all in the image, b0 to b1
	rangeslot, // the range a0 to a1 holds bytes of the stamp's slot, b0 to b1
	overlap,   // the slot a0 to a1 shares bytes with the slot of stamp other, b0 to b1
	words,     // a word check over a0 bytes, which is no multiple of 4
	wordslot,  // a word check's slot a0 to a1 off a word's edge inside its range b0 to b1
	stale,     // the slot a0 to a1 lies in the range b0 to b1 of stamp other, computed before it
	data,      // the slot holds a byte the input gave, at a0, and is not :over
	wide,      // the length (a0) does not fit in 4 bytes
	nomem,     // no memory for the page of the slot, at a0
};
struct stampwhy {
	stampfault f;
	size_t i, other;
	uint64_t a0, a1, b0, b1;
};

// What a stamp wrote, for the map: the slot and the range by their first
// and last addresses (the range without ranged: the image's, less the
// slot), and the value.
struct stamped {
	uint64_t s0, s1;
	bool ranged;
	uint64_t r0, r1;
	uint32_t value;
};

// The n stamps written into the image, once it is filled: each checked
// first, and nothing written unless every one is good; then in the order
// given, each over the image as those before left it.  done, of n, says
// what each wrote.  A page that a slot is first to touch is made, holding
// the fill around it; the slot's bytes take no mark, so that the map's
// blocks stay those of the inputs.
stampfault applystamps(const stamping &t, const stamp *st, size_t n, stamped *done, stampwhy &why);

// A stamp as the map shows it, in buf of n bytes, as snprintf tells:
//   crc32 FFFC-FFFF le over 0000-FFFB = 1C291CA3
// the range "0000-FFFF less the slot" where none was given.
int describe(const stamp &st, const stamped &d, char *buf, size_t n);

} // namespace varnock
