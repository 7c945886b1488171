#include "base/LargeBlocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelorin {

void keepLargeBlocksForReuse()
{
#if defined(__GLIBC__)
    constexpr int largest = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, largest);
    mallopt(M_TRIM_THRESHOLD, largest);
    // One arena for every thread: the others are built of heaps that are unmapped as soon as they
    // are free, whatever the threshold above, so a block decoded on a worker would again come
    // from fresh pages each time.
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace pelorin
