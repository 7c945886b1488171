// The desktop model against a real X server of the test's own with a window manager, and windows
// of a small program that paints them.
#include "helper/ActivationDiagnostic.h"
#include "helper/ApplicationActivation.h"
#include "helper/DesktopCatalogue.h"
#include "helper/FailureTexts.h"
#include "helper/X11DesktopPlatform.h"
#include "tests/helper/support/X11TestDesk.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace pelorin {
namespace {

using nlohmann::json;
using testing::Launch;
using testing::ToolProcess;
using testing::X11TestDesk;

// The guards of an input operation as far as activation needs them here: the source verified.
class VerifyingGuards final : public ActivationGuards {
public:
    // Keeps a reference, not a copy, so the Desktop passed in must outlive the guards. It must
    // also be the object that handed out the sources, because verified() compares against what
    // that object remembers.
    explicit VerifyingGuards(Desktop& desktop) : desktop_(desktop) {}
    // An unreadable source fails with the error of args.source() unchanged. A readable one gets
    // the verdict of the desktop, so a stale source comes back as a failure here and a current one
    // as its record.
    HandsResult<SourceRecord> checked(const Arguments& args) override
    {
        const auto source = args.source();
        if (!source)
            return Unexpected{source.error()};
        return desktop_.verified(*source);
    }
    // This guard and takeover() agree to whatever they are asked, so a refused activation in these
    // tests comes from the source check or from the application check itself, not from them.
    HandsResult<Done> allowed(const RunningApplication&, const SourceRecord&, const Arguments&) override
    {
        return Done{};
    }
    HandsResult<Done> takeover(const Arguments&) override { return Done{}; }

private:
    Desktop& desktop_;
};

using Painted = X11TestDesk::Painted;

// One X desk serves the whole suite, while platform and catalogue are new for each test. Windows
// and server state such as the screen saver therefore concern the next test as well, but baselines
// from earlier selections do not.
class DesktopCatalogueTest : public ::testing::Test {
protected:
    // The connection and the root are taken from the desk and remain usable just as long as it
    // exists; nothing here closes the connection separately. Whether the server came up is checked
    // in SetUp, where a failure can be reported for the test at hand.
    static void SetUpTestSuite()
    {
        desk = new X11TestDesk();
        connection = desk->connection();
        root = desk->root();
    }
    static void TearDownTestSuite() { delete desk; }

    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a dead
    // server. The platform comes first because the catalogue is built on a reference to it. With
    // no session given, the lock state comes from the screen saver.
    void SetUp() override
    {
        ASSERT_TRUE(desk->running()) << "Xvfb did not start";
        platform = std::make_unique<X11DesktopPlatform>(connection, desk->home(), std::nullopt);
        desktop = std::make_unique<DesktopCatalogue>(*platform);
    }

    // Returns once the window is both active and selectable, so a test that paints two windows
    // knows that the second has the foreground. Window 0 means painting failed, and callers check
    // for it. A timeout is recorded as a non-fatal failure and the window is still returned. The
    // record is asked for only after the window has become active, since && stops before it.
    Painted paint(int x, int y, int width, int height, const std::string& title, const std::string& wmClass)
    {
        Painted painted = desk->paint(x, y, width, height, title, wmClass);
        if (painted.window == 0)
            return painted;
        const std::uint32_t window = painted.window;
        // Listed and made active by the window manager, which it does on its own time: a source
        // taken before that would meet a changed foreground.
        if (!desk->waitFor([&] { return desk->activeWindow() == window && recordOf(window).has_value(); })) {
            // What the model saw instead, to tell an unmanaged window from an unlisted owner.
            std::string seen;
            for (const WindowRow& row : desktop->windows())
                seen += " " + std::to_string(row.id) + "(pid " + std::to_string(row.pid) + ", layer "
                    + std::to_string(row.layer) + ")";
            ADD_FAILURE() << title << " (window " << window << ") never listed; windows:" << seen;
        }
        return painted;
    }

    // Looks the window up among the sources of a fresh refresh, without going through a selection.
    // Keys have the form "window:" plus the decimal number, so window 7 is "window:7". A failed
    // refresh and a missing window both give nullopt, so a caller waiting for a window to vanish
    // must confirm separately that refreshing works. The record is a copy and stays valid through
    // later refreshes.
    std::optional<SourceRecord> recordOf(std::uint32_t window)
    {
        if (!desktop->refresh(std::nullopt, false))
            return std::nullopt;
        const auto found = desktop->records().find("window:" + std::to_string(window));
        if (found == desktop->records().end())
            return std::nullopt;
        return found->second;
    }

