#pragma once

#include "helper/FrameSink.h"
#include "helper/HandsFailure.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelorin {

// What one stream shows and at which size and pace.
struct StreamConfiguration {
    std::optional<xcb_window_t> window;  // else the display's rectangle of the root window
    int sourceX = 0;  // root coordinates of a display source
    int sourceY = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int width = 0;  // of the delivered pictures
    int height = 0;
    bool video = false;
    std::chrono::nanoseconds interval{250'000'000};
};

// A capture thread on a connection of its own: at every interval it reads the screen saver and
// the damage since the last look, grabs the picture through shared memory when something
// changed, draws the cursor on it, scales it and hands the sample to the sink.
class X11CaptureStream {
public:
    static HandsResult<std::unique_ptr<X11CaptureStream>> start(
        const std::string& displayName, const StreamConfiguration& configuration, FrameSink& sink, CaptureClock clock);
    ~X11CaptureStream();
    X11CaptureStream(const X11CaptureStream&) = delete;
    X11CaptureStream& operator=(const X11CaptureStream&) = delete;

    void stop();

private:
    X11CaptureStream(xcb_connection_t* connection, const StreamConfiguration& configuration, FrameSink& sink,
        CaptureClock clock);
    HandsResult<Done> prepare();
    void run();
    // One look at the screen; false when the stream cannot go on.
    bool poll();
    // Into `grabbed_`; false when the source is gone or changed.
    bool grab();
    void drawCursor(PixelBuffer& picture);
    void release();

    xcb_connection_t* connection_;
    StreamConfiguration configuration_;
    FrameSink& sink_;
    CaptureClock clock_;
    xcb_window_t root_ = 0;
    std::uint32_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    std::uint32_t shmSegment_ = 0;
    int shmId_ = -1;
    std::uint8_t* shmAddress_ = nullptr;
    std::size_t shmSize_ = 0;
    bool delivered_ = false;
    int originX_ = 0;  // root coordinates of the grabbed picture's corner
    int originY_ = 0;
    // Kept from one look to the next: a fresh picture each time costs its page faults and clearing.
    PixelBuffer grabbed_;
    PixelBuffer scaled_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pelorin
