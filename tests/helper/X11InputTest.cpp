// Input as the owner's desktop receives it: a real X server of the test's own with a window
// manager, a painted window that reports what reaches it, the raw-event tracker, the clipboard.
#include "helper/DesktopCatalogue.h"
#include "helper/KeyCombo.h"
#include "helper/LocalInputGuard.h"
#include "helper/X11ActivityTracker.h"
#include "helper/X11Clipboard.h"
#include "helper/X11DesktopPlatform.h"
#include "helper/X11InputController.h"
#include "helper/X11PostedInput.h"
#include "tests/helper/support/X11TestDesk.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace pelorin {
namespace {

using nlohmann::json;
using testing::Launch;
using testing::ToolProcess;
using testing::X11TestDesk;

std::string outcomeOf(const HandsResult<json>& result)
{
    return result ? result->dump() : result.error().code + ": " + result.error().message;
}

TEST(KeyComboTest, ParseComboTable)
{
    using namespace key_modifier;
    const std::string modifier = "invalid_key: Unsupported or duplicate key modifier";
    const std::string invalid = "invalid_key: Invalid key combination";
    const std::string unsupported = "invalid_key: Unsupported key; use a named key or type text";
    const struct {
        const char* text;
        std::optional<KeyCombo> combo;
        std::string failure;
    } cases[] = {
        {"cmd+shift+a", KeyCombo{'a', command | shift}, ""},
        {" CMD + Shift +A ", KeyCombo{'a', command | shift}, ""},
        {"ctrl+alt+delete", KeyCombo{0xffff, control | option}, ""},
        {"control+option+backspace", KeyCombo{0xff08, control | option}, ""},
        {"return", KeyCombo{0xff0d, 0}, ""},
        {"esc", KeyCombo{0xff1b, 0}, ""},
        {"shift+f12", KeyCombo{0xffc9, shift}, ""},
        {"cmd+`", KeyCombo{'`', command}, ""},
        {"cmd+\\", KeyCombo{'\\', command}, ""},
        {"pagedown", KeyCombo{0xff56, 0}, ""},
        {"cmd+ctrl+alt+shift+z", KeyCombo{'z', command | control | option | shift}, ""},
        {"cmd+command+a", std::nullopt, modifier},
        {"a+cmd", std::nullopt, modifier},
        {"fn+a", std::nullopt, modifier},
        {"cmd+a+a", std::nullopt, invalid},
        {"cmd++", std::nullopt, invalid},
        {"cmd+ctrl+alt+shift+option+a", std::nullopt, invalid},
        {"", std::nullopt, unsupported},
        {"cmd+plus", std::nullopt, unsupported},
        {"cmd+é", std::nullopt, unsupported},
        {"f13", std::nullopt, unsupported},
    };
    for (const auto& c : cases) {
        const auto parsed = parseCombo(c.text);
        if (c.combo) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, *c.combo) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().code + ": " + parsed.error().message, c.failure) << c.text;
        }
    }
}

TEST(LocalInputGuardTest, ValidateTakeoverTable)
{
    const Activity quiet{5.0, 7, "GEN"};
    const json expected = {{"expectedLocalActivitySequence", 7}, {"expectedTrackerGeneration", "GEN"},
        {"idleGuardSeconds", 2}};
    const auto with = [&](json change) {
        json args = expected;
        args.update(change);
        return args;
    };
    const std::string tookControl = "local_activity: Local input took control; capture a fresh frame and reclaim control";
    const struct {
        const char* name;
        Activity activity;
        json args;
        bool held;
        std::string failure;  // empty: allowed
    } cases[] = {
        {"quiet since the frame", quiet, expected, false, ""},
        {"no idle guard", Activity{0, 7, "GEN"}, with({{"idleGuardSeconds", 0}}), false, ""},
        {"longest idle guard", Activity{3600, 7, "GEN"}, with({{"idleGuardSeconds", 3600}}), false, ""},
        {"other generation", Activity{5, 7, "NEW"}, expected, false, tookControl},
        {"input since the frame", Activity{5, 8, "GEN"}, expected, false, tookControl},
        {"generation before sequence", Activity{0, 8, "NEW"}, expected, true, tookControl},
        {"active within the guard", Activity{1.5, 7, "GEN"}, expected, false,
            "local_activity: Local input is active; wait for the configured idle guard"},
        {"modifier held", quiet, expected, true,
            "local_activity: Release physically held modifiers before remote control"},
        {"idle guard over an hour", quiet, with({{"idleGuardSeconds", 3600.5}}), false,
            "invalid_request: Invalid idleGuardSeconds"},
        {"negative idle guard", quiet, with({{"idleGuardSeconds", -1}}), false,
            "invalid_request: Invalid idleGuardSeconds"},
        {"negative sequence", quiet, with({{"expectedLocalActivitySequence", -1}}), false,
            "invalid_request: Invalid expectedLocalActivitySequence"},
        {"generation missing", quiet, json{{"expectedLocalActivitySequence", 7}, {"idleGuardSeconds", 0}}, false,
            "invalid_request: Missing expectedTrackerGeneration"},
        {"generation too long", quiet, with({{"expectedTrackerGeneration", std::string(101, 'g')}}), false,
            "invalid_request: Invalid expectedTrackerGeneration"},
    };
    for (const auto& c : cases) {
        const auto result = validateTakeover(c.activity, Arguments(c.args), c.held);
        EXPECT_EQ(result ? std::string() : result.error().code + ": " + result.error().message, c.failure) << c.name;
    }
}

