#pragma once

#include "helper/ActivityTracker.h"
#include "helper/CaptureEngine.h"
#include "helper/FrameSink.h"
#include "helper/H264Encoder.h"
#include "helper/X11CaptureStream.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

// The size and pace of a stream for a source of the given size.
struct CaptureSize {
    int width = 0;
    int height = 0;
    bool operator==(const CaptureSize&) const = default;
};

// Keeps at most one capture stream of the display running, as long as consecutive requests ask
// for the same source, size and format, and answers with its newest fresh picture.
class X11CaptureEngine final : public CaptureEngine {
public:
    static constexpr int maxPolls = 150;
    static constexpr std::chrono::milliseconds pollPause{20};

    struct Options {
        std::string displayName;  // empty: DISPLAY
        CaptureClock clock = CaptureClock::system();
        std::function<void(std::chrono::nanoseconds)> sleep;
        std::function<std::unique_ptr<H264Encoder>()> makeEncoder;
    };

    X11CaptureEngine(ActivityTracker& tracker, Options options);
    ~X11CaptureEngine() override;

    HandsResult<CapturedFrame> capture(const Source& source, const std::string& captureGeneration,
        std::optional<std::uint32_t> window, std::optional<std::uint32_t> display, std::int64_t maxWidth,
        bool video) override;
    void stop() override;

    bool streaming() const { return stream_ != nullptr; }
    int streamsStarted() const { return streamsStarted_; }

    static CaptureSize streamSize(double sourceWidth, double sourceHeight, std::int64_t maxWidth, bool video);
    static std::string windowMismatchMessage(
        std::uint32_t window, const Rect& source, const Rect& frame, const Rect& content);

private:
    HandsResult<StreamConfiguration> locate(const Source& source, std::optional<std::uint32_t> window,
        std::optional<std::uint32_t> display);

    ActivityTracker& tracker_;
    Options options_;
    std::unique_ptr<FrameSink> sink_;
    std::unique_ptr<X11CaptureStream> stream_;  // stops before its sink goes
    std::optional<std::string> key_;
    std::optional<std::string> deliveredGeneration_;
    int streamsStarted_ = 0;
};

} // namespace pelorin
