#pragma once

#include <QtGlobal>

namespace pelorin {

// A gateway reply or socket message at least this long is decoded on a worker thread, so that the
// main loop is left to the views: at the codec's speed (about 100 MiB/s) a busy computer's 200
// sessions (70 KiB) take 0.7 ms, and fifty computers read at once queue hundreds of them. Their
// portfolio reads of 14 KiB took 0.3-0.5 ms each on a busy main thread: fifty of them held the
// Work place's boards 20 ms. A reply shorter than this takes a tenth of a millisecond at most,
// less than the hop to a worker and back is worth.
inline constexpr qsizetype offMainThreadDecodeBytes = 8 * 1024;

} // namespace pelorin
