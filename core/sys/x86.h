// The features of an x86 processor as glibc read them while it loaded the
// program, where it has them: asked so, a check costs no CPUID, which
// traps under a hypervisor and costs more than a small file's whole
// conversion.  Where they are there, VARNOCK_CPU_FEATURES is 1 and
// CPU_FEATURE_ACTIVE(NAME) tells one; elsewhere each caller asks its own way.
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
