#include "fast.h"

namespace {

// Two digits as a byte; negative if either is no digit.
inline int pair(const unsigned char *s)
{
	return hexv.v[s[0]] * 16 | hexv.v[s[1]];
}

// Any length, one pair at a time.
size_t anyrec(const unsigned char *p, rec &x)
{
	int t = pair(p), hu = pair(p + 2), hl = pair(p + 4);
	if (t <= 0 || (hu | hl) < 0 || p[6] != '0' || p[7] != '0')
		return 0;
	int sum = t + hu + hl, bad = 0;
	const unsigned char *q = p + 8;
	for (int k = 0; k < t; k++, q += 2) {
		int b = pair(q);
		bad |= b;
		sum += b;
		x.d[k] = (unsigned char)b;
	}
	int ck = pair(q);
	if ((bad | ck) < 0 || ((sum + ck) & 0xFF) != 0)
		return 0;
	q += 2;
	x.t = unsigned(t);
	x.u = unsigned(hu << 8 | hl);
	x.type = 0;
	if (q[0] == '\r' && q[1] == '\n' && q[2] == ':')
		q += 3;
	else if (q[0] == '\n' && q[1] == ':')
		q += 2;
	return size_t(q - p);
}

} // namespace

size_t fast(const unsigned char *p, rec &x)
{
	return anyrec(p, x);
}