struct InputWindow {
    ToolProcess* process = nullptr;
    std::uint32_t window = 0;
};

class X11InputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desk = new X11TestDesk();
        connection = desk->connection();
        root = desk->root();
        posted = std::make_shared<X11PostedInput>();
    }
    static void TearDownTestSuite()
    {
        posted.reset();
        windows.clear();
        if (hands != nullptr)
            xcb_disconnect(hands);
        hands = nullptr;
        delete desk;
    }

    void SetUp() override
    {
        ASSERT_TRUE(desk->running()) << "Xvfb did not start";
        platform = std::make_unique<X11DesktopPlatform>(connection, desk->home(), std::nullopt);
        desktop = std::make_unique<DesktopCatalogue>(*platform);
        // Only what the helper posted is its own; the owner's hands are any other input: a second
        // master's XTest devices, or Xvfb's keyboard, which XTest moves on the owner's behalf.
        X11ActivityTracker::Options options;
        options.display = desk->xvfb().display();
        options.posted = posted;
        tracker = std::make_unique<X11ActivityTracker>(options);
        tracker->startIfPermitted();
        clipboard = std::make_unique<X11Clipboard>(desk->xvfb().display());
        input = std::make_unique<X11InputController>(connection, *desktop, *tracker, *platform, *clipboard, posted,
            [this](std::chrono::duration<double> pause) {
                // Kept, and taken as the helper takes it: the window manager's click grab holds
                // the pointer for a moment, and steps sent faster than the helper's own pace meet
                // it frozen.
                pauses.push_back(pause.count());
                std::this_thread::sleep_for(pause);
            });
    }

    InputWindow paint(int x, int y, int width, int height, const std::string& wmClass)
    {
        auto made = desk->paint(x, y, width, height, "Target", wmClass);
        // Kept for the whole suite, so no later window gets the same number while the window
        // manager still shows this one.
        windows.push_back(std::move(made.process));
        InputWindow painted;
        painted.process = windows.back().get();
        painted.window = made.window;
        if (painted.window == 0)
            return painted;
        const std::uint32_t window = painted.window;
        // The window manager activates a new window on its own time: a frame taken before that
        // would meet a changed foreground.
        EXPECT_TRUE(desk->waitFor([&] {
            return desk->activeWindow() == window && desktop->selected(Arguments(json{{"window", window}})).has_value();
        }));
        return painted;
    }

    // The arguments of an input request made from a fresh frame of the window.
    json request(std::uint32_t window, json extra = json::object())
    {
        const auto record = desktop->selected(Arguments(json{{"window", window}}));
        EXPECT_TRUE(record);
        const Activity now = tracker->snapshot();
        json args = {{"source", record ? json(record->source) : json()}, {"deniedApps", json::array()},
            {"allowedApps", json::array()}, {"expectedLocalActivitySequence", now.localActivitySequence},
            {"expectedTrackerGeneration", now.trackerGeneration}, {"idleGuardSeconds", 0}};
        args.update(extra);
        return args;
    }

    HandsResult<json> run(const std::string& operation, std::uint32_t window, json extra = json::object())
    {
        return input->run(operation, Arguments(request(window, std::move(extra))));
    }

    static std::vector<std::string> lines(ToolProcess& process, std::size_t count)
    {
        std::vector<std::string> out;
        while (out.size() < count) {
            const auto line = testing::read_line(process.out());
            if (!line)
                break;
            out.push_back(*line);
        }
        return out;
    }

    // The owner's hands: a client of the suite's own whose pointer and keyboard are a second
    // master's, made once.
    static xcb_connection_t* ownersHands()
    {
        if (hands != nullptr)
            return hands;
        xcb_connection_t* c = xcb_connect(desk->xvfb().display().c_str(), nullptr);
        std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        const std::string name = "second";
        std::vector<std::uint8_t> add(sizeof(xcb_input_add_master_t) + 8, 0);
        auto* master = reinterpret_cast<xcb_input_add_master_t*>(add.data());
        master->type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER;
        master->len = static_cast<std::uint16_t>(add.size() / 4);
        master->name_len = static_cast<std::uint16_t>(name.size());
        master->send_core = 1;
        master->enable = 1;
        std::memcpy(add.data() + sizeof(xcb_input_add_master_t), name.data(), name.size());
        std::free(xcb_request_check(
            c, xcb_input_xi_change_hierarchy_checked(c, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(add.data()))));
        xcb_input_device_id_t secondPointer = 0;
        xcb_input_xi_query_device_reply_t* devices =
            xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL_MASTER), nullptr);
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); devices != nullptr && it.rem > 0;
             xcb_input_xi_device_info_next(&it)) {
            const std::string device(xcb_input_xi_device_info_name(it.data),
                static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data)));
            if (device == "second pointer")
                secondPointer = it.data->deviceid;
        }
        std::free(devices);
        if (secondPointer == 0) {
            xcb_disconnect(c);
            return nullptr;
        }
        std::free(xcb_request_check(c, xcb_input_xi_set_client_pointer_checked(c, XCB_NONE, secondPointer)));
        hands = c;
        return hands;
    }

    // The owner moves the mouse; returns once the tracker has counted it.
    bool ownerMoves()
    {
        const std::int64_t seen = tracker->snapshot().localActivitySequence;
        xcb_test_fake_input(ownersHands(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 20, 20 + (++moves % 2), 0);
        xcb_flush(ownersHands());
        return sequenceMoves(seen);
    }

    // Waits on the tracker's own thread: the bound only ends a test whose input is never seen.
    bool sequenceMoves(std::int64_t from) { return sequenceMoves(from, *tracker); }
    static bool sequenceMoves(std::int64_t from, X11ActivityTracker& watched)
    {
        for (int i = 0; i < 1000 && watched.snapshot().localActivitySequence == from; ++i)
            poll(nullptr, 0, 10);
        return watched.snapshot().localActivitySequence != from;
    }

    // A device by its name, as the server lists it; 0 when there is none.
    static xcb_input_device_id_t deviceNamed(const std::string& name)
    {
        xcb_input_device_id_t found = 0;
        xcb_input_xi_query_device_reply_t* devices =
            xcb_input_xi_query_device_reply(connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); devices != nullptr && it.rem > 0;
             xcb_input_xi_device_info_next(&it)) {
            if (std::string(xcb_input_xi_device_info_name(it.data),
                    static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data))) == name)
                found = it.data->deviceid;
        }
        std::free(devices);
        return found;
    }

    // The owner presses and lets go of a key on a keyboard that is a device of its own, as one
    // plugged in is (XTest moves it for the test, as XInput 1 device events); returns once the
    // tracker counted them, or false when it never did.
    bool ownerKeys(xcb_input_device_id_t keyboard, int count)
    {
        xcb_connection_t* c = ownersHands();
        if (c == nullptr)
            return false;
        const std::uint8_t base = xcb_get_extension_data(c, &xcb_input_id)->first_event;
        const std::int64_t seen = tracker->snapshot().localActivitySequence;
        for (int i = 0; i < count; ++i) {
            for (const std::uint8_t type : {XCB_INPUT_DEVICE_KEY_PRESS, XCB_INPUT_DEVICE_KEY_RELEASE})
                xcb_test_fake_input(c, static_cast<std::uint8_t>(base + type), 38, XCB_CURRENT_TIME, root, 0, 0, keyboard);
        }
        xcb_flush(c);
        for (int i = 0; i < 1000 && tracker->snapshot().localActivitySequence < seen + 2 * count; ++i)
            poll(nullptr, 0, 10);
        return tracker->snapshot().localActivitySequence >= seen + 2 * count;
    }

    static X11TestDesk* desk;
    static std::shared_ptr<X11PostedInput> posted;
    static std::vector<std::unique_ptr<ToolProcess>> windows;
    static xcb_connection_t* connection;
    static xcb_connection_t* hands;
    static xcb_window_t root;
    int moves = 0;
    std::unique_ptr<X11DesktopPlatform> platform;
    std::unique_ptr<DesktopCatalogue> desktop;
    std::unique_ptr<X11ActivityTracker> tracker;
    std::unique_ptr<X11Clipboard> clipboard;
    std::unique_ptr<X11InputController> input;
    std::vector<double> pauses;
};

