#include "helper/HandsHelper.h"

#include "tests/tools/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pelorin {
namespace {

using nlohmann::json;

// What the fakes were asked, shared with the test that owns them.
struct Calls {
    int trackerStarts = 0;
    int selections = 0;
    int captures = 0;
    int stops = 0;
    int capturesMade = 0;
    std::int64_t maxWidth = 0;
    bool video = false;
    std::string inputOperation;
};

struct World {
    Calls calls;
    bool trackerAvailable = true;
    bool unlocked = true;
    bool screenCapture = true;
    std::optional<std::string> clipboard;
    std::optional<HandsFailure> verifyFailure;
    double uptime = 1000;
    Activity activity{2.5, 17, "gen-a"};
};

class FakeTracker final : public ActivityTracker {
public:
    explicit FakeTracker(World& w) : w_(w) {}
    void startIfPermitted() override { ++w_.calls.trackerStarts; }
    bool isAvailable() const override { return w_.trackerAvailable; }
    Activity snapshot() override { return w_.activity; }

private:
    World& w_;
};

class FakeDesktop final : public Desktop {
public:
    explicit FakeDesktop(World& w) : w_(w) {}
    bool unlocked() override { return w_.unlocked; }
    HandsResult<Done> requireUnlocked() override
    {
        if (!w_.unlocked)
            return failed("desktop_locked", "Unlock the computer and log into its active console session");
        return Done{};
    }
    HandsResult<json> catalogue() override { return json{{"displays", json::array()}}; }
    HandsResult<SourceRecord> selected(const Arguments&) override
    {
        ++w_.calls.selections;
        return SourceRecord{Source("display:1", "gen-1", Rect{0, 0, 1600, 900}), "cap-1", std::nullopt, 1, {}, {}, {}};
    }
    HandsResult<SourceRecord> verified(const Source& source) override
    {
        if (w_.verifyFailure)
            return Unexpected{*w_.verifyFailure};
        return SourceRecord{source, "cap-1", std::nullopt, 1, {}, {}, {}};
    }
    HandsResult<RunningApplication> app(const SourceRecord&) override { return RunningApplication{}; }
    HandsResult<RunningApplication> targetAt(double, double, const SourceRecord&) override
    {
        return RunningApplication{};
    }
    HandsResult<Done> requireForeground(const SourceRecord&) override { return Done{}; }

private:
    World& w_;
};

class FakePlatform final : public HelperPlatform {
public:
    explicit FakePlatform(World& w) : w_(w) {}
    bool screenCaptureAllowed() override { return w_.screenCapture; }
    bool accessibilityAllowed() override { return true; }
    bool inputMonitoringAllowed() override { return w_.trackerAvailable; }
    std::optional<std::string> clipboardText() override { return w_.clipboard; }

private:
    World& w_;
};

class FakeCapture final : public CaptureEngine {
public:
    explicit FakeCapture(World& w) : w_(w) {}
    HandsResult<CapturedFrame> capture(const Source&, const std::string&, std::optional<std::uint32_t>,
        std::optional<std::uint32_t>, std::int64_t maxWidth, bool video) override
    {
        ++w_.calls.captures;
        w_.calls.maxWidth = maxWidth;
        w_.calls.video = video;
        return CapturedFrame{"\xff\xd8\xff", 800, 450, w_.activity, 1.7e12, 5};
    }
    void stop() override { ++w_.calls.stops; }

private:
    World& w_;
};

class FakeInput final : public InputController {
public:
    explicit FakeInput(World& w) : w_(w) {}
    HandsResult<json> run(const std::string& operation, const Arguments&) override
    {
        w_.calls.inputOperation = operation;
        return json{{"status", "ok"}};
    }

private:
    World& w_;
};

class HandsHelperTest : public ::testing::Test {
protected:
    HandsServices services(std::optional<std::string> bundleFolder = std::nullopt)
    {
        HandsServices s;
        s.tracker = std::make_unique<FakeTracker>(world);
        s.desktop = std::make_unique<FakeDesktop>(world);
        s.platform = std::make_unique<FakePlatform>(world);
        s.makeCaptureEngine = [this](ActivityTracker&) {
            ++world.calls.capturesMade;
            return std::make_unique<FakeCapture>(world);
        };
        s.makeInputController = [this](Desktop&, ActivityTracker&) { return std::make_unique<FakeInput>(world); };
        s.uptime = [this] { return world.uptime; };
        s.bundle = HelperBundle(std::move(bundleFolder));
        return s;
    }

