#pragma once

#include <QtGlobal>

namespace pelorin {

// A gateway reply or socket message at least this long is decoded on a worker thread, so that no
// decode holds the main loop for long: at the codec's speed (well above 100 MiB/s) a shorter one
// takes a few milliseconds at most, less than the hop to a worker and back is worth.
inline constexpr qsizetype offMainThreadDecodeBytes = 256 * 1024;

} // namespace pelorin
