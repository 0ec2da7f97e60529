// The digits of a record's fields, for every part that reads them.
#pragma once

namespace varnock {

// The digit value of a character code: '0'-'9' give 0-9 and 'A'-'F' give
// 10-15.  No check: anything else gives whatever the two rules make of it.
constexpr int aton(int ch)
{
	ch &= 0xFF;
	return ch < 0x3A ? ch - 0x30 : ch - 0x37;
}

// The sixteen digits in either case, through aton; -1 for anything else.
// Folding lives here so that aton keeps its plain rule.
struct digits {
	signed char v[256];
	constexpr digits() : v()
	{
		for (int c = 0; c < 256; c++) {
			bool upper = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
			bool lower = c >= 'a' && c <= 'f';
			v[c] = upper ? aton(c) : lower ? aton(c - 'a' + 'A') : -1;
		}
	}
};
inline constexpr digits hexv;

} // namespace varnock
