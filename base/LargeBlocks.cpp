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
    // Threads keep the allocator's own arenas: with one arena for all, the main loop, the network
    // threads and the decoding workers queued on its lock, which cost the desk a third more CPU
    // with fifty computers connected and no faster large decodes.
#endif
}

void releaseFreedBlocks()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pelorin
