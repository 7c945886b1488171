#include "helper/X11CaptureEngine.h"

#include "helper/Desktop.h"

#include "tests/helper/support/PictureCheck.h"
#include "tests/helper/support/XvfbServer.h"
#include "tests/tools/support/ToolProcess.h"

#include <gtest/gtest.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <poll.h>
#include <unistd.h>
#include <thread>

namespace pelorin {
namespace {

using testing::quadrantColours;

class QuietTracker final : public ActivityTracker {
public:
    void startIfPermitted() override {}
    bool isAvailable() const override { return true; }
    Activity snapshot() override { return Activity{1.0, 3, "run-7"}; }
};

// Windows painted by the server itself from a background pixmap, so they need no redrawing.
class Painter {
public:
    explicit Painter(const std::string& display) : x_(xcb_connect(display.c_str(), nullptr))
    {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    }
    ~Painter() { xcb_disconnect(x_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Four solid quarters, or one colour when `solid` is given.
    xcb_window_t window(int x, int y, int width, int height, std::optional<testing::Rgb> solid = std::nullopt,
        bool managed = false)
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(x_);
        xcb_create_pixmap(x_, screen_->root_depth, pixmap, screen_->root, width, height);
        const xcb_gcontext_t gc = xcb_generate_id(x_);
        xcb_create_gc(x_, gc, pixmap, 0, nullptr);
        for (int q = 0; q < 4; ++q) {
            const testing::Rgb& c = solid ? *solid : quadrantColours[q];
            const std::uint32_t pixel = (c[0] << 16) | (c[1] << 8) | c[2];
            xcb_change_gc(x_, gc, XCB_GC_FOREGROUND, &pixel);
            const int left = q % 2 == 0 ? 0 : width / 2;
            const int top = q < 2 ? 0 : height / 2;
            const xcb_rectangle_t r{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                static_cast<std::uint16_t>(q % 2 == 0 ? width / 2 : width - width / 2),
                static_cast<std::uint16_t>(q < 2 ? height / 2 : height - height / 2)};
            xcb_poly_fill_rectangle(x_, pixmap, gc, 1, &r);
        }
        const xcb_window_t window = xcb_generate_id(x_);
        const std::uint32_t values[] = {pixmap, managed ? 0U : 1U, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
            values);
        xcb_map_window(x_, window);
        xcb_free_gc(x_, gc);
        xcb_free_pixmap(x_, pixmap);
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));  // round trip: it is shown
        return window;
    }

    // Waits for the window manager to frame the window and show it; the bound only ends a test
    // whose event never comes.
    bool waitUntilFramedAndShown(xcb_window_t window)
    {
        bool framed = false;
        bool shown = false;
        while (!(framed && shown)) {
            xcb_generic_event_t* event = xcb_poll_for_event(x_);
            if (event == nullptr) {
                pollfd fd{xcb_get_file_descriptor(x_), POLLIN, 0};
                if (::poll(&fd, 1, 10'000) <= 0)
                    return false;
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_REPARENT_NOTIFY && reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window == window)
                framed = reinterpret_cast<xcb_reparent_notify_event_t*>(event)->parent != screen_->root;
            if (type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window)
                shown = true;
            std::free(event);
        }
        // The client is mapped before its frame is; only a mapped frame makes it viewable.
        for (int waited = 0; waited < 1000; ++waited) {
            auto* attributes = xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, window), nullptr);
            const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable)
                return true;
            ::usleep(10'000);
        }
        return false;
    }

    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(x_, window);
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    }

    xcb_connection_t* connection() const { return x_; }
    xcb_window_t root() const { return screen_->root; }

private:
    xcb_connection_t* x_;
    xcb_screen_t* screen_;
};

