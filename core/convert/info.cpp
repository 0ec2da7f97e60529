// What a conversion reads of a file before or besides its records' data:
// the start record and an S-record file's header, for --info, and the
// lowest data address, for a file moved to an address.
#include "info.h"
#include "../format/walk.h"

#include <cstring>

namespace varnock {

bool startrecord(FILE *f, unsigned &type, uint32_t &value, srheader *h)
{
	bool found = false;
	eachrecord(f, [&](const walked &w) {
		const record &x = w.x;
		if (w.srec) {
			if (x.type == 0 && h && !h->found) {
				h->found = true;
				h->n = x.t;
				memcpy(h->text, x.data, x.t);
			}
			if (x.type < 7)
				return true;
			type = x.type;
			value = uint32_t(x.u);
			return !(found = true);
		}
		if ((x.type == 3 || x.type == 5) && x.t == 4) {
			type = x.type;
			value = uint32_t(x.data[0]) << 24 | uint32_t(x.data[1]) << 16 | uint32_t(x.data[2]) << 8 |
				x.data[3];
			found = true;
		}
		return true;
	});
	return found;
}

bool lowestaddress(FILE *f, uint64_t &low)
{
	// A fault is told by the conversion that follows.
	bool any = false;
	eachrecord(f, [&](const walked &w) {
		uint64_t at = w.seg + w.x.u;
		if (w.data && w.x.t && (!any || at < low)) {
			low = at;
			any = true;
		}
		return true;
	});
	return any;
}

} // namespace varnock
