#pragma once

namespace pelorin {

// Tells the allocator to keep freed blocks of up to 64 MiB for reuse instead of giving them back
// to the system at once. The desk decodes messages of up to 16 MiB (32 MiB as UTF-16 text) and
// replies whose records take tens of MiB; left to its defaults, glibc maps each such block
// afresh and returns it on free, so every large message pays for faulting in fresh pages, which
// costs more than the decode itself (many times over on a virtual machine). Each allocator arena
// then keeps up to that much freed memory. Call it once, before threads start.
void keepLargeBlocksForReuse();

// Gives every arena's freed memory back to the system (malloc_trim where the C library has it). It
// walks each arena under that arena's lock: a thread allocating in it meanwhile waits.
void releaseFreedBlocks();

} // namespace pelorin
