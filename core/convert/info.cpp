// What --info tells that a conversion has no use for: the start record,
// and an S-record file's header.
#include "info.h"
#include "../format/reader.h"
#include "../format/srec.h"

#include <cstring>

namespace varnock {

namespace {

// The block for reading an input for its start record.
stream startsrc;

} // namespace

bool startrecord(FILE *f, unsigned &type, uint32_t &value, srheader *h)
{
	result r{};
	start(startsrc, f);
	bool found = false;
	record x;
	if (sniff(startsrc)) {
		for (bool first = true; first || scans(startsrc); first = false) {
			if (carefuls(startsrc, x, r, true) != fault::none)
				break;
			if (x.type == 0 && h && !h->found) {
				h->found = true;
				h->n = x.t;
				memcpy(h->text, x.data, x.t);
			}
			if (x.type >= 7) {
				type = x.type;
				value = x.u;
				return true;
			}
		}
		return false;
	}
	while (scan(startsrc)) {
		// It was read whole once; its checksums are not the question.
		if (careful(startsrc, x, r, true) != fault::none || (x.t == 0 && (x.type == 1 || !x.sound)))
			break;
		if ((x.type != 3 && x.type != 5) || x.t != 4)
			continue;
		type = x.type;
		value = uint32_t(x.data[0]) << 24 | uint32_t(x.data[1]) << 16 | uint32_t(x.data[2]) << 8 | x.data[3];
		found = true;
	}
	return found;
}

} // namespace varnock
