# Linux on i686, built with Debian's cross compiler.  An x86-64 kernel runs
# it as it is, given the 32-bit C and C++ libraries (libc6-i386,
# lib32stdc++6): a truer test than qemu-i386, whose emulated fork hangs
# here.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