    // Reads the window list rather than the source records. The two differ: a fully transparent
    // window has a row here but no record in recordOf().
    std::optional<WindowRow> rowOf(std::uint32_t window)
    {
        if (!desktop->refresh(std::nullopt, false))
            return std::nullopt;
        for (const WindowRow& row : desktop->windows()) {
            if (row.id == window)
                return row;
        }
        return std::nullopt;
    }

    // Returns without waiting for the move, so callers poll for the new bounds. The values follow
    // the order of the mask bits, x before y, and the casts keep the bits of a negative
    // coordinate. Without the flush the request could sit in the output buffer of xcb while the
    // caller waits.
    static void moveTo(std::uint32_t window, int x, int y)
    {
        const std::uint32_t place[2] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        xcb_flush(connection);
    }

    // Takes the same path as a request naming a window. Unlike recordOf(), this hands the source
    // out, which gives a later verified() a baseline to compare with and lets it say what changed.
    HandsResult<SourceRecord> select(std::uint32_t window)
    {
        return desktop->selected(Arguments(json{{"window", window}}));
    }

    static X11TestDesk* desk;
    static xcb_connection_t* connection;
    static xcb_window_t root;
    // Members are destroyed in reverse order, so the catalogue goes before the platform it refers
    // to. Swapping these two declarations would turn that round.
    std::unique_ptr<X11DesktopPlatform> platform;
    std::unique_ptr<DesktopCatalogue> desktop;
};

X11TestDesk* DesktopCatalogueTest::desk = nullptr;
xcb_connection_t* DesktopCatalogueTest::connection = nullptr;
xcb_window_t DesktopCatalogueTest::root = XCB_WINDOW_NONE;

TEST_F(DesktopCatalogueTest, CatalogueListsTheDisplayAndThePaintedWindows)
{
    const Painted left = paint(40, 60, 320, 200, "Left quadrants", "Painter");
    ASSERT_NE(left.window, 0u);
    const auto reply = desktop->catalogue();
    ASSERT_TRUE(reply) << reply.error().message;
    const json& catalogue = *reply;
    EXPECT_EQ(catalogue["platform"], "linux");
    EXPECT_EQ(catalogue["shortcuts"], json::array());
    EXPECT_EQ(catalogue["shortcutsError"], "Shortcuts are not enumerated by the private native desktop helper");

    // The test server has a single display. It is number 1 in requests and in this entry, while
    // the id of its source is built from the platform's own number, the one displays() returns.
    ASSERT_EQ(catalogue["sources"].size(), 1u);
    const json& display = catalogue["sources"][0];
    EXPECT_EQ(display["display"], 1);
    EXPECT_EQ(display["primary"], true);
    EXPECT_TRUE(display["name"].is_string() && !display["name"].get<std::string>().empty());
    EXPECT_EQ(display["source"]["id"], "display:" + std::to_string(desktop->displays().front()));
    EXPECT_EQ(display["source"]["width"], 1280.0);
    EXPECT_EQ(display["source"]["height"], 800.0);

    // Searches by window number instead of taking the first entry, so the order of the list and
    // other windows on the desk do not matter. The pointer leads into the reply, which lives until
    // the end of the test.
    const json* window = nullptr;
    for (const json& entry : catalogue["windows"]) {
        if (entry["window"] == left.window)
            window = &entry;
    }
    ASSERT_NE(window, nullptr) << catalogue.dump();
    EXPECT_EQ((*window)["pid"], left.process->pid());
    // No desktop-file identifier has been set on this window, so the identifier falls back to the
    // window class and equals the name. The activation test sets one and sees the two differ.
    EXPECT_EQ((*window)["bundleId"], "Painter");
    EXPECT_EQ((*window)["name"], "Painter");
    EXPECT_EQ((*window)["title"], "Left quadrants");
    EXPECT_EQ((*window)["source"]["id"], "window:" + std::to_string(left.window));
    // The size that was painted, 320 by 200, comes back unchanged.
    EXPECT_EQ((*window)["source"]["width"], 320.0);
    EXPECT_EQ((*window)["source"]["height"], 200.0);
    EXPECT_EQ((*window)["source"]["coordinateSpace"], "points");

    // The three facts have to hold for the same entry. Checking them separately could pass with
    // the pid of one application and the identifier of another.
    bool listed = false;
    for (const json& app : catalogue["apps"])
        listed = listed
            || (app["pid"] == left.process->pid() && app["bundleId"] == "Painter" && app["running"] == true);
    EXPECT_TRUE(listed) << catalogue["apps"].dump();
}

TEST_F(DesktopCatalogueTest, GenerationsStayWhileNothingChangesAndNotAcrossRestarts)
{
    const Painted painted = paint(420, 80, 240, 160, "Steady", "Painter");
    ASSERT_NE(painted.window, 0u);
    // Two selections with nothing happening between them must give equal sources, generation
    // included; otherwise a client would be told its frame is stale although the desktop stood
    // still.
    const auto first = select(painted.window);
    const auto second = select(painted.window);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->source, second->source);
    EXPECT_EQ(first->captureGeneration, second->captureGeneration);
    EXPECT_TRUE(first->axWindow.has_value()) << "the selected window's element is its client window";
    EXPECT_EQ(first->axWindow, painted.window);
    EXPECT_EQ(first->pid, painted.process->pid());
    EXPECT_TRUE(first->appStart.has_value());

