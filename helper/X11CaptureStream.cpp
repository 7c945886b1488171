#include "helper/X11CaptureStream.h"

#include <libyuv/scale_argb.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelorin {

namespace {

template <class Reply>
struct Freed {
    Reply* reply;
    explicit Freed(Reply* r) : reply(r) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

HandsResult<Done> streamFailure()
{
    return Unexpected{nativeFailure()};
}

} // namespace

X11CaptureStream::X11CaptureStream(
    xcb_connection_t* connection, const StreamConfiguration& configuration, FrameSink& sink, CaptureClock clock)
    : connection_(connection), configuration_(configuration), sink_(sink), clock_(std::move(clock))
{
}

HandsResult<std::unique_ptr<X11CaptureStream>> X11CaptureStream::start(
    const std::string& displayName, const StreamConfiguration& configuration, FrameSink& sink, CaptureClock clock)
{
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return Unexpected{nativeFailure()};
    }
    std::unique_ptr<X11CaptureStream> stream(new X11CaptureStream(connection, configuration, sink, std::move(clock)));
    if (auto prepared = stream->prepare(); !prepared)
        return Unexpected{prepared.error()};
    stream->thread_ = std::thread([s = stream.get()] { s->run(); });
    return stream;
}

HandsResult<Done> X11CaptureStream::prepare()
{
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const auto* damageExt = xcb_get_extension_data(connection_, &xcb_damage_id);
    const auto* shmExt = xcb_get_extension_data(connection_, &xcb_shm_id);
    const auto* fixesExt = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (damageExt == nullptr || !damageExt->present || shmExt == nullptr || !shmExt->present || fixesExt == nullptr
        || !fixesExt->present)
        return streamFailure();
    Freed damageVersion(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    Freed fixesVersion(xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    if (!damageVersion || !fixesVersion)
        return streamFailure();
    damageEvent_ = damageExt->first_event;

    xcb_drawable_t watched = root_;
    if (configuration_.window) {
        const auto* compositeExt = xcb_get_extension_data(connection_, &xcb_composite_id);
        if (compositeExt == nullptr || !compositeExt->present)
            return streamFailure();
        Freed version(xcb_composite_query_version_reply(
            connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
        if (!version)
            return streamFailure();
        // Automatic redirection keeps the window's picture off screen, so a covered window can
        // still be read; it ends with this connection.
        if (auto* error = xcb_request_check(connection_, xcb_composite_redirect_window_checked(connection_,
                              *configuration_.window, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
            std::free(error);
            return streamFailure();
        }
        watched = *configuration_.window;
    }
    damage_ = xcb_generate_id(connection_);
    if (auto* error = xcb_request_check(connection_,
            xcb_damage_create_checked(connection_, damage_, watched, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
        std::free(error);
        return streamFailure();
    }

    shmSize_ = static_cast<std::size_t>(configuration_.sourceWidth) * configuration_.sourceHeight * 4;
    shmId_ = ::shmget(IPC_PRIVATE, shmSize_, IPC_CREAT | 0600);
    if (shmId_ < 0)
        return streamFailure();
    void* address = ::shmat(shmId_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        ::shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        return streamFailure();
    }
    shmAddress_ = static_cast<std::uint8_t*>(address);
    shmSegment_ = xcb_generate_id(connection_);
    auto* error = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, shmSegment_, shmId_, 0));
    // Marked for removal now: it goes away with the last of the two attachments.
    ::shmctl(shmId_, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        shmSegment_ = 0;
        return streamFailure();
    }
    return Done{};
}

X11CaptureStream::~X11CaptureStream()
{
    stop();
    release();
}

void X11CaptureStream::release()
{
    if (connection_ == nullptr)
        return;
    if (shmSegment_ != 0)
        xcb_shm_detach(connection_, shmSegment_);
    if (damage_ != 0)
        xcb_damage_destroy(connection_, damage_);
    xcb_flush(connection_);
    if (shmAddress_ != nullptr)
        ::shmdt(shmAddress_);
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

void X11CaptureStream::stop()
{
    {
        std::scoped_lock guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void X11CaptureStream::run()
{
    // Looks start at a steady pace, whatever one of them took, unless it took longer than the
    // interval.
    auto next = std::chrono::steady_clock::now();
    std::unique_lock guard(mutex_);
    while (!stopping_) {
        guard.unlock();
        const bool goOn = poll();
        guard.lock();
        if (!goOn) {
            sink_.streamStopped();
            return;
        }
        next = std::max(next + configuration_.interval, std::chrono::steady_clock::now());
        wake_.wait_until(guard, next, [this] { return stopping_; });
    }
}

bool X11CaptureStream::poll()
{
    if (xcb_connection_has_error(connection_) != 0)
        return false;
    Freed saver(xcb_screensaver_query_info_reply(connection_, xcb_screensaver_query_info(connection_, root_), nullptr));
    if (saver && saver->state == XCB_SCREENSAVER_STATE_ON) {
        delivered_ = false;  // the first picture after it is a complete one
        sink_.consume(CaptureSample{static_cast<int>(FrameStatus::blank), clock_.ticks(), std::nullopt});
        return true;
    }
    bool damaged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == damageEvent_ + XCB_DAMAGE_NOTIFY)
            damaged = true;
        std::free(event);
    }
    if (delivered_ && !damaged) {
        sink_.consume(CaptureSample{static_cast<int>(FrameStatus::idle), clock_.ticks(), std::nullopt});
        return true;
    }
    // Whatever changes from here on is seen at the next look.
    xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
    if (!grab())
        return false;
    const std::uint64_t displayTime = clock_.ticks();
    drawCursor(grabbed_);
    PixelBuffer* picture = &grabbed_;
    if (grabbed_.width != configuration_.width || grabbed_.height != configuration_.height) {
        if (scaled_.width != configuration_.width || scaled_.height != configuration_.height)
            scaled_ = PixelBuffer(configuration_.width, configuration_.height);
        libyuv::ARGBScale(grabbed_.bytes.data(), grabbed_.stride, grabbed_.width, grabbed_.height,
            scaled_.bytes.data(), scaled_.stride, scaled_.width, scaled_.height, libyuv::kFilterBilinear);
        picture = &scaled_;
    }
    delivered_ = true;
    // The sink encodes the picture and keeps only the result, so its memory serves the next look.
    CaptureSample sample{static_cast<int>(FrameStatus::complete), displayTime, std::move(*picture)};
    sink_.consume(sample);
    *picture = std::move(*sample.image);
    return true;
}

bool X11CaptureStream::grab()
{
    const int width = configuration_.sourceWidth;
    const int height = configuration_.sourceHeight;
    xcb_drawable_t drawable = root_;
    int x = configuration_.sourceX;
    int y = configuration_.sourceY;
    xcb_pixmap_t pixmap = 0;
    if (configuration_.window) {
        const xcb_window_t window = *configuration_.window;
        Freed geometry(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        if (!geometry || geometry->width != width || geometry->height != height)
            return false;  // gone or changed: the source is no longer what was selected
        Freed origin(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
        if (!origin)
            return false;
        originX_ = origin->dst_x;
        originY_ = origin->dst_y;
        pixmap = xcb_generate_id(connection_);
        if (auto* error = xcb_request_check(
                connection_, xcb_composite_name_window_pixmap_checked(connection_, window, pixmap))) {
            std::free(error);
            return false;
        }
        drawable = pixmap;
        x = geometry->border_width;  // the window's pixmap includes its border
        y = geometry->border_width;
    } else {
        originX_ = x;
        originY_ = y;
    }
    Freed image(xcb_shm_get_image_reply(connection_,
        xcb_shm_get_image(connection_, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP,
            shmSegment_, 0),
        nullptr));
    if (pixmap != 0)
        xcb_free_pixmap(connection_, pixmap);
    if (!image || image->size < shmSize_)
        return false;
    if (grabbed_.width != width || grabbed_.height != height)
        grabbed_ = PixelBuffer(width, height);
    // Copied and made opaque in one pass: a 24-bit visual leaves the padding byte undefined.
    const std::uint8_t opaqueBytes[4] = {0, 0, 0, 0xff};
    std::uint32_t opaque = 0;
    std::memcpy(&opaque, opaqueBytes, sizeof opaque);
    const std::uint8_t* from = shmAddress_;
    std::uint8_t* to = grabbed_.bytes.data();
    for (std::size_t i = 0; i < shmSize_; i += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, from + i, sizeof pixel);
        pixel |= opaque;
        std::memcpy(to + i, &pixel, sizeof pixel);
    }
    return true;
}

void X11CaptureStream::drawCursor(PixelBuffer& picture)
{
    Freed cursor(xcb_xfixes_get_cursor_image_reply(connection_, xcb_xfixes_get_cursor_image(connection_), nullptr));
    if (!cursor)
        return;
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.reply);
    const int left = cursor->x - cursor->xhot - originX_;
    const int top = cursor->y - cursor->yhot - originY_;
    for (int row = 0; row < cursor->height; ++row) {
        const int y = top + row;
        if (y < 0 || y >= picture.height)
            continue;
        for (int col = 0; col < cursor->width; ++col) {
            const int x = left + col;
            if (x < 0 || x >= picture.width)
                continue;
            const std::uint32_t argb = pixels[row * cursor->width + col];
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            std::uint8_t* dst = picture.bytes.data() + static_cast<std::size_t>(y) * picture.stride + x * 4;
            // Premultiplied source over the screen.
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t s = (argb >> (8 * c)) & 0xff;
                dst[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s + dst[c] * (255 - alpha) / 255));
            }
        }
    }
}

} // namespace pelorin
