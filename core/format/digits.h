// The digits of a record's fields, for every part that reads them.
#pragma once

#include "../number.h"

#include <cstdint>

namespace varnock {

// The digit value of a character code: '0'-'9' give 0-9 and 'A'-'F' give
// 10-15.  No check: anything else gives whatever the two rules make of it.
constexpr int aton(int ch)
{
	ch &= 0xFF;
	return ch < 0x3A ? ch - 0x30 : ch - 0x37;
}

// The sixteen digits in either case, as a table the readers index; -1
// for anything else.  The same values as the numbers of the command line
// take (number.h), through aton, which keeps its plain rule.
struct digits {
	signed char v[256];
	constexpr digits() : v()
	{
		for (int c = 0; c < 256; c++)
			v[c] = static_cast<signed char>(digitof(c) < 0 ? -1 : aton(c >= 'a' ? c - 'a' + 'A' : c));
	}
};
inline constexpr digits hexv;

// The two upper-case digits of each byte, high one first, as the writers
// put them: a table, so that a record's bytes become text a pair a load.
struct digitpairs {
	char p[256][2];
	constexpr digitpairs() : p()
	{
		constexpr char d[] = "0123456789ABCDEF";
		for (int c = 0; c < 256; c++) {
			p[c][0] = d[c >> 4];
			p[c][1] = d[c & 15];
		}
	}
};
inline constexpr digitpairs hexout;

// The value of the four hex digits at s, as a record's address field has
// them, or -1 where one is no digit.
inline long hex4(const unsigned char *s)
{
	int d0 = hexv.v[s[0]], d1 = hexv.v[s[1]], d2 = hexv.v[s[2]], d3 = hexv.v[s[3]];
	return (d0 | d1 | d2 | d3) < 0 ? -1 : long(d0 << 12 | d1 << 8 | d2 << 4 | d3);
}

} // namespace varnock