X11TestDesk* X11InputTest::desk = nullptr;
std::shared_ptr<X11PostedInput> X11InputTest::posted;
std::vector<std::unique_ptr<ToolProcess>> X11InputTest::windows;
xcb_connection_t* X11InputTest::connection = nullptr;
xcb_connection_t* X11InputTest::hands = nullptr;
xcb_window_t X11InputTest::root = 0;

TEST_F(X11InputTest, ClickDragScrollAndTypeLandWhereAimed)
{
    InputWindow target = paint(100, 100, 400, 300, "Painter");
    ASSERT_NE(target.window, 0u);
    ASSERT_TRUE(tracker->isAvailable());
    const auto activated = run("activate", target.window);
    ASSERT_TRUE(activated) << outcomeOf(activated);
    EXPECT_EQ((*activated)["status"], "applied") << activated->dump();

    const struct {
        const char* name;
        const char* operation;
        json args;
        std::vector<std::string> received;
    } cases[] = {
        {"left click", "click", {{"x", 150}, {"y", 130}}, {"press 1 50 30", "release 1 50 30"}},
        {"right click", "click", {{"x", 499.5}, {"y", 399}, {"button", "right"}},
            {"press 3 399 299", "release 3 399 299"}},
        {"double click", "click", {{"x", 110}, {"y", 120}, {"double", true}},
            {"press 1 10 20", "release 1 10 20", "press 1 10 20", "release 1 10 20"}},
        {"scroll up by part of a click", "scroll", {{"x", 200}, {"y", 200}, {"deltaY", 2.9}},
            {"press 4 100 100", "release 4 100 100"}},
        {"scroll down and right", "scroll", {{"x", 200}, {"y", 200}, {"deltaY", -80}, {"deltaX", -1}},
            {"press 5 100 100", "release 5 100 100", "press 5 100 100", "release 5 100 100", "press 7 100 100",
                "release 7 100 100"}},
        {"drag", "drag", {{"fromX", 112}, {"fromY", 112}, {"toX", 136}, {"toY", 160}},
            {"press 1 12 12", "drag 14 16", "drag 16 20", "drag 18 24", "drag 20 28", "drag 22 32", "drag 24 36",
                "drag 26 40", "drag 28 44", "drag 30 48", "drag 32 52", "drag 34 56", "drag 36 60",
                "release 1 36 60"}},
        // The shifted letter comes with the shift key around it; the Cyrillic letter is outside
        // the keymap and types through a lent key.
        {"type", "type", {{"text", "aZ\u0436"}}, {"key 97 0", "key 65505 0", "key 90 1", "key 16778294 0"}},
        {"key combination", "key", {{"combo", "ctrl+shift+b"}}, {"key 65507 0", "key 65505 4", "key 66 5"}},
    };
    for (const auto& c : cases) {
        pauses.clear();
        const auto result = run(c.operation, target.window, c.args);
        ASSERT_TRUE(result) << c.name << ": " << outcomeOf(result);
        EXPECT_EQ(*result, json({{"status", "ok"}})) << c.name;
        EXPECT_EQ(lines(*target.process, c.received.size()), c.received) << c.name;
    }
    EXPECT_TRUE(run("type", target.window, {{"text", ""}})) << "empty text";
    pauses.clear();
    ASSERT_TRUE(run("click", target.window, {{"x", 150}, {"y", 130}, {"double", true}}));
    EXPECT_EQ(pauses, std::vector<double>{0.07}) << "one pause between the clicks of a double click";
}

