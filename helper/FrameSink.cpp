#include "helper/FrameSink.h"

#include "helper/FailureTexts.h"
#include "helper/JpegWriter.h"

#include <chrono>
#include <ctime>

namespace pelorin {

CaptureClock CaptureClock::system()
{
    return CaptureClock{[] {
                            timespec now{};
                            ::clock_gettime(CLOCK_MONOTONIC, &now);
                            return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL
                                + static_cast<std::uint64_t>(now.tv_nsec);
                        },
        [] {
            using namespace std::chrono;
            return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
        }};
}

FrameSink::FrameSink(ActivityTracker& tracker, bool video, std::unique_ptr<H264Encoder> encoder, CaptureClock clock)
    : tracker_(tracker), video_(video), encoder_(std::move(encoder)), clock_(std::move(clock))
{
    if (!encoder_)
        encoder_ = std::make_unique<H264Encoder>();
}

void FrameSink::consume(const CaptureSample& sample)
{
    if (!sample.status)
        return;
    const int status = *sample.status;
    const std::uint64_t now = clock_.ticks();
    if (!sample.displayTime || *sample.displayTime == 0 || *sample.displayTime > now) {
        std::scoped_lock guard(lock_);
        latest_.reset();
        freshness_.confirmedAt.reset();
        return;
    }
    const std::uint64_t displayTime = *sample.displayTime;
    const double displaySeconds = CaptureClock::seconds(displayTime);
    const double age = CaptureClock::seconds(now) - displaySeconds;
    const double capturedAt = clock_.wallMillis() - age * 1000.0;

    if (status != static_cast<int>(FrameStatus::complete)) {
        std::optional<Activity> activity;
        if (status == static_cast<int>(FrameStatus::idle))
            activity = tracker_.snapshot();  // the tracker has its own lock
        std::scoped_lock guard(lock_);
        freshness_.observe(status, displaySeconds);
        if (!activity) {
            latest_.reset();
        } else if (latest_) {
            latest_->activity = *activity;
            latest_->capturedAt = capturedAt;
            latest_->displayTime = displayTime;
        }
        return;
    }
    if (!sample.image)
        return;
    const PixelBuffer& image = *sample.image;
    const Activity activity = tracker_.snapshot();
    CapturedFrame frame;
    if (video_) {
        auto encoded = encoder_->encode(image);
        if (!encoded) {
            // The reason stays here: the next poll reports the stream as stopped.
            std::scoped_lock guard(lock_);
            stopped_ = true;
            latest_.reset();
            return;
        }
        frame.data = std::move(*encoded);
    } else {
        auto encoded = JpegWriter::write(image);
        if (!encoded)
            return;  // dropped: what was stored stays
        frame.data = std::move(*encoded);
    }
    frame.width = image.width;
    frame.height = image.height;
    frame.activity = activity;
    frame.capturedAt = capturedAt;
    frame.displayTime = displayTime;
    std::scoped_lock guard(lock_);
    if (stopped_)
        return;
    latest_ = std::move(frame);
    freshness_.complete(displaySeconds);
}

void FrameSink::streamStopped()
{
    std::scoped_lock guard(lock_);
    stopped_ = true;
    latest_.reset();
}

HandsResult<std::optional<CapturedFrame>> FrameSink::frame(std::uint64_t notBefore)
{
    const double now = CaptureClock::seconds(clock_.ticks());
    std::scoped_lock guard(lock_);
    if (stopped_)
        return failed("capture_stopped", failure_texts::captureStopped);
    if (!latest_)
        return std::optional<CapturedFrame>{};
    if (!freshness_.isFresh(now)) {
        latest_.reset();
        return failed("capture_stale", "Screen capture stopped delivering current frames; refresh the stream");
    }
    if (latest_->displayTime >= notBefore)
        return std::optional<CapturedFrame>{*latest_};
    return std::optional<CapturedFrame>{};
}

} // namespace pelorin