    // Empty arguments choose the main display. Its source verifies to itself, and the window
    // source taken earlier still verifies afterwards, so selecting one source does not invalidate
    // another.
    const auto display = desktop->selected(Arguments());
    ASSERT_TRUE(display);
    EXPECT_EQ(display->source.id, "display:" + std::to_string(desktop->displays().front()));
    const auto verified = desktop->verified(display->source);
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->source, display->source);
    EXPECT_TRUE(desktop->verified(first->source));

    // A restarted helper is a new session: every generation it hands out is new.
    DesktopCatalogue restarted(*platform);
    // Both catalogues look at the same platform and the same unmoved window. The rectangle
    // therefore agrees, and the differing generation can only come from the new session.
    const auto again = restarted.selected(Arguments(json{{"window", painted.window}}));
    ASSERT_TRUE(again);
    EXPECT_NE(again->source.generation, first->source.generation);
    EXPECT_EQ(again->source.rect(), first->source.rect());
}

TEST_F(DesktopCatalogueTest, MovingAnotherWindowChangesTheLayoutOfEverySource)
{
    const Painted kept = paint(100, 300, 200, 150, "Kept", "Painter");
    const Painted moved = paint(700, 300, 200, 150, "Moved", "Mover");
    ASSERT_TRUE(kept.window != 0 && moved.window != 0);
    const auto keptBefore = select(kept.window);
    const auto movedBefore = select(moved.window);
    ASSERT_TRUE(keptBefore && movedBefore);

    // The bounds before the move are what the wait below compares against. The request asks for
    // (760, 340) instead of (700, 300), but the test accepts any change, so it does not depend on
    // exactly where the window manager puts the window.
    const Rect start = movedBefore->source.rect();
    moveTo(moved.window, 760, 340);
    // The move takes effect on the server's time. Verifying at once could still meet the old
    // layout and succeed, which would make the stale checks below fail at random.
    ASSERT_TRUE(desk->waitFor([&] {
        const auto row = rowOf(moved.window);
        return row && row->bounds != start;
    }));

    // The window that stayed reports just "layout", since the arrangement around it changed. The
    // moved one adds "targetEpoch" because its own state changed too. The list in brackets is how
    // a caller tells the two situations apart.
    const auto keptStale = desktop->verified(keptBefore->source);
    ASSERT_FALSE(keptStale);
    EXPECT_EQ(keptStale.error(), fail("stale_source",
        "Source, foreground, process or geometry changed; capture a fresh frame (changed: layout)"));
    const auto movedStale = desktop->verified(movedBefore->source);
    ASSERT_FALSE(movedStale);
    EXPECT_EQ(movedStale.error().message,
        "Source, foreground, process or geometry changed; capture a fresh frame (changed: layout, targetEpoch)");

    // The window that stayed keeps its capture generation; the one that moved does not.
    const auto keptAfter = select(kept.window);
    const auto movedAfter = select(moved.window);
    ASSERT_TRUE(keptAfter && movedAfter);
    EXPECT_EQ(keptAfter->captureGeneration, keptBefore->captureGeneration);
    // The generation of a source covers the whole layout, so even the window that stayed needs a
    // new selection before it verifies again, although its capture generation is unchanged.
    EXPECT_NE(keptAfter->source.generation, keptBefore->source.generation);
    EXPECT_NE(movedAfter->captureGeneration, movedBefore->captureGeneration);
}