TEST_F(X11InputTest, RefusalsComeBeforeAnyEvent)
{
    InputWindow target = paint(600, 100, 300, 200, "Painter");
    ASSERT_NE(target.window, 0u);
    const struct {
        const char* name;
        const char* operation;
        json args;
        std::string failure;
    } cases[] = {
        {"denied in other case", "click", {{"x", 650}, {"y", 150}, {"deniedApps", {"PAINT"}}},
            "app_denied: Target application is denied by the configured Hands policy"},
        {"not on the allow list", "move", {{"x", 650}, {"y", 150}, {"allowedApps", {"other"}}},
            "app_denied: Target application is denied by the configured Hands policy"},
        {"other window", "click", {{"x", 650}, {"y", 150}, {"window", target.window + 1}},
            "stale_source: Window selector does not match captured source"},
        {"outside the window", "click", {{"x", 950}, {"y", 150}}, ""},
        {"middle button", "click", {{"x", 650}, {"y", 150}, {"button", "middle"}},
            "invalid_request: Unsupported mouse button"},
        {"button of 11 bytes", "click", {{"x", 650}, {"y", 150}, {"button", "leftleftlef"}},
            "invalid_request: Invalid button"},
        {"malformed combination", "key", {{"combo", "cmd+command+a"}},
            "invalid_key: Unsupported or duplicate key modifier"},
        {"policy not a list", "move", {{"x", 650}, {"y", 150}, {"deniedApps", "painter"}},
            "invalid_policy: Missing or invalid app policy"},
        {"unknown operation", "hover", json::object(), "unsupported_operation: Unsupported native input operation"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.operation, target.window, c.args);
        ASSERT_FALSE(result) << c.name;
        if (!c.failure.empty()) {
            EXPECT_EQ(outcomeOf(result), c.failure) << c.name;
        }
    }
    // Nothing reached the window: the next line it reports is the click made now.
    ASSERT_TRUE(run("click", target.window, {{"x", 601}, {"y", 101}}));
    EXPECT_EQ(lines(*target.process, 1), std::vector<std::string>{"press 1 1 1"});
}

