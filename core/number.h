// The one reader of the numbers the command line gives, every option's
// and operand's alike (addresses, sizes, the fill, the stamps and CRC
// parameters): below every room, which all take it.
#pragma once

#include <cstdint>

namespace varnock {

// A digit's value, 0-9 and A-F in either case; -1 for anything else.
constexpr int digitof(int c)
{
	c &= 0xFF;
	return c >= '0' && c <= '9'   ? c - '0'
	       : c >= 'A' && c <= 'F' ? c - 'A' + 10
	       : c >= 'a' && c <= 'f' ? c - 'a' + 10
				      : -1;
}

// The digits in radix (16, or 10 unless a 0x before them says 16) from s
// on, up to max, s moved past them; false where there is no digit or the
// number passes max.
inline bool number(const char *&s, unsigned radix, uint64_t max, uint64_t &v)
{
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		s += 2;
		radix = 16;
	}
	const char *p = s;
	v = 0;
	for (int d; (d = digitof(*p)) >= 0 && unsigned(d) < radix; p++)
		if ((v = v * radix + unsigned(d)) > max)
			return false;
	bool any = p != s;
	s = p;
	return any;
}

// The whole of s a hex number up to FFFFFFFF, with or without 0x, as
// --base and an operand's address take it.
inline bool hexaddress(const char *s, uint64_t &v)
{
	return number(s, 16, 0xFFFFFFFF, v) && !*s;
}

} // namespace varnock