TEST_F(DesktopCatalogueTest, PointTargetingJudgesTheWindowInFront)
{
    const Painted target = paint(60, 420, 300, 200, "Target", "Painter");
    ASSERT_NE(target.window, 0u);
    // Not const, because the record is taken again after each change to the desktop: adding or
    // altering the cover would leave the earlier one describing a state that has passed.
    auto record = select(target.window);
    ASSERT_TRUE(record);
    const Rect r = record->source.rect();
    const double cx = r.x + r.width / 2;
    const double cy = r.y + r.height / 2;

    const auto inside = desktop->targetAt(cx, cy, *record);
    ASSERT_TRUE(inside) << inside.error().message;
    EXPECT_EQ(inside->pid, target.process->pid());

    const std::string outsideText = "Point is outside the captured source or has no accessible target";
    // The right and bottom edges do not belong to the source: with a width of 300, the point at
    // r.x + 300 is already outside. NaN needs its own row because comparisons with it are false,
    // so a test written as "less than left or beyond right" would let it through.
    const struct {
        const char* name;
        double x;
        double y;
    } outside[] = {
        {"right edge", r.maxX(), cy},
        {"bottom edge", cx, r.maxY()},
        {"left of it", r.x - 1, cy},
        {"not a number", std::nan(""), cy},
    };
    for (const auto& c : outside) {
        const auto result = desktop->targetAt(c.x, c.y, *record);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), fail("outside_source", outsideText)) << c.name;
    }

    // Another program's window over the middle of the target.
    const Painted cover = paint(static_cast<int>(cx) - 20, static_cast<int>(cy) - 20, 80, 80, "Cover", "Coverer");
    // The cover is asked to start 20 left of and above the middle and to be 80 wide and high. In
    // the 300 by 200 target that is 130 to 210 across and 80 to 160 down, so it hides the middle
    // at (150, 100) and leaves the corner point (5, 5) free.
    ASSERT_NE(cover.window, 0u);
    record = select(target.window);
    ASSERT_TRUE(record);
    const auto covered = desktop->targetAt(cx, cy, *record);
    ASSERT_FALSE(covered);
    EXPECT_EQ(covered.error(), fail("occluded_target",
        "Target is covered or belongs to a different app; select and activate its window first"));
    EXPECT_TRUE(desktop->targetAt(r.x + 5, r.y + 5, *record)) << "the uncovered corner is still the target";

    // A cover that is all but invisible is looked through by the window list, but X would still
    // deliver a click there to it, and the server's hit test says so: the point is refused.
    const std::uint32_t faint = 0xffffffffU / 200;
    // The property spreads opacity over the full 32-bit range, so one 200th of the maximum is
    // about 0.005. That lies under the 0.01 the wait below looks for, yet is not zero, so the
    // window is still faintly there.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, cover.window, desk->atom("_NET_WM_WINDOW_OPACITY"),
        XCB_ATOM_CARDINAL, 32, 1, &faint);
    xcb_flush(connection);
    ASSERT_TRUE(desk->waitFor([&] {
        const auto row = rowOf(cover.window);
        return row && row->alpha < 0.01;
    }));
    record = select(target.window);
    ASSERT_TRUE(record);
    // The code is the same as for the opaque cover, but the text differs. That text shows that the
    // window list let the point pass and the later hit test refused it.
    const auto through = desktop->targetAt(cx, cy, *record);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error(), fail("occluded_target", "Accessibility target changed"));

    // A record without its element cannot be verified at a point.
    SourceRecord bare = *record;
    // The same corner was accepted above with a complete record, so the refusal here is due to the
    // missing element alone. Working on a copy leaves the real record as it was.
    bare.axWindow.reset();
    const auto unverifiable = desktop->targetAt(r.x + 5, r.y + 5, bare);
    ASSERT_FALSE(unverifiable);
    EXPECT_EQ(unverifiable.error(),
        fail("target_unverifiable", "Target window cannot be uniquely verified through Accessibility"));
}

