// The kernel every target has, in plain C++: the last in the choice.
#include "digits.h"
#include "kern.h"

namespace varnock {

namespace {

size_t scalar16(const unsigned char *p, unsigned *addr, unsigned char *d)
{
	if (p[0] != '1' || p[1] != '0' || p[6] != '0' || p[7] != '0')
		return 0;
	// The field rules' table, read unsigned: a character that is no digit
	// has the top bit set, so the marks of all or'ed together tell a fault
	// with one test.
	const unsigned char *v = reinterpret_cast<const unsigned char *>(hexv.v);
	unsigned bad = v[p[2]] | v[p[3]] | v[p[4]] | v[p[5]];
	unsigned hi = unsigned(v[p[2]]) << 4 | v[p[3]], lo = unsigned(v[p[4]]) << 4 | v[p[5]];
	unsigned sum = 0x10 + hi + lo;
	for (int k = 0; k < 16; k++) {
		unsigned h = v[p[8 + 2 * k]], l = v[p[9 + 2 * k]];
		bad |= h | l;
		unsigned b = h << 4 | l;
		sum += b;
		d[k] = (unsigned char)b;
	}
	unsigned h = v[p[40]], l = v[p[41]];
	bad |= h | l;
	sum += h << 4 | l;
	*addr = (hi << 8 | lo) & 0xFFFF;
	size_t n;
	return lineend(p, n) != 0 || (bad & 0x80) != 0 || (sum & 0xFF) != 0 ? 0 : n;
}

KERN16RUN(scalar16run, scalar16, )

bool always()
{
	return true;
}

} // namespace

const kernel scalarkernel = {"scalar", scalar16, scalar16run, always};

} // namespace varnock