// The smallest catalogue: the display's whole root window, or one window by its number.
class RootDesktop final : public Desktop {
public:
    explicit RootDesktop(Painter& painter) : painter_(painter) {}
    bool unlocked() override { return true; }
    HandsResult<Done> requireUnlocked() override { return Done{}; }
    HandsResult<nlohmann::json> catalogue() override { return nlohmann::json::object(); }
    HandsResult<SourceRecord> selected(const Arguments& args) override
    {
        xcb_connection_t* x = painter_.connection();
        if (const auto window = args.integer("window"); window) {
            const auto id = static_cast<xcb_window_t>(*window);
            auto* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
            auto* place = xcb_translate_coordinates_reply(
                x, xcb_translate_coordinates(x, id, painter_.root(), 0, 0), nullptr);
            std::optional<Rect> rect;
            if (geometry != nullptr && place != nullptr)
                rect = Rect{static_cast<double>(place->dst_x), static_cast<double>(place->dst_y),
                    static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
            std::free(geometry);
            std::free(place);
            if (!rect)
                return failed("stale_source", "Window is no longer capturable");
            return SourceRecord{.source = Source("window:" + std::to_string(*window), "w1", *rect),
                .captureGeneration = "cw1", .windowNumber = static_cast<std::uint32_t>(*window)};
        }
        auto* monitors = xcb_randr_get_monitors_reply(x, xcb_randr_get_monitors(x, painter_.root(), 1), nullptr);
        if (monitors == nullptr)
            return failed("stale_source", "Display is no longer available");
        auto it = xcb_randr_get_monitors_monitors_iterator(monitors);
        SourceRecord record;
        if (it.rem > 0) {
            record = SourceRecord{.source = Source("display:" + std::to_string(it.data->name), "d1",
                                      Rect{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                                          static_cast<double>(it.data->width), static_cast<double>(it.data->height)}),
                .captureGeneration = "cd1", .displayId = it.data->name};
        }
        std::free(monitors);
        if (!record.displayId)
            return failed("stale_source", "Display is no longer available");
        return record;
    }
    HandsResult<SourceRecord> verified(const Source&) override { return failed("unsupported", "not used here"); }
    HandsResult<RunningApplication> app(const SourceRecord&) override { return failed("unsupported", "not used here"); }
    HandsResult<RunningApplication> targetAt(double, double, const SourceRecord&) override
    {
        return failed("unsupported", "not used here");
    }
    HandsResult<Done> requireForeground(const SourceRecord&) override { return failed("unsupported", "not used here"); }

private:
    Painter& painter_;
};

class CaptureEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new testing::XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_->running());
        painter_ = std::make_unique<Painter>(server_->display());
        desktop_ = std::make_unique<RootDesktop>(*painter_);
    }

    X11CaptureEngine::Options options()
    {
        X11CaptureEngine::Options o;
        o.displayName = server_->display();
        // Longer pauses give a loaded machine more than the 3 s of 150 polls to show a picture.
        o.sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause * 4); };
        return o;
    }

    HandsResult<CapturedFrame> capture(X11CaptureEngine& engine, const SourceRecord& record, std::int64_t maxWidth,
        bool video)
    {
        return engine.capture(
            record.source, record.captureGeneration, record.windowNumber, record.displayId, maxWidth, video);
    }

    static void expectQuadrants(const testing::DecodedPicture& picture)
    {
        const int w = picture.width;
        const int h = picture.height;
        const int points[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int q = 0; q < 4; ++q) {
            const auto seen = picture.at(points[q][0], points[q][1]);
            EXPECT_TRUE(testing::near(seen, quadrantColours[q]))
                << "quadrant " << q << ": " << seen[0] << "," << seen[1] << "," << seen[2];
        }
    }

    static testing::XvfbServer* server_;
    std::unique_ptr<Painter> painter_;
    std::unique_ptr<RootDesktop> desktop_;
    QuietTracker tracker_;
};

testing::XvfbServer* CaptureEngineTest::server_ = nullptr;

