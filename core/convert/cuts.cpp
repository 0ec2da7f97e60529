// The cuts of a large file for its threads, each found in a few small
// reads of the file at an offset.
#include "cuts.h"
#include "../format/digits.h"
#include "../sys/sys.h"

#include <cstring>

namespace varnock::cutting {

bool readall(FILE *f, unsigned char *buf, size_t n, uint64_t at)
{
	for (size_t got = 0; got < n;) {
		long k = readat(f, buf + got, n - got, at + got);
		if (k <= 0)
			return false;
		got += size_t(k);
	}
	return true;
}

uint64_t linestart(FILE *f, uint64_t size, uint64_t at, unsigned char *buf)
{
	// A line of a clean file ends within a record's length: a block read
	// for each cut cost more than the cuts are worth.
	constexpr size_t step = 4096;
	for (uint64_t from = at - 1; from < size && from < at + 4 * blocksize; from += step - 1) {
		size_t n = size_t(size - from < step ? size - from : step);
		if (!readall(f, buf, n, from))
			return none;
		for (size_t k = 0; k + 1 < n; k++)
			if (buf[k] == '\n' && buf[k + 1] == ':')
				return from + k + 1;
		if (from + n == size)
			return size;
	}
	return none;
}

uint64_t segof(unsigned char type, long v)
{
	return v < 0 ? none : type == '2' ? uint64_t(v) << 4 : uint64_t(v) << 16;
}

uint64_t lookback(FILE *f, uint64_t size, uint64_t at, unsigned char *buf)
{
	constexpr size_t extlen = 13; // ":0200000T" and its four digits
	for (uint64_t hi = at; hi > 0 && at - hi < lookmax;) {
		uint64_t lo = hi > blocksize - 2 * extlen ? hi - (blocksize - 2 * extlen) : 0;
		// One byte before, for the line end, and the record's digits after.
		uint64_t rfrom = lo ? lo - 1 : 0, rto = hi + extlen < size ? hi + extlen : size;
		if (!readall(f, buf, size_t(rto - rfrom), rfrom))
			return none;
		// Forward from ':' to ':', the last one kept: a byte at a time
		// backwards took as long as the decoding of the part.
		const unsigned char *q = buf + (lo - rfrom), *qend = buf + (hi - rfrom), *last = nullptr;
		while ((q = static_cast<const unsigned char *>(memchr(q, ':', size_t(qend - q)))) != nullptr) {
			if ((q == buf || q[-1] == '\n') && buf + (rto - rfrom) - q >= long(extlen) &&
				memcmp(q, ":0200000", 8) == 0 && (q[8] == '2' || q[8] == '4'))
				last = q;
			q++;
		}
		if (last)
			return segof(last[8], hex4(last + 9));
		hi = lo;
	}
	return none;
}

} // namespace varnock::cutting
