// Decoders of the one record form nearly every tool writes, a kernel per
// instruction set, for the path that takes whole records in the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnock {

// A value the compiler may not see through: vector constants reached this
// way stay memory operands, rather than being built anew in registers.
#if defined(__GNUC__)
#define OPAQUE(x) __asm__("" : "+r"(x))
#else
#define OPAQUE(x)
#endif

// Bytes a kernel may read from p on.
constexpr size_t kneed = 48;
// The record at p (just past its ':'), if it is exactly the one nearly every
// tool writes: ":10AAAA00", 32 hex digits of data, the right checksum, then
// "\r\n:" or "\n:".  Digits in either case.  Then the 16 data bytes are in
// d, the address in *addr, and the return is the count of bytes from p to
// just past the next ':' (44 or 45).  Anything else: 0, and d and *addr
// are not to be used.  At least kneed bytes from p must be readable.
using kern16 = size_t (*)(const unsigned char *p, unsigned *addr, unsigned char *d);

// As many such records in a row as a kernel takes, from p on, while kneed
// bytes from each are in the block (up to e), and at most max: their
// addresses in a, their data in d, and in *end where the last one took
// us (each took 44 bytes, 45 with a CR); the count.  One loop per kernel,
// in the kernel's own file, where the compiler can see the kernel whole.
using kern16run = size_t (*)(const unsigned char *p, const unsigned char *e, unsigned *a, unsigned char (*d)[16],
	const unsigned char **end, size_t max);

// A kernel as the choice lists it: its one record, its loop, and whether
// this processor runs it.
struct kernel {
	const char *name;
	kern16 one;
	kern16run run;
	bool (*supported)();
};

// The kernels this program is built with, each defined in its own file:
// the vector ones only where the target has their instruction set.
#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64))
#define VARNOCK_KERN_X86 1
extern const kernel avx2kernel, sse2kernel;
#else
#define VARNOCK_KERN_X86 0
#endif
// MSVC's ARM64 intrinsics are left out: they are not the ones tried here.
#if VARNOCK_SIMD && defined(__aarch64__)
#define VARNOCK_KERN_NEON 1
extern const kernel neonkernel;
#else
#define VARNOCK_KERN_NEON 0
#endif
extern const kernel scalarkernel;

// Every kernel built, best first; the scalar one, last, runs everywhere.
extern const kernel *const kernels[];
extern const size_t nkernels;
// The first of them this processor runs.
const kernel &best();
// The kernel the fast path uses: the best, set by choose() before the
// first record, unless use() set another (the tests try each).
extern const kernel *inuse;
void choose();
void use(const kernel &k);

// What follows the checksum, from p + 42 on: 0 where it is "\r\n:" or
// "\n:", with the bytes from p to just past the ':' (44 or 45) in k.
inline unsigned lineend(const unsigned char *p, size_t &k)
{
	size_t cr = p[42] == '\r';
	k = 44 + cr;
	// As one 16-bit word, in whatever order the machine has it.
	uint16_t w, want;
	memcpy(&w, p + 42 + cr, 2);
	memcpy(&want, "\n:", 2);
	return unsigned(w ^ want);
}

// A kernel's body made part of its loop, where the compiler would call it.
#if defined(__GNUC__)
#define KERNBODY inline __attribute__((always_inline))
#else
#define KERNBODY inline
#endif

// Each record takes at most 45 bytes: the first records, as many as that
// leaves kneed bytes for, need no test of the block's end.
#define KERN16RUN(name, one, attr)                                                                                     \
	attr size_t name(const unsigned char *p, const unsigned char *e, unsigned *a, unsigned char(*d)[16],           \
		const unsigned char **end, size_t max)                                                                 \
	{                                                                                                              \
		size_t i = 0, k, sure = e - p >= long(kneed) ? size_t(e - p - long(kneed)) / 45 + 1 : 0;               \
		for (sure = sure < max ? sure : max; i < sure && (k = one(p, a + i, d[i])) != 0; i++)                  \
			p += k;                                                                                        \
		if (i == sure)                                                                                         \
			for (; i < max && e - p >= long(kneed) && (k = one(p, a + i, d[i])) != 0; i++)                 \
				p += k;                                                                                \
		*end = p;                                                                                              \
		return i;                                                                                              \
	}

} // namespace varnock