TEST(CaptureSizeTest, StreamSizesFollowWidthHeightAndEvenness)
{
    const struct {
        double width;
        double height;
        std::int64_t maxWidth;
        bool video;
        CaptureSize expected;
    } cases[] = {
        {3008, 1692, 1440, false, {1440, 810}},
        {300, 200, 1440, false, {600, 400}},  // never more than twice
        {1000, 5000, 1440, false, {819, 4096}},
        {1512, 982, 1440, true, {1440, 934}},  // 935 made even
        {1512, 982, 1440, false, {1440, 935}},
        {10, 10, 1, true, {2, 2}},
        {10, 10, 1, false, {1, 1}},
        {1920, 1080, 1920, true, {1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.maxWidth));
        EXPECT_EQ(X11CaptureEngine::streamSize(c.width, c.height, c.maxWidth, c.video), c.expected);
    }
    EXPECT_EQ(X11CaptureEngine::windowMismatchMessage(7, Rect{0, 0, 300, 200}, Rect{25, 0, 1512.5, 10},
                  Rect{0, 0, 0.1, 200}),
        "Window 7 capture geometry differs from its selected source (source: (0.0, 0.0, 300.0, 200.0), window: "
        "(25.0, 0.0, 1512.5, 10.0), content: (0.0, 0.0, 0.1, 200.0)). Refresh the catalogue or capture the display "
        "and select its visible target.");
}

TEST_F(CaptureEngineTest, DisplayPicturesDecodeWithTheRightColours)
{
    const xcb_window_t cover = painter_->window(0, 0, 1280, 800);
    X11CaptureEngine engine(tracker_, options());
    const auto record = desktop_->selected(Arguments{});
    ASSERT_TRUE(record) << record.error().message;

    const auto jpeg = capture(engine, *record, 1280, false);
    ASSERT_TRUE(jpeg) << jpeg.error().code << ": " << jpeg.error().message;
    EXPECT_EQ(jpeg->width, 1280);
    EXPECT_EQ(jpeg->height, 800);
    EXPECT_EQ(jpeg->activity, tracker_.snapshot());
    const auto picture = testing::decodeJpeg(jpeg->data);
    ASSERT_TRUE(picture);
    expectQuadrants(*picture);

    const auto video = capture(engine, *record, 640, true);
    ASSERT_TRUE(video) << video.error().code << ": " << video.error().message;
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 400);
    const auto decoded = testing::decodeH264(video->data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 640);
    expectQuadrants(*decoded);
    EXPECT_EQ(engine.streamsStarted(), 2);  // another format is another stream

    // The same source, size and format again: the running stream answers.
    const auto again = capture(engine, *record, 640, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(engine.streamsStarted(), 2);
    EXPECT_GE(again->displayTime, video->displayTime);
    engine.stop();
    EXPECT_FALSE(engine.streaming());
    painter_->destroy(cover);
}

TEST_F(CaptureEngineTest, CoveredWindowIsReadFromItsOwnPicture)
{
    const xcb_window_t target = painter_->window(100, 120, 200, 100);
    const xcb_window_t cover = painter_->window(50, 50, 400, 300, testing::Rgb{250, 250, 250});
    X11CaptureEngine engine(tracker_, options());
    const auto record = desktop_->selected(Arguments{nlohmann::json{{"window", target}}});
    ASSERT_TRUE(record);
    const auto frame = capture(engine, *record, 1440, false);
    ASSERT_TRUE(frame) << frame.error().code << ": " << frame.error().message;
    EXPECT_EQ(frame->width, 400);  // enlarged twice at most
    EXPECT_EQ(frame->height, 200);
    const auto picture = testing::decodeJpeg(frame->data);
    ASSERT_TRUE(picture);
    expectQuadrants(*picture);
    engine.stop();
    painter_->destroy(cover);
    painter_->destroy(target);
}

TEST_F(CaptureEngineTest, RunningStreamEncodesOnlyWhatChanged)
{
    const xcb_window_t quadrants = painter_->window(0, 0, 1280, 800);
    X11CaptureEngine engine(tracker_, options());
    auto record = desktop_->selected(Arguments{});
    ASSERT_TRUE(record);
    const auto first = capture(engine, *record, 320, false);
    ASSERT_TRUE(first);

    // A source of a new generation takes only pictures shown after it was asked for: with nothing
    // changed, an idle look confirms the stored picture again.
    record->source.generation = "d2";
    const auto confirmed = capture(engine, *record, 320, false);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->data, first->data);
    EXPECT_GT(confirmed->displayTime, first->displayTime);

    // A change is seen through its damage and encoded again.
    const testing::Rgb grey{128, 128, 128};
    const xcb_window_t cover = painter_->window(0, 0, 1280, 800, grey);
    record->source.generation = "d3";
    const auto changed = capture(engine, *record, 320, false);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->data, first->data);
    const auto picture = testing::decodeJpeg(changed->data);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(testing::near(picture->at(40, 40), grey));
    EXPECT_EQ(engine.streamsStarted(), 1);
    painter_->destroy(cover);
    painter_->destroy(quadrants);
}

