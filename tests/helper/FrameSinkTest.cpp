#include "helper/FrameSink.h"

#include "helper/JpegWriter.h"
#include "tests/helper/support/PictureCheck.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

constexpr std::uint64_t second = 1'000'000'000;

class CountingTracker final : public ActivityTracker {
public:
    void startIfPermitted() override {}
    bool isAvailable() const override { return true; }
    Activity snapshot() override { return Activity{0.5, ++count, "run-1"}; }
    std::int64_t count = 0;
};

// An encoder that fails every picture.
class BrokenEncoder final : public H264Encoder {
public:
    HandsResult<std::string> encode(const PixelBuffer&) override
    {
        return failed("video_encode", "The H.264 frame could not be encoded");
    }
};

struct SinkFixture {
    std::uint64_t ticks = 100 * second;
    double wall = 1.7e12;
    CountingTracker tracker;
    FrameSink sink;

    explicit SinkFixture(bool video = false, std::unique_ptr<H264Encoder> encoder = nullptr)
        : sink(tracker, video, std::move(encoder), CaptureClock{[this] { return ticks; }, [this] { return wall; }})
    {
    }

    void complete(std::uint64_t at, int width = 64, int height = 48)
    {
        sink.consume(CaptureSample{0, at, testing::quadrantPicture(width, height)});
    }
    void status(FrameStatus s, std::optional<std::uint64_t> at)
    {
        sink.consume(CaptureSample{static_cast<int>(s), at, std::nullopt});
    }
    std::optional<CapturedFrame> latest(std::uint64_t notBefore = 0)
    {
        auto frame = sink.frame(notBefore);
        EXPECT_TRUE(frame) << frame.error().code;
        return frame ? *frame : std::nullopt;
    }
};

TEST(FrameSinkTest, FreshnessFollowsTheLastConfirmation)
{
    const struct {
        const char* name;
        std::optional<double> confirmed;
        double at;
        bool fresh;
    } cases[] = {
        {"never confirmed", std::nullopt, 10, false},
        {"just confirmed", 10, 10, true},
        {"exactly five seconds on", 10, 15, true},
        {"past five seconds", 10, 15.001, false},
        {"confirmed in the future", 10, 9.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureFreshness{c.confirmed}.isFresh(c.at), c.fresh);
    }
    CaptureFreshness freshness;
    freshness.observe(1, 3);
    EXPECT_FALSE(freshness.confirmedAt);  // idle confirms only what was confirmed
    freshness.complete(4);
    freshness.observe(0, 9);
    EXPECT_EQ(freshness.confirmedAt, 4);
    freshness.observe(1, 6);
    EXPECT_EQ(freshness.confirmedAt, 6);
    freshness.observe(2, 7);
    EXPECT_FALSE(freshness.confirmedAt);
}

TEST(FrameSinkTest, CompleteJpegIsKeptAndShared)
{
    SinkFixture f;
    const std::uint64_t shown = f.ticks - second / 4;
    f.complete(shown);
    const auto frame = f.latest();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 48);
    EXPECT_EQ(frame->displayTime, shown);
    EXPECT_DOUBLE_EQ(frame->capturedAt, f.wall - 250.0);
    EXPECT_EQ(frame->activity.localActivitySequence, 1);
    const auto decoded = testing::decodeJpeg(frame->data);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(testing::near(decoded->at(48, 36), testing::quadrantColours[3]));

    // Not consumed; a later bar hides it until a newer picture arrives.
    EXPECT_EQ(f.latest(shown)->data, frame->data);
    EXPECT_FALSE(f.latest(shown + 1));
}

TEST(FrameSinkTest, IdleSamplesRefreshTheStoredPicture)
{
    SinkFixture f;
    f.complete(f.ticks - 10);
    const auto first = f.latest();
    f.ticks += 3 * second;
    f.wall += 3000;
    f.status(FrameStatus::idle, f.ticks);
    const auto refreshed = f.latest(first->displayTime + 1);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->data, first->data);
    EXPECT_EQ(refreshed->displayTime, f.ticks);
    EXPECT_DOUBLE_EQ(refreshed->capturedAt, f.wall);
    EXPECT_EQ(refreshed->activity.localActivitySequence, 2);

    // Five seconds after the idle confirmation it is still current; a moment later it is stale.
    f.ticks += 5 * second;
    EXPECT_TRUE(f.latest());
    f.ticks += 1;
    const auto stale = f.sink.frame();
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(),
        fail("capture_stale", "Screen capture stopped delivering current frames; refresh the stream"));
    EXPECT_FALSE(f.latest());  // the stale picture is gone
}

TEST(FrameSinkTest, SamplesThatClearOrLeaveThePicture)
{
    const struct {
        const char* name;
        std::optional<int> status;
        std::optional<std::uint64_t> displayOffset;  // from now; nothing: no display time
        bool zero;
        bool kept;
    } cases[] = {
        {"no status", std::nullopt, 0, false, true},
        {"no display time", 1, std::nullopt, false, false},
        {"display time zero", 1, 0, true, false},
        {"display time after now", 1, 5, false, false},
        {"blank", static_cast<int>(FrameStatus::blank), 0, false, false},
        {"suspended", static_cast<int>(FrameStatus::suspended), 0, false, false},
        {"complete without a picture", 0, 0, false, true},
        {"too wide a picture", 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkFixture f;
        f.complete(f.ticks - 1);
        std::optional<std::uint64_t> at;
        if (c.zero)
            at = 0;
        else if (c.displayOffset)
            at = f.ticks + *c.displayOffset;
        CaptureSample sample{c.status, at, std::nullopt};
        if (std::string_view(c.name) == "too wide a picture")
            sample.image = PixelBuffer(2561, 2);
        f.sink.consume(sample);
        EXPECT_EQ(f.latest().has_value(), c.kept);
    }
}

TEST(FrameSinkTest, FailingEncoderStopsTheSinkForGood)
{
    SinkFixture f(true, std::make_unique<BrokenEncoder>());
    f.complete(f.ticks - 1);
    const struct {
        const char* name;
    } polls[] = {{"after the failure"}, {"after a later picture"}};
    for (const auto& p : polls) {
        SCOPED_TRACE(p.name);
        const auto frame = f.sink.frame();
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error().code, "capture_stopped");
        f.complete(f.ticks - 1);
    }

    SinkFixture live(true);
    live.complete(live.ticks - 1, 64, 48);
    const auto video = live.latest();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->data.substr(0, 4), std::string("\0\0\0\1", 4));
    live.sink.streamStopped();
    EXPECT_EQ(live.sink.frame().error().code, "capture_stopped");
}

TEST(FrameSinkTest, JpegWriterRefusesWhatIsTooLarge)
{
    const auto picture = testing::quadrantPicture(64, 48);
    EXPECT_TRUE(JpegWriter::write(picture));
    EXPECT_FALSE(JpegWriter::write(picture, 100));
    EXPECT_FALSE(JpegWriter::write(PixelBuffer(2561, 2)));
    EXPECT_FALSE(JpegWriter::write(PixelBuffer(2, 4097)));
}

} // namespace
} // namespace pelorin
