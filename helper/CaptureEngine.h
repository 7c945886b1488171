#pragma once

#include "helper/CapturedFrame.h"
#include "helper/HandsFailure.h"
#include "helper/Source.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// Captures one display or window as a fresh picture, keeping a stream running between requests.
class CaptureEngine {
public:
    virtual ~CaptureEngine() = default;
    virtual HandsResult<CapturedFrame> capture(const Source& source, const std::string& captureGeneration,
        std::optional<std::uint32_t> window, std::optional<std::uint32_t> display, std::int64_t maxWidth,
        bool video) = 0;
    // Stops the stream; nothing when none runs.
    virtual void stop() = 0;
};

} // namespace pelorin