TEST_F(X11InputTest, OwnersInputFromASecondMasterIsLocalActivityTheHelpersIsNot)
{
    InputWindow target = paint(100, 450, 300, 200, "Painter");
    ASSERT_NE(target.window, 0u);
    ASSERT_TRUE(tracker->isAvailable());

    xcb_connection_t* owner = ownersHands();
    ASSERT_NE(owner, nullptr);

    // A new master changed no input yet; the frame is taken now.
    const json frame = request(target.window);
    const std::int64_t before = tracker->snapshot().localActivitySequence;
    const auto at = [&](double x, double y) {
        json args = frame;
        args.update(json{{"x", x}, {"y", y}});
        return Arguments(args);
    };
    ASSERT_TRUE(input->run("move", at(150, 500)));
    ASSERT_TRUE(input->run("click", at(160, 510)));
    EXPECT_EQ(lines(*target.process, 2), (std::vector<std::string>{"press 1 60 60", "release 1 60 60"}));

    const xcb_window_t screenRoot = root;
    ASSERT_TRUE(ownerMoves());
    EXPECT_EQ(tracker->snapshot().localActivitySequence, before + 1) << "the helper's own input is not counted";
    EXPECT_EQ(outcomeOf(input->run("move", at(150, 500))),
        "local_activity: Local input took control; capture a fresh frame and reclaim control");

    // A modifier held on the owner's keyboard refuses input from a fresh frame until released.
    const auto shift = [&](std::uint8_t type) {
        const std::int64_t seen = tracker->snapshot().localActivitySequence;
        xcb_test_fake_input(owner, type, 50, XCB_CURRENT_TIME, screenRoot, 0, 0, 0);
        xcb_flush(owner);
        return sequenceMoves(seen);
    };
    ASSERT_TRUE(shift(XCB_KEY_PRESS));
    EXPECT_TRUE(tracker->modifiersHeld());
    EXPECT_EQ(outcomeOf(run("move", target.window, {{"x", 150}, {"y", 500}})),
        "local_activity: Release physically held modifiers before remote control");
    ASSERT_TRUE(shift(XCB_KEY_RELEASE));
    EXPECT_FALSE(tracker->modifiersHeld());
    EXPECT_TRUE(run("move", target.window, {{"x", 150}, {"y", 500}}));
    // An idle guard longer than the quiet since the owner's last input refuses too.
    EXPECT_EQ(outcomeOf(run("move", target.window, {{"x", 150}, {"y", 500}, {"idleGuardSeconds", 3600}})),
        "local_activity: Local input is active; wait for the configured idle guard");
}

