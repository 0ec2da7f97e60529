// The features of an x86 processor as glibc read them while it loaded the
// program, where it has them: asked so, a check costs no CPUID, which
// traps under a hypervisor and costs more than a small file's whole
// conversion.  Where they are there, VARNOCK_CPU_FEATURES is 1 and
// CPU_FEATURE_ACTIVE(NAME) tells one.  hasavx2() asks the one feature
// every vector path of ours needs, the one way for all of them.
#pragma once

#if defined(__GLIBC__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// The header is C: clang's stdbool.h gives C++ no _Bool under -std=c++20.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define VARNOCK_CPU_FEATURES 1
#endif
#endif

#if defined(_MSC_VER) && !defined(__clang__) && !defined(VARNOCK_CPU_FEATURES)
#include <intrin.h>
#endif

namespace varnock {

// Whether the processor runs AVX2: from what glibc read, else by CPUID,
// the system saving the wide registers (OSXSAVE, then XCR0) too.
inline bool hasavx2()
{
#if defined(VARNOCK_CPU_FEATURES)
	return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(_MSC_VER) && !defined(__clang__)
	int r[4];
	__cpuid(r, 0);
	if (r[0] < 7)
		return false;
	__cpuid(r, 1);
	if ((r[2] & (1 << 27)) == 0 || (r[2] & (1 << 28)) == 0 || (_xgetbv(0) & 6) != 6)
		return false;
	__cpuidex(r, 7, 0);
	return (r[1] & (1 << 5)) != 0;
#else
	return __builtin_cpu_supports("avx2");
#endif
}

} // namespace varnock
