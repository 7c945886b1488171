#include "helper/X11CaptureEngine.h"

#include "helper/GeometryMatching.h"

#include <xcb/randr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace pelorin {

namespace {

struct Connection {
    xcb_connection_t* connection;
    explicit Connection(const std::string& name)
        : connection(xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr))
    {
    }
    ~Connection() { xcb_disconnect(connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return xcb_connection_has_error(connection) == 0; }
};

template <class Reply>
struct Owned {
    Reply* reply;
    explicit Owned(Reply* r) : reply(r) {}
    ~Owned() { std::free(reply); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// Shortest form that reads back exactly, always with a fractional part.
std::string decimalText(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".eEn") == std::string::npos)
        out += ".0";
    return out;
}

std::string rectangleText(const Rect& r)
{
    std::string out(1, '(');
    out += decimalText(r.x);
    out += ", ";
    out += decimalText(r.y);
    out += ", ";
    out += decimalText(r.width);
    out += ", ";
    out += decimalText(r.height);
    out += ')';
    return out;
}

int roundedAtLeastOne(double value)
{
    return std::max(1, static_cast<int>(std::round(value)));
}

} // namespace

X11CaptureEngine::X11CaptureEngine(ActivityTracker& tracker, Options options)
    : tracker_(tracker), options_(std::move(options))
{
    if (!options_.sleep)
        options_.sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); };
    if (!options_.makeEncoder)
        options_.makeEncoder = [] { return std::make_unique<H264Encoder>(); };
}

X11CaptureEngine::~X11CaptureEngine()
{
    stop();
}

CaptureSize X11CaptureEngine::streamSize(double sourceWidth, double sourceHeight, std::int64_t maxWidth, bool video)
{
    const double scale = std::min({static_cast<double>(maxWidth) / sourceWidth, 4096.0 / sourceHeight, 2.0});
    CaptureSize size{roundedAtLeastOne(sourceWidth * scale), roundedAtLeastOne(sourceHeight * scale)};
    if (video) {
        size.width = size.width < 2 ? 2 : size.width / 2 * 2;
        size.height = size.height < 2 ? 2 : size.height / 2 * 2;
    }
    return size;
}

std::string X11CaptureEngine::windowMismatchMessage(
    std::uint32_t window, const Rect& source, const Rect& frame, const Rect& content)
{
    return "Window " + std::to_string(window) + " capture geometry differs from its selected source (source: "
        + rectangleText(source) + ", window: " + rectangleText(frame) + ", content: " + rectangleText(content)
        + "). Refresh the catalogue or capture the display and select its visible target.";
}

void X11CaptureEngine::stop()
{
    auto stream = std::move(stream_);
    auto sink = std::move(sink_);
    key_.reset();
    deliveredGeneration_.reset();
    if (stream)
        stream->stop();
    // The sink, its picture and its encoder go with the stream.
}

HandsResult<StreamConfiguration> X11CaptureEngine::locate(
    const Source& source, std::optional<std::uint32_t> window, std::optional<std::uint32_t> display)
{
    Connection x(options_.displayName);
    if (!x.ok())
        return Unexpected{nativeFailure()};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data->root;
    StreamConfiguration configuration;
    if (window) {
        Owned attributes(
            xcb_get_window_attributes_reply(x.connection, xcb_get_window_attributes(x.connection, *window), nullptr));
        Owned geometry(xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, *window), nullptr));
        Owned origin(xcb_translate_coordinates_reply(
            x.connection, xcb_translate_coordinates(x.connection, *window, root, 0, 0), nullptr));
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return failed("stale_source", "Window is no longer capturable");
        const Rect frame{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
            static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        const Rect content{0, 0, frame.width, frame.height};
        if (!GeometryMatching::independentCaptureMatches(source.rect(), frame, content))
            return failed("capture_geometry_mismatch", windowMismatchMessage(*window, source.rect(), frame, content));
        configuration.window = *window;
        configuration.sourceWidth = geometry->width;
        configuration.sourceHeight = geometry->height;
        return configuration;
    }
    Owned monitors(xcb_randr_get_monitors_reply(x.connection, xcb_randr_get_monitors(x.connection, root, 1), nullptr));
    if (!monitors)
        return Unexpected{nativeFailure()};
    std::optional<Rect> frame;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.reply); it.rem > 0 && display && !frame;
         xcb_randr_monitor_info_next(&it)) {
        if (it.data->name == *display)
            frame = Rect{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                static_cast<double>(it.data->width), static_cast<double>(it.data->height)};
    }
    if (!frame)
        return failed("stale_source", "Display is no longer available");
    if (!GeometryMatching::matches(*frame, source.rect(), GeometryMatching::captureTolerance))
        return failed(
            "capture_geometry_mismatch", "Display geometry changed; refresh the catalogue and capture again");
    configuration.sourceX = static_cast<int>(frame->x);
    configuration.sourceY = static_cast<int>(frame->y);
    configuration.sourceWidth = static_cast<int>(frame->width);
    configuration.sourceHeight = static_cast<int>(frame->height);
    return configuration;
}

HandsResult<CapturedFrame> X11CaptureEngine::capture(const Source& source, const std::string& captureGeneration,
    std::optional<std::uint32_t> window, std::optional<std::uint32_t> display, std::int64_t maxWidth, bool video)
{
    const std::string key = captureGeneration + ":" + std::to_string(maxWidth) + ":" + (video ? "true" : "false");
    const std::uint64_t notBefore =
        deliveredGeneration_ && *deliveredGeneration_ == source.generation ? 0 : options_.clock.ticks();
    if (!stream_ || key_ != key) {
        stop();
        auto configuration = locate(source, window, display);
        if (!configuration)
            return Unexpected{configuration.error()};
        const CaptureSize size = streamSize(source.width, source.height, maxWidth, video);
        configuration->width = size.width;
        configuration->height = size.height;
        configuration->video = video;
        configuration->interval = video ? std::chrono::nanoseconds(1'000'000'000 / 30) : std::chrono::nanoseconds(250'000'000);
        auto sink = std::make_unique<FrameSink>(tracker_, video, options_.makeEncoder(), options_.clock);
        auto stream = X11CaptureStream::start(options_.displayName, *configuration, *sink, options_.clock);
        if (!stream)
            return Unexpected{stream.error()};
        ++streamsStarted_;
        sink_ = std::move(sink);
        stream_ = std::move(*stream);
        key_ = key;
    }
    for (int poll = 0; poll < maxPolls; ++poll) {
        auto frame = sink_->frame(notBefore);
        if (!frame) {
            stop();
            return Unexpected{frame.error()};
        }
        if (*frame) {
            deliveredGeneration_ = source.generation;
            return std::move(**frame);
        }
        options_.sleep(pollPause);
    }
    stop();
    return failed("capture_timeout",
        "No complete frame arrived; check that Quorrel Helper can read the screen of this display, lock state and "
        "selected source");
}

} // namespace pelorin