TEST_F(X11InputTest, ModifierHeldBeforeTheTrackerStartsRefusesInputUntilReleased)
{
    InputWindow target = paint(100, 680, 300, 100, "Painter");
    ASSERT_NE(target.window, 0u);
    xcb_connection_t* owner = ownersHands();
    ASSERT_NE(owner, nullptr);
    const xcb_window_t screenRoot = root;
    // The owner's Shift goes down before the tracker below listens; the suite's tracker, already
    // listening, shows when the server has it.
    const auto shift = [&](std::uint8_t type, X11ActivityTracker& seenBy) {
        const std::int64_t seen = seenBy.snapshot().localActivitySequence;
        xcb_test_fake_input(owner, type, 50, XCB_CURRENT_TIME, screenRoot, 0, 0, 0);
        xcb_flush(owner);
        return sequenceMoves(seen, seenBy);
    };
    ASSERT_TRUE(shift(XCB_KEY_PRESS, *tracker));
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } releaseOnExit{[&] {
        xcb_test_fake_input(owner, XCB_KEY_RELEASE, 50, XCB_CURRENT_TIME, screenRoot, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(owner, xcb_get_input_focus(owner), nullptr));
    }};

    X11ActivityTracker::Options options;
    options.display = desk->xvfb().display();
    options.posted = posted;
    X11ActivityTracker late(options);
    late.startIfPermitted();
    ASSERT_TRUE(late.isAvailable());
    EXPECT_TRUE(late.modifiersHeld()) << "a key held at the start is held";
    X11InputController guarded(connection, *desktop, late, *platform, *clipboard, posted, [](auto) {});
    const auto frame = desktop->selected(Arguments(json{{"window", target.window}}));
    ASSERT_TRUE(frame);
    const Activity now = late.snapshot();
    const json args = {{"source", json(frame->source)}, {"deniedApps", json::array()}, {"allowedApps", json::array()},
        {"expectedLocalActivitySequence", now.localActivitySequence},
        {"expectedTrackerGeneration", now.trackerGeneration}, {"idleGuardSeconds", 0}, {"x", 150}, {"y", 700}};
    EXPECT_EQ(outcomeOf(guarded.run("move", Arguments(args))),
        "local_activity: Release physically held modifiers before remote control");

    ASSERT_TRUE(shift(XCB_KEY_RELEASE, late));
    EXPECT_FALSE(late.modifiersHeld());
    X11ActivityTracker restarted(options);
    restarted.startIfPermitted();
    EXPECT_FALSE(restarted.modifiersHeld()) << "a released key is not held at the next start";
}

