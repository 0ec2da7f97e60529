// The digits of a record's fields, for every part that reads them.
#pragma once

#include "convert.h"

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