TEST_F(DesktopCatalogueTest, ActivateBringsTheWindowForwardAndChecksTheApplication)
{
    // The order matters: the window painted last holds the foreground, so "Wanted" starts in the
    // background and the first successful activation really has to bring it forward.
    const Painted wanted = paint(500, 500, 220, 140, "Wanted", "Painter");
    const Painted front = paint(800, 520, 220, 140, "Front", "Other");
    ASSERT_TRUE(wanted.window != 0 && front.window != 0);
    // A desktop-file identifier makes the application's identifier differ from its name.
    const std::string identifier = "org.example.Painter";
    // Format 8 counts in bytes, so the length is that of the string without its terminating zero.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, wanted.window, desk->atom("_GTK_APPLICATION_ID"),
        desk->atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(identifier.size()), identifier.data());
    xcb_flush(connection);
    // The cases below need the identifier to differ from the name "Painter". Until the model has
    // read the property, the rows that pass the identifier would be judged against the old value.
    ASSERT_TRUE(desk->waitFor([&] {
        const auto record = recordOf(wanted.window);
        return record && desktop->app(*record) && desktop->app(*record)->bundleId == identifier;
    }));

    VerifyingGuards guards(*desktop);
    // Selects anew on each call, since an activation changes the foreground and so makes the
    // previous source stale. The keys of the case are merged over the source, so a case could also
    // replace it.
    const auto activate = [&](json extra) {
        const auto record = select(wanted.window);
        EXPECT_TRUE(record);
        json args = json{{"source", json(record->source)}};
        args.update(extra);
        return activateApplication(Arguments(args), *desktop, *platform, guards);
    };

    // A row without a failure must succeed. "app" may be either the name or the identifier and is
    // compared with case, so "painter" does not match "Painter". "bundleId" must be the
    // identifier, and a value that is not a string counts as not given.
    const struct {
        const char* name;
        json extra;
        std::optional<HandsFailure> failure;
    } cases[] = {
        {"other identifier", {{"bundleId", "org.example.Other"}},
            fail("stale_source", "Select the app's window source before activation")},
        {"name in other case", {{"app", "painter"}}, fail("stale_source", "App does not match the captured source")},
        {"identifier as the app", {{"app", identifier}}, std::nullopt},
        {"name as the app and the identifier", {{"app", "Painter"}, {"bundleId", identifier}}, std::nullopt},
        {"identifier of another kind is ignored", {{"bundleId", 7}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = activate(c.extra);
        if (c.failure) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.failure) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error().message;
            // The status is left unchecked here because it depends on whether focus has already
            // moved when the answer is made: it may be "requested" or "applied". What holds in
            // both cases is that the caller has to refresh.
            EXPECT_EQ((*result)["refreshRequired"], true) << c.name;
            // The window manager moves focus on its own time; the next case's source comes after.
            ASSERT_TRUE(desk->waitFor([&] { return desk->activeWindow() == wanted.window; })) << c.name;
        }
    }

    // Focus moves when the window manager gets to it; once it has, the answer is "applied".
    ASSERT_TRUE(desk->waitFor([&] { return desk->activeWindow() == wanted.window; }));
    // The window is already in front before this call, so the status no longer depends on timing
    // and the whole answer can be compared.
    const auto applied = activate(json::object());
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(*applied, (json{{"status", "applied"}, {"refreshRequired", true}}));

    const auto record = select(wanted.window);
    ASSERT_TRUE(record);
    EXPECT_TRUE(desktop->requireForeground(*record));
    // Selecting a window in the background works. It is requireForeground() that refuses it, which
    // keeps typing away from an application that does not have the focus.
    const auto other = select(front.window);
    ASSERT_TRUE(other);
    const auto notFront = desktop->requireForeground(*other);
    ASSERT_FALSE(notFront);
    EXPECT_EQ(notFront.error(),
        fail("foreground_changed", "Activate the captured application and refresh its frame before typing"));
}

TEST_F(DesktopCatalogueTest, ScreenSaverOnLocksTheDesktop)
{
    ASSERT_TRUE(desktop->unlocked());
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_ACTIVE);
    xcb_flush(connection);
    EXPECT_FALSE(desktop->unlocked());
    const HandsFailure locked = fail("desktop_locked", failure_texts::desktopLocked);
    // The three answers are collected while the saver is on and judged only after it has been
    // reset. A failed ASSERT leaves the test at once, and before the reset that would leave the
    // shared display locked for the tests that follow.
    const auto catalogue = desktop->catalogue();
    const auto selected = desktop->selected(Arguments());
    const auto required = desktop->requireUnlocked();
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    xcb_flush(connection);
    ASSERT_FALSE(catalogue);
    EXPECT_EQ(catalogue.error(), locked);
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error(), locked);
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error(), locked);
    // The same catalogue reports the desktop open again, so the lock state is asked for anew and
    // not remembered from the first answer.
    EXPECT_TRUE(desktop->unlocked());
}