// Whatever another client of the display says of a device, the owner's typing on it is the
// owner's: the "XTEST Device" property set on the keyboard that types blinds nothing.
TEST_F(X11InputTest, TheOwnersKeyboardCountsWhateverAnotherClientSaysOfIt)
{
    InputWindow target = paint(620, 680, 300, 100, "Painter");
    ASSERT_NE(target.window, 0u);
    ASSERT_TRUE(run("activate", target.window));
    const xcb_input_device_id_t keyboard = deviceNamed("Xvfb keyboard");
    ASSERT_NE(keyboard, 0);
    {
        xcb_connection_t* other = xcb_connect(desk->xvfb().display().c_str(), nullptr);
        std::free(xcb_input_xi_query_version_reply(other, xcb_input_xi_query_version(other, 2, 2), nullptr));
        // Room for xcb to read a whole unit of the request, though one byte of it is the value.
        const std::uint8_t on[4] = {1, 0, 0, 0};
        const xcb_atom_t xtest = desk->atom("XTEST Device");
        xcb_generic_error_t* error = xcb_request_check(other, xcb_input_xi_change_property_checked(other, keyboard,
            XCB_PROP_MODE_REPLACE, 8, xtest, XCB_ATOM_INTEGER, 1, on));
        EXPECT_EQ(error, nullptr) << "another client marks the owner's keyboard";
        std::free(error);
        xcb_disconnect(other);
    }
    const std::string tookControl = "local_activity: Local input took control; capture a fresh frame and reclaim control";

    // A key between the frame and the request: nothing is typed.
    const json frame = request(target.window, {{"text", "abc"}});
    ASSERT_TRUE(ownerKeys(keyboard, 1)) << "the owner's key was not counted";
    EXPECT_EQ(outcomeOf(input->run("type", Arguments(frame))), tookControl);
    EXPECT_EQ(lines(*target.process, 1), std::vector<std::string>{"key 97 0"}) << "only the owner's key";

    // A long text, and the owner typing once its first letters arrived: it stops within a chunk.
    const std::size_t letters = 3000;
    const json typing = request(target.window, {{"text", std::string(letters, 'x')}});
    std::optional<HandsResult<json>> typed;
    std::thread remote([&] { typed.emplace(input->run("type", Arguments(typing))); });
    const auto first = testing::read_line(target.process->out());
    const bool counted = ownerKeys(keyboard, 40);
    remote.join();
    ASSERT_EQ(first, std::optional<std::string>("key 120 0"));
    EXPECT_TRUE(counted) << "the owner's keys were not counted";
    ASSERT_TRUE(typed);
    EXPECT_EQ(outcomeOf(*typed), tookControl);
    // A click from a fresh frame marks where the letters that arrived end.
    ASSERT_TRUE(run("click", target.window, {{"x", 630}, {"y", 690}}));
    std::size_t arrived = 1;
    for (auto line = testing::read_line(target.process->out()); line && !line->starts_with("press");
         line = testing::read_line(target.process->out()))
        arrived += *line == "key 120 0" ? 1 : 0;
    EXPECT_LT(arrived, letters) << "the remote text ran to its end while the owner typed";
}

TEST_F(X11InputTest, DragInterruptedByTheOwnerLetsGoWhereItLastWas)
{
    InputWindow target = paint(920, 100, 300, 250, "Painter");
    ASSERT_NE(target.window, 0u);
    ASSERT_NE(ownersHands(), nullptr);
    const json args = request(target.window, {{"fromX", 932}, {"fromY", 112}, {"toX", 956}, {"toY", 160}});
    int rests = 0;
    // The owner takes the mouse while the fourth step rests.
    X11InputController interrupted(connection, *desktop, *tracker, *platform, *clipboard, posted,
        [&](std::chrono::duration<double> pause) {
            std::this_thread::sleep_for(pause);
            if (++rests == 4) {
                ASSERT_TRUE(ownerMoves());
            }
        });
    EXPECT_EQ(outcomeOf(interrupted.run("drag", Arguments(args))),
        "local_activity: Local input took control; capture a fresh frame and reclaim control");
    std::vector<std::string> received;
    for (auto line = testing::read_line(target.process->out()); line && received.size() < 32;
         line = testing::read_line(target.process->out())) {
        received.push_back(*line);
        if (line->starts_with("release"))
            break;
    }
    ASSERT_GE(received.size(), 3u) << "the window saw no drag";
    EXPECT_EQ(received.front(), "press 1 12 12");
    EXPECT_EQ(received.back(), "release 1 20 28") << "not let go where it last was";
    // A busy server can hand a step on where the next one has put the pointer, while the window
    // manager's click grab holds it: each motion is one of the steps taken before the owner's,
    // in order, and the last of them comes last.
    const std::vector<std::string> steps{"drag 14 16", "drag 16 20", "drag 18 24", "drag 20 28"};
    auto next = steps.begin();
    for (std::size_t i = 1; i + 1 < received.size(); ++i) {
        next = std::find(next, steps.end(), received[i]);
        ASSERT_NE(next, steps.end()) << "a motion out of order or past the owner's: " << received[i];
    }
    EXPECT_EQ(received[received.size() - 2], steps.back());
}

