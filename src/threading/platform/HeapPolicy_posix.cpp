#include "threading/HeapPolicy.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vondrel {

void mapLargeBuffersApart() {
#if defined(__GLIBC__)
    // Setting the threshold at all also switches off its growth after big frees.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void returnFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace vondrel