TEST_F(DesktopCatalogueTest, SessionRecordDecidesBeforeTheScreenSaver)
{
    // The order of the lines is free, and both 1/0 and yes/no are understood. ACTIVE=0 is enough
    // to count as locked even without a hint. A record that does not say whether the session is
    // active gives nullopt, meaning undecided, which is different from false.
    const struct {
        const char* record;
        std::optional<bool> unlocked;
    } records[] = {
        {"ACTIVE=1\nLOCKED_HINT=no\n", true},
        {"ACTIVE=1\nLOCKED_HINT=yes\n", false},
        {"LOCKED_HINT=0\nACTIVE=yes\n", true},
        {"ACTIVE=0\n", false},
        {"STATE=online\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : records)
        EXPECT_EQ(X11DesktopPlatform::sessionRecordUnlocked(c.record), c.unlocked) << c.record;

    // The name is what stands between "session-" and ".scope" within one part of the path:
    // "session-42.scope/app" gives "42", with the deeper part ignored. Processes under the user
    // service have no session, and the dots in "session-.." are not accepted as a name.
    const struct {
        const char* cgroup;
        std::optional<std::string> session;
    } cgroups[] = {
        {"0::/user.slice/user-1000.slice/session-c3.scope\n", "c3"},
        {"0::/user.slice/user-1000.slice/session-42.scope/app\n", "42"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice\n", std::nullopt},
        {"0::/session-../x.scope\n", std::nullopt},
        {"0::/\n", std::nullopt},
    };
    for (const auto& c : cgroups)
        EXPECT_EQ(X11DesktopPlatform::sessionOfCgroup(c.cgroup), c.session) << c.cgroup;

    // The platform reads session records from the folder given as its second argument, under the
    // name of the session. Here that folder is the desk's home.
    testing::write_file(desk->home() + "/c3", "ACTIVE=1\nLOCKED_HINT=yes\n");
    testing::write_file(desk->home() + "/c4", "ACTIVE=1\nLOCKED_HINT=no\n");
    // The last row takes the final part of the home path, so for a home ending in "/desk" the name
    // would be "../desk/c3". Followed as a path, that reaches the locked record c3 and gives
    // false. The expected true shows that the name was refused and the screen saver, which is off,
    // decided.
    const struct {
        const char* name;
        std::optional<std::string> session;
        bool unlocked;
    } sessions[] = {
        {"locked session", "c3", false},
        {"open session", "c4", true},
        {"no record: the screen saver decides", "c9", true},
        {"a name that leaves the folder is not read",
            "../" + std::string(std::strrchr(desk->home().c_str(), '/') + 1) + "/c3", true},
    };
    for (const auto& c : sessions) {
        X11DesktopPlatform session(connection, desk->home(), c.session);
        EXPECT_EQ(session.unlocked(), c.unlocked) << c.name;
    }
}

TEST_F(DesktopCatalogueTest, SelectionTable)
{
    const Painted painted = paint(900, 40, 160, 120, "Selectable", "Painter");
    ASSERT_NE(painted.window, 0u);
    const std::string window = std::to_string(painted.window);
    // An empty code means that the selection must succeed, and an empty message means that only
    // the code is compared. Display 33 and window 0 are invalid as numbers, whereas display 2 and
    // window 7 are well formed but not present; the first kind is "invalid_request", the second
    // "stale_source".
    const struct {
        const char* name;
        json args;
        std::optional<std::string> id;  // the selected window; the main display when none
        std::string code;
        std::string message;
    } cases[] = {
        {"nothing: the main display", json::object(), std::nullopt, "", ""},
        {"display 1", {{"display", 1}}, std::nullopt, "", ""},
        {"the window", {{"window", painted.window}}, "window:" + window, "", ""},
        {"display 2 of one", {{"display", 2}}, std::nullopt, "stale_source", "Display is no longer available"},
        {"display 33", {{"display", 33}}, std::nullopt, "invalid_request", ""},
        {"window 0", {{"window", 0}}, std::nullopt, "invalid_request", ""},
        {"both", {{"window", painted.window}, {"display", 1}}, std::nullopt, "invalid_request",
            "Choose one display or window"},
        {"a region", {{"region", json::array({0, 0, 10, 10})}}, std::nullopt, "unsupported_source",
            "Native capture supports a display or a window; choose one from the catalogue"},
        {"a window not listed", {{"window", 7}}, std::nullopt, "stale_source", "Window is no longer available"},
    };
    for (const auto& c : cases) {
        const auto result = desktop->selected(Arguments(c.args));
        if (c.code.empty()) {
            ASSERT_TRUE(result) << c.name << ": " << result.error().message;
            const std::string expected = c.id && c.id->starts_with("window:")
                ? *c.id
                : "display:" + std::to_string(desktop->displays().front());
            EXPECT_EQ(result->source.id, expected) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().code, c.code) << c.name;
            if (!c.message.empty()) {
                EXPECT_EQ(result.error().message, c.message) << c.name;
            }
        }
    }

    // A window source named by letters is refreshed like a display and then has no record, nor
    // a baseline, since no selection ever handed it out.
    Source lettered = desktop->selected(Arguments())->source;
    // Everything else in the source is genuine and current, so the id is the one thing that can
    // make it fail.
    lettered.id = "window:abc";
    const auto stale = desktop->verified(lettered);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message,
        "Source, foreground, process or geometry changed; capture a fresh frame (no baseline available for this exact "
        "source and generation)");
}

TEST_F(DesktopCatalogueTest, TransparentWindowIsListedButNotASource)
{
    const Painted painted = paint(300, 40, 120, 90, "Clear", "Painter");
    ASSERT_NE(painted.window, 0u);
    const std::uint32_t clear = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, painted.window, desk->atom("_NET_WM_WINDOW_OPACITY"),
        XCB_ATOM_CARDINAL, 32, 1, &clear);
    xcb_flush(connection);
    // An empty result would also come from a failed refresh. The row required next rules that out:
    // the refresh worked, and the window is listed without being a source.
    ASSERT_TRUE(desk->waitFor([&] { return !recordOf(painted.window); }));
    const auto row = rowOf(painted.window);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->alpha, 0.0);
    const auto catalogue = desktop->catalogue();
    ASSERT_TRUE(catalogue);
    for (const json& entry : (*catalogue)["windows"])
        EXPECT_NE(entry["window"], painted.window);
    // Answers exactly as for a number that is not listed, so a caller cannot select the window
    // even when it knows the number.
    const auto selected = select(painted.window);
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error(), fail("stale_source", "Window is no longer available"));
}