// The stream keeps its picture memory from one look to the next: every picture still shows the
// display as it is at that look, at full size and scaled.
TEST_F(CaptureEngineTest, EveryVideoPictureShowsTheDisplayOfItsOwnLook)
{
    const struct {
        const char* name;
        std::int64_t maxWidth;
    } cases[] = {{"full size", 1280}, {"scaled", 640}};
    const testing::Rgb grey{128, 128, 128};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t quadrants = painter_->window(0, 0, 1280, 800);
        X11CaptureEngine engine(tracker_, options());
        auto record = desktop_->selected(Arguments{});
        ASSERT_TRUE(record);
        const auto looks = {"q1", "grey", "q2"};
        std::optional<xcb_window_t> cover;
        for (const std::string look : looks) {
            if (look == "grey")
                cover = painter_->window(0, 0, 1280, 800, grey);
            else if (cover)
                painter_->destroy(*std::exchange(cover, std::nullopt));
            record->source.generation = look;  // only a picture shown after the change
            const auto frame = capture(engine, *record, c.maxWidth, true);
            ASSERT_TRUE(frame) << look << ": " << frame.error().code << ": " << frame.error().message;
            const auto decoded = testing::decodeH264(frame->data);
            ASSERT_TRUE(decoded) << look;
            EXPECT_EQ(decoded->width, c.maxWidth);
            if (look == "grey") {
                EXPECT_TRUE(testing::near(decoded->at(decoded->width / 4, decoded->height / 4), grey));
                EXPECT_TRUE(testing::near(decoded->at(3 * decoded->width / 4, 3 * decoded->height / 4), grey));
            } else {
                expectQuadrants(*decoded);
            }
        }
        EXPECT_EQ(engine.streamsStarted(), 1);
        engine.stop();
        painter_->destroy(quadrants);
    }
}

TEST_F(CaptureEngineTest, FramedWindowOfAWindowManagerIsReadUnderItsCover)
{
    // The window manager runs for this test alone; windows that bypass it are not touched.
    testing::Launch launch;
    launch.program = "/usr/bin/openbox";
    launch.args = {"--sm-disable"};
    launch.env = server_->environment();
    launch.pipeStdin = false;
    testing::ToolProcess wm(launch);
    const xcb_window_t target = painter_->window(200, 150, 320, 200, std::nullopt, true);
    ASSERT_TRUE(painter_->waitUntilFramedAndShown(target));
    const auto record = desktop_->selected(Arguments{nlohmann::json{{"window", target}}});
    ASSERT_TRUE(record);
    const Rect at = record->source.rect();
    const xcb_window_t cover = painter_->window(static_cast<int>(at.x) - 10, static_cast<int>(at.y) - 10, 400, 300,
        testing::Rgb{250, 250, 250});

    X11CaptureEngine engine(tracker_, options());
    const auto frame = capture(engine, *record, 320, true);
    ASSERT_TRUE(frame) << frame.error().code << ": " << frame.error().message;
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 200);
    const auto decoded = testing::decodeH264(frame->data);
    ASSERT_TRUE(decoded);
    expectQuadrants(*decoded);
    engine.stop();
    painter_->destroy(cover);
    painter_->destroy(target);
}

// Fails the pictures of the first stream only.
class FlakyEncoder final : public H264Encoder {
public:
    explicit FlakyEncoder(bool broken) : broken_(broken) {}
    HandsResult<std::string> encode(const PixelBuffer& buffer) override
    {
        if (broken_)
            return failed("video_encode", "The H.264 frame could not be encoded");
        return H264Encoder::encode(buffer);
    }

private:
    bool broken_;
};

