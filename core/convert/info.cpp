// What a conversion reads of a file before or besides its records' data:
// the start record, for --info, and the lowest data address, for a file
// moved to an address.
#include "info.h"
#include "../format/reader.h"

namespace varnock {

namespace {

// The block for reading an input for its start record.
stream startsrc;

} // namespace

bool startrecord(FILE *f, unsigned &type, uint32_t &value)
{
	result r{};
	start(startsrc, f);
	bool found = false;
	record x;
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

bool lowestaddress(FILE *f, uint64_t &low)
{
	result r{};
	start(startsrc, f);
	uint64_t seg = 0;
	bool any = false;
	record x;
	while (scan(startsrc)) {
		// A fault is told by the conversion that follows.
		if (careful(startsrc, x, r, true) != fault::none || (x.t == 0 && (x.type == 1 || !x.sound)))
			break;
		seg = segment(x, seg);
		if (x.type == 0 && x.t && (!any || seg + x.u < low)) {
			low = seg + x.u;
			any = true;
		}
	}
	return any;
}

} // namespace varnock