    // The failure's code and message, or "ok".
    static std::string outcome(const HandsResult<json>& r)
    {
        return r ? std::string("ok") : r.error().code + ": " + r.error().message;
    }

    World world;
};

TEST_F(HandsHelperTest, GuardsOfTheRequestLayer)
{
    const struct {
        const char* name;
        std::string operation;
        json args;
        std::function<void(World&)> arrange;
        std::string outcome;
        int selections;
    } cases[] = {
        {"unknown operation", "zoom", json::object(), nullptr, "unsupported_operation: Unsupported native operation", 0},
        {"operation in another case", "Diagnostics", json::object(), nullptr,
            "unsupported_operation: Unsupported native operation", 0},
        {"activity while locked", "activity", json::object(),
            [](World& w) {
                w.unlocked = false;
                w.trackerAvailable = false;
            },
            "desktop_locked: Unlock the computer and log into its active console session", 0},
        {"activity without tracker", "activity", json::object(), [](World& w) { w.trackerAvailable = false; },
            "input_monitoring_denied: Input monitoring is unavailable; Quorrel Helper needs XInput 2.2 on this "
            "display. If the X server offers it, choose Restart screen control in Pelorin Desk",
            0},
        {"png", "capture", json{{"format", "png"}}, nullptr,
            "unsupported_format: Native capture returns bounded JPEG frames", 0},
        {"video asking for h264", "video.capture", json{{"format", "h264"}}, nullptr,
            "unsupported_format: Native capture returns bounded JPEG frames", 0},
        {"format not a string is ignored", "capture", json{{"format", 5}}, nullptr, "ok", 1},
        {"retain true", "capture", json{{"retain", true}, {"format", "png"}}, nullptr,
            "archive_disabled: Native frames are memory-only; retaining screenshots is disabled", 0},
        {"retain false", "capture", json{{"retain", false}}, nullptr, "ok", 1},
        {"retain not a boolean is ignored", "capture", json{{"retain", "yes"}}, nullptr, "ok", 1},
        {"screen not readable", "capture", json{{"retain", true}}, [](World& w) { w.screenCapture = false; },
            "screen_recording_denied: Quorrel Helper cannot read the screen of this display; check that the X "
            "server allows it. If it does, choose Restart screen control in Pelorin Desk",
            0},
        {"maxWidth 0", "capture", json{{"maxWidth", 0}}, nullptr, "invalid_request: Invalid maxWidth", 1},
        {"maxWidth 2561", "capture", json{{"maxWidth", 2561}}, nullptr, "invalid_request: Invalid maxWidth", 1},
        {"source changed while capturing", "capture", json::object(),
            [](World& w) { w.verifyFailure = fail("stale_source", "Display is no longer available"); },
            "stale_source: Display is no longer available", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = World{};
        if (c.arrange)
            c.arrange(world);
        HandsHelper helper(services());
        EXPECT_EQ(outcome(helper.handle(c.operation, c.args)), c.outcome);
        EXPECT_EQ(world.calls.trackerStarts, 1);
        EXPECT_EQ(world.calls.selections, c.selections);
    }
}

TEST_F(HandsHelperTest, CaptureValue)
{
    HandsHelper helper(services());
    const auto value = helper.handle("video.capture", json{{"maxWidth", 800.0}});
    ASSERT_TRUE(value.has_value()) << value.error().message;
    const json& v = *value;
    EXPECT_EQ(v.size(), 12u);
    EXPECT_EQ(v["imageBase64"], "/9j/");
    EXPECT_EQ(v["codec"], "h264");
    EXPECT_EQ(v["mimeType"], "video/h264");
    EXPECT_EQ(v["keyframe"], true);
    EXPECT_EQ(v["pixelWidth"], 800);
    EXPECT_EQ(v["pixelHeight"], 450);
    EXPECT_DOUBLE_EQ(v["scale"].get<double>(), 800.0 / 1600.0);
    EXPECT_DOUBLE_EQ(v["scaleY"].get<double>(), 450.0 / 900.0);
    EXPECT_TRUE(v["archived"].is_null());
    EXPECT_EQ(v["source"]["id"], "display:1");
    EXPECT_EQ(v["localActivity"], (json{{"idleSeconds", 2.5}, {"localActivitySequence", 17}, {"trackerGeneration", "gen-a"}}));
    EXPECT_EQ(v["capturedAt"], 1.7e12);
    EXPECT_EQ(world.calls.maxWidth, 800);
    EXPECT_TRUE(world.calls.video);

    const auto jpeg = helper.handle("capture", json::object());
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ((*jpeg)["codec"], "jpeg");
    EXPECT_EQ((*jpeg)["mimeType"], "image/jpeg");
    EXPECT_EQ(world.calls.maxWidth, 1440);
    EXPECT_EQ(world.calls.capturesMade, 1);  // one engine for the life of the helper
}

TEST_F(HandsHelperTest, CaptureSessionsAndTheIdleStream)
{
    HandsHelper helper(services());
    // Before any capture the session is empty: only an explicit empty session stops anything.
    EXPECT_EQ(*helper.handle("capture.stop", json::object()), (json{{"stopped", false}}));
    EXPECT_EQ(*helper.handle("capture.stop", json{{"captureSession", ""}}), (json{{"stopped", true}}));

    world.uptime = 1010;
    // A capture refused on maxWidth still counts and still names its session.
    EXPECT_FALSE(helper.handle("capture", json{{"captureSession", "a"}, {"maxWidth", 0}}).has_value());
    EXPECT_EQ(helper.lastCaptureRequest(), 1010);
    EXPECT_EQ(helper.captureSession(), "a");
    EXPECT_EQ(world.calls.captures, 0);
    const int stopsBefore = world.calls.stops;
    EXPECT_EQ(*helper.handle("capture.stop", json{{"captureSession", "b"}}), (json{{"stopped", false}}));
    EXPECT_EQ(world.calls.stops, stopsBefore);
    EXPECT_EQ(*helper.handle("capture.stop", json{{"captureSession", "a"}}), (json{{"stopped", true}}));

    ASSERT_TRUE(helper.handle("capture", json{{"captureSession", 7}}).has_value());
    EXPECT_EQ(helper.captureSession(), "local");
    EXPECT_EQ(*helper.handle("capture.stop", json::object()), (json{{"stopped", true}}));

    const int stops = world.calls.stops;
    world.uptime = 1025;  // exactly 15 s later: not yet
    helper.reapIdleStream();
    EXPECT_EQ(world.calls.stops, stops);
    world.uptime = 1025.5;
    helper.reapIdleStream();
    helper.reapIdleStream();
    EXPECT_EQ(world.calls.stops, stops + 2);  // every tick stops again until the next capture
}

TEST_F(HandsHelperTest, IdleCheckWithoutAnyCaptureMakesTheEngine)
{
    HandsHelper helper(services());
    world.uptime = 1014;
    helper.reapIdleStream();
    EXPECT_EQ(world.calls.capturesMade, 0);
    world.uptime = 1016;
    helper.reapIdleStream();
    EXPECT_EQ(world.calls.capturesMade, 1);
    EXPECT_EQ(world.calls.stops, 1);
}

TEST_F(HandsHelperTest, ActivityIdleClipboardAndInput)
{
    HandsHelper helper(services());
    EXPECT_EQ(*helper.handle("activity", json::object()),
        (json{{"idleSeconds", 2.5}, {"localActivitySequence", 17}, {"trackerGeneration", "gen-a"}}));
    EXPECT_EQ(*helper.handle("idle", json::object()), json(2.5));
    EXPECT_EQ(*helper.handle("catalogue", json::object()), (json{{"displays", json::array()}}));

    const struct {
        const char* name;
        std::optional<std::string> clipboard;
        std::string outcome;
    } clips[] = {
        {"8192 bytes", std::string(8192, 'c'), "ok"},
        {"8193 bytes", std::string(8193, 'c'), "clipboard_too_large: Clipboard text exceeds the 8 KiB limit"},
        {"no text", std::nullopt, "ok"},
    };
    for (const auto& c : clips) {
        world.clipboard = c.clipboard;
        const auto r = helper.handle("clipboard.read", json::object());
        EXPECT_EQ(outcome(r), c.outcome) << c.name;
        if (r) {
            EXPECT_EQ((*r)["text"], c.clipboard.value_or("")) << c.name;
        }
    }
    world.unlocked = false;
    EXPECT_EQ(outcome(helper.handle("clipboard.read", json::object())),
        "desktop_locked: Unlock the computer and log into its active console session");

    for (const char* operation : {"activate", "click", "move", "drag", "scroll", "type", "key", "clipboard.write"}) {
        EXPECT_EQ(*helper.handle(operation, json::object()), (json{{"status", "ok"}}));
        EXPECT_EQ(world.calls.inputOperation, operation);
    }
}

TEST_F(HandsHelperTest, DiagnosticsReadTheHelperFolderOnce)
{
    const testing::TempDir folder;
    std::ofstream(folder.path() + "/Info.json")
        << R"({"identifier": "com.tessary.quorrel.helper", "QuorrelBuildID": "b-42", "QuorrelPermissionSetupVersion": 1})";
    std::ofstream(folder.path() + "/source-identity.json") << R"({"commit": "abc"})";
    world.trackerAvailable = false;
    HandsHelper helper(services(folder.path()));
    const auto first = helper.handle("diagnostics", json::object());
    ASSERT_TRUE(first.has_value());
    const json& d = *first;
    EXPECT_EQ(d.size(), 11u);
    EXPECT_EQ(d["platform"], "linux");
    EXPECT_EQ(d["protocolVersion"], 1);
    EXPECT_EQ(d["sourceIdentity"], (json{{"commit", "abc"}}));
    EXPECT_EQ(d["bundleId"], "com.tessary.quorrel.helper");
    EXPECT_EQ(d["buildId"], "b-42");
    EXPECT_EQ(d["screenRecording"], true);
    EXPECT_EQ(d["inputMonitoring"], false);
    EXPECT_EQ(d["activityTracker"], false);
    EXPECT_EQ(d["unlocked"], true);
    EXPECT_TRUE(d["instructions"].get<std::string>().ends_with("Diagnostics never request permission."));

    // The source identity is kept for the life of the process.
    std::ofstream(folder.path() + "/source-identity.json") << R"({"commit": "changed"})";
    EXPECT_EQ((*helper.handle("diagnostics", json::object()))["sourceIdentity"], (json{{"commit", "abc"}}));

    const struct {
        const char* name;
        const char* info;
        const char* identity;
        const char* bundleId;
        const char* buildId;
    } broken[] = {
        {"nothing there", nullptr, nullptr, "unbundled", "unknown"},
        {"identity not an object", R"({"identifier": "x"})", "[1, 2]", "x", "unknown"},
        {"build id not a text", R"({"identifier": 5, "QuorrelBuildID": 7})", "{broken", "unbundled", "unknown"},
    };
    for (const auto& c : broken) {
        const testing::TempDir other;
        if (c.info)
            std::ofstream(other.path() + "/Info.json") << c.info;
        if (c.identity)
            std::ofstream(other.path() + "/source-identity.json") << c.identity;
        HandsHelper plain(services(other.path()));
        const json diagnostics = *plain.handle("diagnostics", json::object());
        EXPECT_EQ(diagnostics["sourceIdentity"], json::object()) << c.name;
        EXPECT_EQ(diagnostics["bundleId"], c.bundleId) << c.name;
        EXPECT_EQ(diagnostics["buildId"], c.buildId) << c.name;
    }
}

} // namespace
} // namespace pelorin
