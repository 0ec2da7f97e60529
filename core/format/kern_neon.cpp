// The kernel of every ARM64 processor.
#include "kern.h"

#if VARNOCK_KERN_NEON

#include <arm_neon.h>

namespace varnock {

namespace {

// Whether each character is a hex digit (all ones) and its value.
inline uint8x16_t nibbles(uint8x16_t x, uint8x16_t &ok)
{
	uint8x16_t dig = vcltq_u8(vsubq_u8(x, vdupq_n_u8('0')), vdupq_n_u8(10));
	uint8x16_t let = vcltq_u8(vsubq_u8(vorrq_u8(x, vdupq_n_u8(0x20)), vdupq_n_u8('a')), vdupq_n_u8(6));
	ok = vorrq_u8(dig, let);
	return vaddq_u8(vandq_u8(x, vdupq_n_u8(0x0F)), vandq_u8(let, vdupq_n_u8(9)));
}

size_t neon16(const unsigned char *p, unsigned *addr, unsigned char *d)
{
	// The first digit of each pair apart from the second, as loaded.
	uint8x16x2_t ab = vld2q_u8(p);
	uint8x8x2_t c = vld2_u8(p + 32);
	uint8x16_t okh, okl, okc;
	uint8x16_t vh = nibbles(ab.val[0], okh), vl = nibbles(ab.val[1], okl);
	uint8x16_t vc = nibbles(vcombine_u8(c.val[0], c.val[1]), okc);
	// Of the last 16 characters, five pairs are digits; then the line end.
	static const unsigned char tail[16] = {0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
	uint8x16_t ok = vandq_u8(vandq_u8(okh, okl), vorrq_u8(okc, vld1q_u8(tail)));

	// Length, address, type, twelve data bytes; four more, the checksum.
	uint8x16_t b1 = vsliq_n_u8(vl, vh, 4);
	uint8x8_t b2 = vsli_n_u8(vget_high_u8(vc), vget_low_u8(vc), 4);
	vst1q_u8(d, vextq_u8(b1, vcombine_u8(b2, b2), 4));
	static const unsigned char five[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
	unsigned sum = unsigned(vaddlvq_u8(b1)) + vaddlv_u8(vand_u8(b2, vld1_u8(five)));
	*addr = unsigned(vgetq_lane_u8(b1, 1)) << 8 | vgetq_lane_u8(b1, 2);

	// A CR, if there is one, and then LF and the next colon.  Length and
	// type as bytes: 10 and 00, digits as they are, have no other
	// spelling.  Every test in one.
	size_t k;
	unsigned faults = lineend(p, k) | (vgetq_lane_u8(b1, 0) ^ 0x10) | vgetq_lane_u8(b1, 3) | (sum & 0xFF) |
			  (vminvq_u8(ok) ^ 0xFF);
	return faults == 0 ? k : 0;
}

KERN16RUN(neon16run, neon16, )

bool always()
{
	return true;
}

} // namespace

const kernel neonkernel = {"neon", neon16, neon16run, always};

} // namespace varnock

#endif