TEST_F(CaptureEngineTest, StoppedSinkGivesCaptureStoppedThenAFreshStream)
{
    const xcb_window_t cover = painter_->window(0, 0, 1280, 800);
    auto o = options();
    int made = 0;
    o.makeEncoder = [&made] { return std::make_unique<FlakyEncoder>(made++ == 0); };
    X11CaptureEngine engine(tracker_, std::move(o));
    const auto record = desktop_->selected(Arguments{});
    ASSERT_TRUE(record);

    const auto stopped = capture(engine, *record, 320, true);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, "capture_stopped");
    EXPECT_FALSE(engine.streaming());

    const auto fresh = capture(engine, *record, 320, true);
    ASSERT_TRUE(fresh) << fresh.error().code;
    EXPECT_EQ(engine.streamsStarted(), 2);
    const auto decoded = testing::decodeH264(fresh->data);
    ASSERT_TRUE(decoded);
    expectQuadrants(*decoded);
    painter_->destroy(cover);
}

TEST_F(CaptureEngineTest, SourcesThatNoLongerMatchAreRefused)
{
    const xcb_window_t window = painter_->window(10, 20, 64, 48);
    X11CaptureEngine engine(tracker_, options());
    const auto display = desktop_->selected(Arguments{});
    const auto shown = desktop_->selected(Arguments{nlohmann::json{{"window", window}}});
    ASSERT_TRUE(display);
    ASSERT_TRUE(shown);

    Source moved = shown->source;
    moved.x += 5;
    Source wider = display->source;
    wider.width += 10;
    const struct {
        const char* name;
        Source source;
        std::optional<std::uint32_t> window;
        std::optional<std::uint32_t> display;
        HandsFailure failure;
    } cases[] = {
        {"no display identifier", display->source, std::nullopt, std::nullopt,
            fail("stale_source", "Display is no longer available")},
        {"an unknown display", display->source, std::nullopt, 77777,
            fail("stale_source", "Display is no longer available")},
        {"a display of another size", wider, std::nullopt, display->displayId,
            fail("capture_geometry_mismatch", "Display geometry changed; refresh the catalogue and capture again")},
        {"a window that is gone", shown->source, 0x3fffff0, display->displayId,
            fail("stale_source", "Window is no longer capturable")},
        {"a window that moved", moved, window, std::nullopt,
            fail("capture_geometry_mismatch",
                X11CaptureEngine::windowMismatchMessage(
                    window, moved.rect(), Rect{10, 20, 64, 48}, Rect{0, 0, 64, 48}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each failure also ends the stream that ran before it.
        ASSERT_TRUE(engine.capture(display->source, "cd1", std::nullopt, display->displayId, 320, false));
        const auto frame = engine.capture(c.source, "other", c.window, c.display, 320, false);
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error(), c.failure);
        EXPECT_FALSE(engine.streaming());
    }
    painter_->destroy(window);
}

TEST_F(CaptureEngineTest, ScreenSaverBlanksTheStreamUntilTheLastPollTimesOut)
{
    auto o = options();
    int pauses = 0;
    o.sleep = [&pauses](std::chrono::nanoseconds pause) {
        EXPECT_EQ(pause, std::chrono::milliseconds(20));
        ++pauses;
        std::this_thread::sleep_for(pause);  // lets the blank samples flow
    };
    X11CaptureEngine engine(tracker_, std::move(o));
    const auto display = desktop_->selected(Arguments{});
    ASSERT_TRUE(display);
    xcb_force_screen_saver(painter_->connection(), XCB_SCREEN_SAVER_ACTIVE);
    std::free(xcb_get_input_focus_reply(painter_->connection(), xcb_get_input_focus(painter_->connection()), nullptr));
    const auto frame = capture(engine, *display, 320, false);
    xcb_force_screen_saver(painter_->connection(), XCB_SCREEN_SAVER_RESET);
    std::free(xcb_get_input_focus_reply(painter_->connection(), xcb_get_input_focus(painter_->connection()), nullptr));
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().code, "capture_timeout");
    EXPECT_EQ(pauses, X11CaptureEngine::maxPolls);
    EXPECT_FALSE(engine.streaming());

    // With the saver off a picture arrives again.
    EXPECT_TRUE(capture(engine, *display, 320, false));
}

} // namespace
} // namespace pelorin
