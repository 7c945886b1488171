// The screen-control helper's video path on a 1920x1080 display whose content keeps moving: how
// many pictures a second the capture stream delivers at full width, and what grabbing,
// conversion to 4:2:0 and encoding one picture cost apiece.

#include "benchmarks/BenchGoals.h"
#include "helper/H264Encoder.h"
#include "helper/X11CaptureEngine.h"

#include <benchmark/benchmark.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

// Starts a private X server, keeps a box moving on it, and measures the stages of the video path
// against it: the capture stream, a raw shared-memory grab, the colour conversion and the encoder.
// The server starts at the first call of server() and is shared by the benchmarks that need a
// display; an empty display name tells them it is not there. MovingContent draws from its own
// thread over its own connection for as long as the object lives. The capture rate is the one
// figure with a goal.
extern char** environ;

namespace pelorin {
namespace {

// The same size is written out in the server's -screen argument, and the row length in busyPicture
// follows from it, so these have to change together.
constexpr int width = 1920;
constexpr int height = 1080;

// An X server of the benchmark's own, on the first free display number.
class Server {
public:
    // Waits until the server can be used: -displayfd makes Xvfb pick a free display, then write
    // its number to the pipe. If the pipe or the start fails, display_ stays empty.
    Server()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child has no use for the read end. The write end stays open across the start, under
        // the same number that is passed in the arguments.
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
            "1920x1080x24", nullptr};
        if (posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        char buffer[16] = {};
        std::size_t got = 0;
        // Reads byte by byte up to the newline, leaving room for the terminator: "99" and a
        // newline give ":99". The parent has closed its own write end by now, so a server that
        // exits early ends the read instead of leaving it waiting.
        while (got < sizeof buffer - 1) {
            const ssize_t n = ::read(pipeFds[0], buffer + got, 1);
            if (n <= 0 || buffer[got] == '\n')
                break;
            ++got;
        }
        ::close(pipeFds[0]);
        buffer[got] = '\0';
        if (got > 0)
            display_ = std::string(":") + buffer;
    }
    ~Server()
    {
        // The test matters beyond skipping needless work: kill with -1 would signal every process
        // this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A full-screen window with a box that moves and changes colour every few milliseconds.
class MovingContent {
public:
    // The thread gets its own copy of the name, so it does not depend on the caller's string.
    explicit MovingContent(const std::string& display)
        : thread_([this, display] { run(display); })
    {
    }
    ~MovingContent()
    {
        // The thread uses the members, so it has to finish before they go; destroying a
        // std::thread that was not joined would end the program.
        stop_ = true;
        thread_.join();
    }

private:
    void run(const std::string& display)
    {
        xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t window = xcb_generate_id(x);
        // The values must stand in the order of the mask's bits: first the background pixel, then
        // override-redirect.
        const std::uint32_t values[] = {0x202830, 1};
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(x, window);
        const xcb_gcontext_t gc = xcb_generate_id(x);
        xcb_create_gc(x, gc, window, 0, nullptr);
        for (std::uint32_t step = 0; !stop_; ++step) {
            xcb_clear_area(x, 0, window, 0, 0, width, height);
            // The multiplier is odd, so successive steps give different colours: step 0 gives 0
            // and step 1 gives 0x3779b1.
            const std::uint32_t colour = (step * 2654435761U) & 0xffffff;
            xcb_change_gc(x, gc, XCB_GC_FOREGROUND, &colour);
            // Keeps the whole box on the screen: x stays below 1320 and y below 680, so the right
            // edge reaches 1919 at most. Step 60 lands at x = 60, y = 100.
            const xcb_rectangle_t box{static_cast<std::int16_t>((step * 23) % (width - 600)),
                static_cast<std::int16_t>((step * 13) % (height - 400)), 600, 400};
            xcb_poly_fill_rectangle(x, window, gc, 1, &box);
            // Asks for a reply merely to wait for it. That sends the buffered requests and holds
            // the thread until the server has handled them, so drawing cannot run ahead of the
            // display.
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        xcb_disconnect(x);
    }

    // Declared before thread_, because members are initialised in this order and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Created on first use and stopped at program exit, so a run of benchmarks without a display
// starts no server.
Server& server()
{
    static Server s;
    return s;
}

// Stands in for activity tracking, which the engine's constructor asks for: it reports itself
// available and returns an empty activity.
class NoTracker final : public ActivityTracker {
public:
    void startIfPermitted() override {}
    bool isAvailable() const override { return true; }
    Activity snapshot() override { return {}; }
};

PixelBuffer busyPicture()
{
    PixelBuffer picture(width, height);
    // A row has 7680 bytes, and 7680 * 7 is a multiple of 256, so the first term alone would make
    // all rows identical. The second shifts each row by 3: row 1 starts with 3, row 2 with 6.
    for (std::size_t i = 0; i < picture.bytes.size(); ++i)
        picture.bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 7680 * 3) & 0xff);
    return picture;
}

// `video.capture` at full width in a loop: distinct pictures a second from the running stream.
void videoCapturePictures(benchmark::State& state)
{
    if (server().display().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    MovingContent content(server().display());
    NoTracker tracker;
    X11CaptureEngine::Options options;
    options.displayName = server().display();
    X11CaptureEngine engine(tracker, options);
    xcb_connection_t* x = xcb_connect(server().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    auto* monitors = xcb_randr_get_monitors_reply(x, xcb_randr_get_monitors(x, root, 1), nullptr);
    // The name points into the reply, so it has to be read before the reply is freed.
    const std::uint32_t displayId = xcb_randr_get_monitors_monitors_iterator(monitors).data->name;
    std::free(monitors);
    xcb_disconnect(x);
    const Source source("display", "g", Rect{0, 0, width, height});

    // The pace is that of the running stream, from the first picture on: the stream looks at most
    // 30 times a second, so its start would keep any run below 30 however fast each look is.
    // What the start takes is told on its own.
    std::uint64_t lastTime = 0;
    std::string lastData;
    int pictures = 0;  // new pictures only: an idle look refreshes the time alone
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> first;
    for (auto _ : state) {
        const auto frame = engine.capture(source, "c", std::nullopt, displayId, width, true);
        if (!frame) {
            state.SkipWithError(frame.error().code.c_str());
            break;
        }
        // Both must differ. A repeated frame has the old time, and an idle look has a new time
        // with the old data; neither is a new picture.
        if (frame->displayTime != lastTime && frame->data != lastData) {
            ++pictures;
            if (!first)
                first = std::chrono::steady_clock::now();
        }
        lastTime = frame->displayTime;
        lastData = frame->data;
        // Asks far more often than the stream's 30 looks a second, so the count reflects the
        // stream and not this loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto end = std::chrono::steady_clock::now();
    if (first) {
        // 150 pictures in the 5 seconds after the first give 30. Without any picture both counters
        // are left out.
        state.counters["pictures_per_second"] = pictures / std::chrono::duration<double>(end - *first).count();
        state.counters["start_ms"] = std::chrono::duration<double, std::milli>(*first - start).count();
    }
    engine.stop();
}
// Real time decides when the run is long enough, since the loop mostly sleeps and uses little CPU.
// Both settings are part of the name in the goal.
BENCHMARK(videoCapturePictures)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// One shared-memory grab of the whole display.
void grabDisplay(benchmark::State& state)
{
    if (server().display().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    MovingContent content(server().display());
    xcb_connection_t* x = xcb_connect(server().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    // The segment, 8,294,400 bytes, is marked for removal right after the attach request, so the
    // kernel frees it with the last detach even if the run breaks off.
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* address = ::shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(x);
    xcb_shm_attach(x, segment, id, 0);
    ::shmctl(id, IPC_RMID, nullptr);
    PixelBuffer picture(width, height);
    for (auto _ : state) {
        // The server writes the pixels into the segment, and the reply just says that it is done.
        // Copying before the reply could pick up an unfinished picture.
        auto* reply = xcb_shm_get_image_reply(x,
            xcb_shm_get_image(x, root, 0, 0, width, height, ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0), nullptr);
        std::memcpy(picture.bytes.data(), address, size);
        std::free(reply);
        benchmark::DoNotOptimize(picture.bytes.data());
    }
    xcb_shm_detach(x, segment);
    ::shmdt(address);
    xcb_disconnect(x);
}
BENCHMARK(grabDisplay)->Unit(benchmark::kMillisecond);

void convertToI420(benchmark::State& state)
{
    // The same picture as encodePicture with argument 0, which is what makes subtracting one time
    // from the other meaningful.
    const PixelBuffer picture = busyPicture();
    I420Picture planes;
    for (auto _ : state) {
        H264Encoder::toI420(picture, planes);
        benchmark::DoNotOptimize(planes.y.data());
    }
}
BENCHMARK(convertToI420)->Unit(benchmark::kMillisecond);

// A picture of the moving display, grabbed once through a running stream's engine.
PixelBuffer screenPicture()
{
    PixelBuffer picture(width, height);
    if (server().display().empty())
        return picture;
    MovingContent content(server().display());
    // Gives the drawing thread time to map its window and paint a few steps; otherwise the grab
    // could find an empty screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    xcb_connection_t* x = xcb_connect(server().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    auto* image = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, width, height, ~0U), nullptr);
    // A failed request gives null, and a shorter image would make the copy read past the reply.
    if (image != nullptr && static_cast<std::size_t>(xcb_get_image_data_length(image)) >= picture.bytes.size())
        std::memcpy(picture.bytes.data(), xcb_get_image_data(image), picture.bytes.size());
    std::free(image);
    xcb_disconnect(x);
    return picture;
}

// Conversion and encoding together; the encoding alone is this less the conversion. Noise is the
// worst case; the display's own picture is what the stream meets.
void encodePicture(benchmark::State& state)
{
    const PixelBuffer picture = state.range(0) == 0 ? busyPicture() : screenPicture();
    H264Encoder encoder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto stream = encoder.encode(picture);
        if (!stream) {
            state.SkipWithError(stream.error().code.c_str());
            break;
        }
        // Keeps the size of the last encoded picture, not a sum or a mean.
        bytes = stream->size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(encodePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::notBelow("video.capture at 1920 wide on a moving 1920x1080 display (pictures a second)",
                   "videoCapturePictures/min_time:5.000/real_time", "pictures_per_second", 30),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