TEST_F(DesktopCatalogueTest, RaiseOfAWindowThatIsGone)
{
    // A window number nobody owns: the server answers BadWindow.
    const xcb_window_t gone = xcb_generate_id(connection);
    // The generated number belongs to this connection's range and no window is created with it.
    // The X error comes back as an accessibility code, the same numbering the messages use.
    const std::int32_t error = platform->raise(gone);
    EXPECT_EQ(error, ActivationDiagnostic::invalidUIElement);
    const auto actions = platform->actionNames(gone);
    EXPECT_EQ(actions.error, ActivationDiagnostic::invalidUIElement);
    EXPECT_FALSE(actions.names);
    // With support not known, the text says "unknown" and puts the error of the action query in
    // brackets, next to the error of the raise itself.
    EXPECT_EQ(ActivationDiagnostic::raiseFailure(error, std::nullopt, actions.error),
        "AXRaise failed (AXError.invalidUIElement -25202; AXRaise supported: unknown (action query "
        "AXError.invalidUIElement -25202)). Capture a fresh window.");
}

TEST_F(DesktopCatalogueTest, TheHelperProgramServesTheCatalogue)
{
    const Painted painted = paint(1000, 600, 180, 120, "Served", "Painter");
    ASSERT_NE(painted.window, 0u);
    Launch launch;
    launch.program = QUORREL_HELPER_PATH;
    // The helper runs as a process of its own and finds the test's server through this environment
    // instead of the desktop of whoever runs the tests.
    launch.env = desk->environment();
    ToolProcess helper(launch);
    // Requests and replies are one line of JSON each, so the newline is what completes the
    // request; without it the read below could wait for an answer that never comes.
    ASSERT_TRUE(testing::write_exact(helper.in(), R"({"id":1,"operation":"catalogue","args":{}})" "\n"));
    const auto line = testing::read_line(helper.out());
    ASSERT_TRUE(line);
    const json reply = json::parse(*line, nullptr, false);
    ASSERT_EQ(reply.value("ok", false), true) << *line;
    bool listed = false;
    for (const json& window : reply["value"]["windows"])
        listed = listed || (window["window"] == painted.window && window["title"] == "Served");
    EXPECT_TRUE(listed) << *line;
    // The end of its input is the signal to finish, so it has to be closed before waiting. Ending
    // that way counts as success, with exit code 0.
    helper.closeIn();
    EXPECT_EQ(testing::exit_code(helper.wait()), 0);
}

