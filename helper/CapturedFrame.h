#pragma once

#include "helper/Activity.h"

#include <cstdint>
#include <string>

namespace pelorin {

// One captured picture: a JPEG file or one H.264 access unit in Annex B form.
struct CapturedFrame {
    std::string data;
    std::int64_t width = 0;
    std::int64_t height = 0;
    Activity activity;
    double capturedAt = 0;  // milliseconds since 1970-01-01 UTC
    std::uint64_t displayTime = 0;  // monotonic clock ticks; stays inside the helper
};

} // namespace pelorin
