#include "threading/HeapPolicy.h"

#include <malloc.h>

namespace vondrel {

// The Windows heap already serves big blocks from their own virtual allocations and releases
// them on free.
void mapLargeBuffersApart() {}

void returnFreeHeap() {
    _heapmin();
}

}  // namespace vondrel