TEST(ActivationDiagnosticTest, RaiseFailureMessages)
{
    // Support prints as yes, no or unknown, and the error of the support query appears only in a
    // row that has one. The closing advice follows the code of the raise, not the support: -1 and
    // -25200 differ in support but end with the same advice.
    const struct {
        std::int32_t code;
        std::optional<bool> supported;
        std::optional<std::int32_t> supportError;
        const char* message;
    } cases[] = {
        {-25204, true, std::nullopt,
            "AXRaise failed (AXError.cannotComplete -25204; AXRaise supported: yes). Check target responsiveness and "
            "capture a fresh frame."},
        {-25206, false, std::nullopt,
            "AXRaise failed (AXError.actionUnsupported -25206; AXRaise supported: no). Select an accessible window "
            "that supports Raise."},
        {-1, std::nullopt, -25212,
            "AXRaise failed (AXError.unknown -1; AXRaise supported: unknown (action query AXError.noValue -25212)). "
            "Capture a fresh window and inspect the AX error."},
        {-25211, std::nullopt, std::nullopt,
            "AXRaise failed (AXError.apiDisabled -25211; AXRaise supported: unknown). Check Accessibility permission."},
        {-25202, true, std::nullopt,
            "AXRaise failed (AXError.invalidUIElement -25202; AXRaise supported: yes). Capture a fresh window."},
        {-25200, false, std::nullopt,
            "AXRaise failed (AXError.failure -25200; AXRaise supported: no). Capture a fresh window and inspect the "
            "AX error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivationDiagnostic::raiseFailure(c.code, c.supported, c.supportError), c.message) << c.code;
}

TEST(ActivationDiagnosticTest, NamesAndStatus)
{
    // The values -25199, -25215 and 1 lie just beyond the named ones on either side and must give
    // "unknown" instead of the name of a neighbour.
    const struct {
        std::int32_t value;
        const char* name;
    } names[] = {{0, "success"}, {-25200, "failure"}, {-25203, "invalidUIElementObserver"},
        {-25205, "attributeUnsupported"}, {-25207, "notificationUnsupported"}, {-25208, "notImplemented"},
        {-25209, "notificationAlreadyRegistered"}, {-25210, "notificationNotRegistered"},
        {-25213, "parameterizedAttributeUnsupported"}, {-25214, "notEnoughPrecision"}, {-25215, "unknown"},
        {-25199, "unknown"}, {1, "unknown"}};
    for (const auto& c : names)
        EXPECT_EQ(ActivationDiagnostic::symbol(c.value), c.name) << c.value;

    // "applied" needs both conditions. One of them alone reports "requested", so the stronger word
    // is not used for a change that was not seen through.
    EXPECT_EQ(ActivationDiagnostic::status(true, true), "applied");
    EXPECT_EQ(ActivationDiagnostic::status(true, false), "requested");
    EXPECT_EQ(ActivationDiagnostic::status(false, true), "requested");
    EXPECT_EQ(ActivationDiagnostic::status(false, false), "requested");

    // X errors under the names the messages use.
    const struct {
        std::uint8_t xError;
        std::int32_t value;
    } errors[] = {{XCB_WINDOW, -25202}, {XCB_DRAWABLE, -25202}, {XCB_MATCH, -25201}, {XCB_VALUE, -25201},
        {XCB_ACCESS, -25211}, {XCB_IMPLEMENTATION, -25204}, {XCB_ALLOC, -25200}};
    // Several X errors share one code, for example a bad window and a bad drawable, so the
    // original error cannot be recovered from the result. The number is cast for the printout
    // because a uint8_t would be written as a character.
    for (const auto& c : errors)
        EXPECT_EQ(X11DesktopPlatform::accessibilityError(c.xError), c.value) << int(c.xError);
}

TEST(DesktopTextTest, NumbersAndGeometry)
{
    // Whole numbers keep one decimal place, so 25 becomes "25.0", and fractions are written
    // without padding or rounding noise, so 0.1 stays "0.1".
    const struct {
        double value;
        const char* text;
    } numbers[] = {{25, "25.0"}, {-0.5, "-0.5"}, {0, "0.0"}, {0.1, "0.1"}, {1280, "1280.0"}, {-12, "-12.0"}};
    for (const auto& c : numbers)
        EXPECT_EQ(DesktopCatalogue::decimal(c.value), c.text) << c.value;
    EXPECT_EQ(DesktopCatalogue::geometry(Rect{10, 20, 300, 200}), "10.0,20.0,300.0,200.0");
    // A negative width is turned round before printing: from x 10 with width -5 the left edge
    // becomes 10 - 5 = 5 and the width 5. The same area thus gives the same text whichever corner
    // it was described from.
    EXPECT_EQ(DesktopCatalogue::geometry(Rect{10, 20, -5, 4}), "5.0,20.0,5.0,4.0");
}

} // namespace
} // namespace pelorin
