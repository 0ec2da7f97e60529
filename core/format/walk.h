// An input read again from its start, record by record in either format,
// for what a conversion had no need to keep: where an earlier input gave a
// byte, and what --info tells of a start address or a header.  One block
// for every such look, as they never overlap.
#pragma once

#include "reader.h"
#include "srec.h"

#include <cstdio>

namespace varnock {

// A record read again: the stream as it stands just past it (its line),
// the record, and seg, what its load address is added to (the extended
// address records' segment so far; 0 for S-records, whose addresses are
// whole); data, whether it holds image bytes; srec, whether the input is
// S-records (x.type an S-record's digit) or Intel HEX.
struct walked {
	const stream &s;
	const record &x;
	uint64_t seg;
	bool data, srec;
};

// The stream that every look again reads through.
stream &againstream();

// Every record of f from where its descriptor stands, as the format of its
// first record says, each taken with its checksum forgiven (it was read
// whole once): each(w) for every one until each returns false, or the
// end record (an S-record file's terminator handed over first), or a
// record that will not read.
template <class Each> void eachrecord(FILE *f, Each each)
{
	stream &s = againstream();
	result r{};
	record x;
	openstream(s, f);
	if (sniff(s)) {
		for (bool first = true; first || scans(s); first = false) {
			if (carefuls(s, x, r, true) != fault::none || !each(walked{s, x, 0, srdata(x), true}) ||
				x.type >= 7)
				return;
		}
		return;
	}
	uint64_t seg = 0;
	while (scan(s)) {
		if (careful(s, x, r, true) != fault::none || (x.t == 0 && (x.type == 1 || !x.sound)))
			return;
		seg = segment(x, seg);
		if (!each(walked{s, x, seg, x.type == 0, false}))
			return;
	}
}

} // namespace varnock
