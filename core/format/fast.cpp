// The fast path's reader of any data record whole in the block.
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

size_t anyrec(const unsigned char *p, const unsigned char *e, record &x)
{
	// The address's high and low byte, the data's sum, the checksum.
	unsigned t = pair(p), addrhi = pair(p + 2), addrlo = pair(p + 4);
	if (((t | addrhi | addrlo) & bad) || t == 0 || p[6] != '0' || p[7] != '0' || e - p < long(8 + 2 * t + 5))
		return 0;
	unsigned datasum = bytes(p + 8, int(t), x.data);
	const unsigned char *q = p + 8 + 2 * t;
	unsigned given = pair(q);
	if (((datasum | given) & bad) || ((t + addrhi + addrlo + datasum + given) & 0xFF) != 0)
		return 0;
	q += 2;
	x.t = t;
	x.u = addrhi << 8 | addrlo;
	x.type = 0;
	if (q[0] == '\r' && q[1] == '\n' && q[2] == ':')
		q += 3;
	else if (q[0] == '\n' && q[1] == ':')
		q += 2;
	else if (hexv.v[q[0]] >= 0)
		return 0; // a digit after the checksum: the careful reader's to tell
	return size_t(q - p);
}

} // namespace varnock
