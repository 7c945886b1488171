#pragma once

#include "helper/ActivityTracker.h"
#include "helper/CaptureFreshness.h"
#include "helper/CapturedFrame.h"
#include "helper/H264Encoder.h"
#include "helper/HandsFailure.h"
#include "helper/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pelorin {

// What a capture stream says of each picture it looked at.
enum class FrameStatus : int { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopping = 5 };

struct CaptureSample {
    std::optional<int> status;
    std::optional<std::uint64_t> displayTime;  // monotonic clock nanoseconds
    std::optional<PixelBuffer> image;
};

// The two clocks of the capture path: monotonic nanoseconds and wall-clock milliseconds since 1970.
struct CaptureClock {
    std::function<std::uint64_t()> ticks;
    std::function<double()> wallMillis;

    static CaptureClock system();
    static double seconds(std::uint64_t ticks) { return static_cast<double>(ticks) / 1e9; }
};

// The output of one capture stream: encodes each complete picture as it arrives and keeps the
// newest, under a lock. Samples arrive on the stream's thread; `frame` is asked from any thread.
class FrameSink {
public:
    FrameSink(ActivityTracker& tracker, bool video, std::unique_ptr<H264Encoder> encoder, CaptureClock clock);

    void consume(const CaptureSample& sample);
    // The stream ended on its own; final.
    void streamStopped();
    // The newest picture displayed at or after `notBefore`, when it is still current.
    HandsResult<std::optional<CapturedFrame>> frame(std::uint64_t notBefore = 0);

    bool video() const { return video_; }

private:
    std::mutex lock_;
    std::optional<CapturedFrame> latest_;
    bool stopped_ = false;
    CaptureFreshness freshness_;
    ActivityTracker& tracker_;
    bool video_;
    std::unique_ptr<H264Encoder> encoder_;
    CaptureClock clock_;
};

} // namespace pelorin
