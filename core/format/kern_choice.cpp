// The choice of kernel: one table of those built, in order of preference,
// and the one in use.
#include "kern.h"

namespace varnock {

const kernel *const kernels[] = {
#if VARNOCK_KERN_X86
	&avx2kernel,
	&sse2kernel,
#endif
#if VARNOCK_KERN_NEON
	&neonkernel,
#endif
	&scalarkernel,
};
const size_t nkernels = sizeof kernels / sizeof kernels[0];

const kernel &best()
{
	for (const kernel *k : kernels)
		if (k->supported())
			return *k;
	return scalarkernel;
}

// No function-local static, whose guard would bring in the C++ runtime's
// locking for one pointer.  choose() is called on the program's own
// thread before any decoding thread starts (parallel.cpp calls it before
// onthreads()), and the threads only read it: no lock is needed.
const kernel *inuse;

void choose()
{
	if (!inuse)
		inuse = &best();
}

void use(const kernel &k)
{
	inuse = &k;
}

} // namespace varnock
