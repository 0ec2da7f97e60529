// The carry-less multiply that folds a reflected CRC-32 64 bytes a step,
// and the wide sum beside it, where the processor has them (x86-64's
// PCLMULQDQ, ARM64's PMULL).  Private to core/crc/.
#pragma once

#include <cstddef>
#include <cstdint>

#if VARNOCK_SIMD && (defined(__x86_64__) || defined(_M_X64))
#define VARNOCK_CLMUL 1
#elif VARNOCK_SIMD && defined(__aarch64__) && !defined(__AARCH64EB__) && defined(__linux__)
#define VARNOCK_CLMUL 1
#else
#define VARNOCK_CLMUL 0
#endif

namespace varnock {

// A bit order turned round over width bits.
inline uint32_t reflect(uint32_t v, unsigned width)
{
	uint32_t r = 0;
	for (unsigned i = 0; i < width; i++, v >>= 1)
		r = r << 1 | (v & 1);
	return r;
}

#if VARNOCK_CLMUL
namespace clmul {

// Whether this processor has the multiply.  Asked as a check is made,
// and checks are made on the program's own thread alone (the threads
// decode and never check), so the answer kept needs no lock.
bool here();
// x^e modulo the CRC-32 of poly, reflected into the top half of 64 bits,
// the form the folds multiply by.
uint64_t foldby(uint32_t poly, unsigned e);
// The CRC c carried over the bytes at p, 128 or more of them, 64 at a
// time with the fold constants k; p and n past what was taken, t the
// CRC's table for the last block.
uint32_t foldcrc(const uint64_t *k, const uint32_t (*t)[256], uint32_t c, const unsigned char *&p, size_t &n);
// The sum s carried over the bytes at p, 64 at a time; p and n past what
// was taken.
uint32_t addwide(uint32_t s, const unsigned char *&p, size_t &n);

} // namespace clmul
#endif

} // namespace varnock
