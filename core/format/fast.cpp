#include "fast.h"

namespace varnock {

namespace {

// A digit's value in the high and in the low half of a byte, or a flag
// above the byte where the character is no digit: two loads and an OR make
// a byte, and the flags of a whole record are tested once.  1 KiB.
constexpr int bad = 0x100;
struct halves {
	uint16_t hi[256], lo[256];
	constexpr halves() : hi(), lo()
	{
		for (int c = 0; c < 256; c++) {
			int v = hexv.v[c];
			hi[c] = uint16_t(v < 0 ? bad : v << 4);
			lo[c] = uint16_t(v < 0 ? bad : v);
		}
	}
};
constexpr halves hv;

inline unsigned pair(const unsigned char *s)
{
	return unsigned(hv.hi[s[0]] | hv.lo[s[1]]);
}

// The data of a record of length t, summed; flags and all.
inline unsigned bytes(const unsigned char *q, int t, unsigned char *d)
{
	unsigned sum = 0, flags = 0;
	for (int k = 0; k < t; k++, q += 2) {
		unsigned b = pair(q);
		flags |= b;
		sum += b;
		d[k] = (unsigned char)b;
	}
	return (flags & bad) | (sum & 0xFF);
}

} // namespace

// No function-local static, whose guard would bring in the C++ runtime's
// locking for one pointer.
kern16 k16;
kern16s k16s;

void use(kern16 k)
{
	k16 = k;
	k16s = many(k);
}

void choose()
{
	if (!k16)
		use(pick16());
}

size_t anyrec(const unsigned char *p, const unsigned char *e, rec &x)
{
	unsigned t = pair(p), hu = pair(p + 2), hl = pair(p + 4);
	if (((t | hu | hl) & bad) || t == 0 || p[6] != '0' || p[7] != '0' ||
	    e - p < long(8 + 2 * t + 5))
		return 0;
	unsigned ds = bytes(p + 8, int(t), x.d);
	const unsigned char *q = p + 8 + 2 * t;
	unsigned ck = pair(q);
	if (((ds | ck) & bad) || ((t + hu + hl + ds + ck) & 0xFF) != 0)
		return 0;
	q += 2;
	x.t = t;
	x.u = hu << 8 | hl;
	x.type = 0;
	if (q[0] == '\r' && q[1] == '\n' && q[2] == ':')
		q += 3;
	else if (q[0] == '\n' && q[1] == ':')
		q += 2;
	return size_t(q - p);
}

} // namespace varnock
