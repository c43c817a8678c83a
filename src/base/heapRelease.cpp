// Large heap blocks mapped on their own, through the C library's tunables.
#include "base/heapRelease.h"

#include <malloc.h> // Required for: mallopt()

namespace base {

void returnLargeBlocksWhenFreed() {
    // A fixed bound also stops the library from moving it and the heap's trimming bound.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

} // namespace base