TEST_F(X11InputTest, TrackerStartsAndReportsOnItsClock)
{
    double now = 100;
    int drawn = 0;
    const auto make = [&](const std::string& display) {
        X11ActivityTracker::Options options;
        options.display = display;
        options.uptime = [&] { return now; };
        options.makeUuid = [&] { return "G" + std::to_string(++drawn); };
        return std::make_unique<X11ActivityTracker>(options);
    };
    const auto made = make(desk->xvfb().display());
    X11ActivityTracker& fresh = *made;
    EXPECT_NE(fresh.marker(), 0);
    EXPECT_FALSE(fresh.isAvailable()) << "nothing runs before a start";
    now = 103;
    EXPECT_EQ(fresh.snapshot(), (Activity{3, 0, "G1"}));
    fresh.startIfPermitted();
    EXPECT_TRUE(fresh.isAvailable());
    EXPECT_EQ(fresh.snapshot(), (Activity{0, 0, "G2"})) << "a start resets the idle time, not the sequence";
    now = 110;
    fresh.startIfPermitted();
    EXPECT_EQ(fresh.snapshot(), (Activity{7, 0, "G2"})) << "a healthy listener is kept";
    now = 50;
    EXPECT_EQ(fresh.snapshot().idleSeconds, 0) << "never a negative idle time";

    const auto missing = make(":987654");
    missing->startIfPermitted();
    EXPECT_FALSE(missing->isAvailable());
    EXPECT_EQ(missing->snapshot().trackerGeneration, "G3") << "a listener that cannot start changes nothing";
}

TEST_F(X11InputTest, ClipboardRoundTrip)
{
    InputWindow target = paint(500, 450, 300, 200, "Painter");
    ASSERT_NE(target.window, 0u);
    ASSERT_TRUE(run("activate", target.window));
    const std::string text = "h\u00e9llo \u0436 clipboard";
    const auto written = run("clipboard.write", target.window, {{"text", text}});
    ASSERT_TRUE(written) << outcomeOf(written);
    EXPECT_EQ(clipboard->read(), text) << "the owner's own text";

    // Another program reads what the helper wrote, then takes the selection over.
    X11Clipboard other(desk->xvfb().display());
    EXPECT_EQ(other.read(), text);
    ASSERT_TRUE(other.write("from elsewhere"));
    const auto taken = [&] { return clipboard->read() == std::optional<std::string>("from elsewhere"); };
    for (int i = 0; i < 1000 && !taken(); ++i)
        poll(nullptr, 0, 10);
    EXPECT_EQ(clipboard->read(), "from elsewhere");
}

} // namespace
} // namespace pelorin

namespace pelorin {
namespace {

TEST_F(X11InputTest, ActivateAnswersAppliedThroughTheProgram)
{
    InputWindow target = paint(900, 450, 200, 150, "Painter");
    ASSERT_NE(target.window, 0u);
    Launch launch;
    launch.program = QUORREL_HELPER_PATH;
    launch.env = desk->environment();
    ToolProcess helper(launch);
    int id = 0;
    const auto ask = [&](const std::string& operation, const json& args) {
        const json request = {{"id", ++id}, {"operation", operation}, {"args", args}};
        EXPECT_TRUE(testing::write_exact(helper.in(), request.dump() + "\n"));
        const auto line = testing::read_line(helper.out());
        return line ? json::parse(*line, nullptr, false) : json("no reply");
    };

    // Input is only taken against a source captured before, and the program's capture engine
    // takes the window's picture.
    const json captured = ask("capture", json{{"window", target.window}});
    EXPECT_EQ(captured["ok"], true) << captured.dump().substr(0, 400);
    const json catalogue = ask("catalogue", json::object());
    json source;
    for (const json& entry : catalogue["value"]["windows"]) {
        if (entry["window"] == target.window)
            source = entry["source"];
    }
    ASSERT_TRUE(source.is_object()) << catalogue.dump();
    const json activity = ask("activity", json::object());
    ASSERT_EQ(activity["ok"], true) << activity.dump();
    const json args = {{"source", source}, {"deniedApps", json::array()}, {"allowedApps", json::array()},
        {"expectedLocalActivitySequence", activity["value"]["localActivitySequence"]},
        {"expectedTrackerGeneration", activity["value"]["trackerGeneration"]}, {"idleGuardSeconds", 0}};
    const json activated = ask("activate", args);
    EXPECT_EQ(activated["ok"], true) << activated.dump();
    EXPECT_EQ(activated.value("value", json::object()).value("status", ""), "applied") << activated.dump();

    // The program's own input is not the owner's: a click from the same frame lands.
    json click = args;
    click.update(json{{"x", 910}, {"y", 460}});
    const json clicked = ask("click", click);
    EXPECT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_EQ(lines(*target.process, 2), (std::vector<std::string>{"press 1 10 10", "release 1 10 10"}));
    helper.closeIn();
    EXPECT_EQ(testing::exit_code(helper.wait()), 0);
}

} // namespace
} // namespace pelorin
