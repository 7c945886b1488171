// The desktop model's rules over a platform double: the cases a real X server cannot easily be
// made to show (many displays, an unreadable window list, an untrusted helper, a window manager
// that moves a window while it activates it).
#include "helper/ApplicationActivation.h"
#include "helper/DesktopCatalogue.h"
#include "helper/FailureTexts.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelorin {
namespace {

using nlohmann::json;

class FakeDesktopPlatform final : public DesktopPlatform {
public:
    bool isUnlocked = true;
    std::optional<Displays> displayList = Displays{{DisplayInfo{7, Rect{0, 0, 1600, 900}, 1600, 900, "Main"}}, 7};
    std::vector<RunningApplication> apps;
    std::optional<std::vector<WindowRow>> rows = std::vector<WindowRow>{};
    bool trusted = true;
    std::optional<std::vector<AccessibilityElement>> appWindows;  // by default the rows of the pid
    std::optional<AccessibilityElement> focused;
    bool activationAccepted = true;
    std::function<void()> onActivate;
    std::int32_t raiseError = 0;
    ActionNames actions;
    int raises = 0;

    bool unlocked() override { return isUnlocked; }
    std::optional<Displays> displays() override { return displayList; }
    std::vector<RunningApplication> applications() override { return apps; }
    std::optional<std::vector<WindowRow>> windows() override { return rows; }
    bool isTerminated(pid_t) override { return false; }
    bool accessibilityTrusted() override { return trusted; }
    std::optional<std::vector<AccessibilityElement>> applicationWindows(pid_t pid) override
    {
        if (appWindows)
            return appWindows;
        std::vector<AccessibilityElement> out;
        for (const WindowRow& row : rows.value_or(std::vector<WindowRow>{})) {
            if (row.pid == pid)
                out.push_back(row.id);
        }
        return out;
    }
    std::optional<AccessibilityElement> focusedWindow(pid_t pid) override
    {
        return focused && elementPid(*focused) == pid ? focused : std::nullopt;
    }
    std::optional<pid_t> focusedApplication() override { return focused ? elementPid(*focused) : std::nullopt; }
    std::optional<pid_t> elementPid(AccessibilityElement element) override
    {
        const WindowRow* row = find(element);
        return row != nullptr ? std::optional(row->pid) : std::nullopt;
    }
    std::optional<Rect> elementFrame(AccessibilityElement element) override
    {
        const WindowRow* row = find(element);
        return row != nullptr ? std::optional(row->bounds) : std::nullopt;
    }
    std::optional<AccessibilityElement> elementAtPoint(float, float) override { return std::nullopt; }
    std::optional<AccessibilityElement> elementWindow(AccessibilityElement) override { return std::nullopt; }
    std::optional<std::string> elementRole(AccessibilityElement) override { return std::nullopt; }
    std::optional<AccessibilityElement> elementParent(AccessibilityElement) override { return std::nullopt; }
    bool activate(pid_t, AccessibilityElement) override
    {
        if (onActivate)
            onActivate();
        return activationAccepted;
    }
    std::int32_t raise(AccessibilityElement) override
    {
        ++raises;
        return raiseError;
    }
    ActionNames actionNames(AccessibilityElement) override { return actions; }

    const WindowRow* find(AccessibilityElement element) const
    {
        if (!rows)
            return nullptr;
        for (const WindowRow& row : *rows) {
            if (row.id == element)
                return &row;
        }
        return nullptr;
    }
};

// Real processes, so their start times read.
const pid_t self = getpid();
const pid_t parent = getppid();

class DesktopRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform.apps = {RunningApplication{self, "org.example.Self", "Self", true, true},
            RunningApplication{parent, "org.example.Parent", "Parent", true, false}};
        platform.rows = std::vector<WindowRow>{WindowRow{11, self, Rect{10, 10, 400, 300}, 0, "Front", 1.0},
            WindowRow{12, parent, Rect{500, 10, 400, 300}, 0, "Back", 1.0}};
    }

    FakeDesktopPlatform platform;
    DesktopCatalogue desktop{platform};
};

TEST_F(DesktopRefreshTest, DisplayListsAndOrder)
{
    const auto display = [](std::uint32_t id, std::optional<std::string> name = std::nullopt) {
        return DisplayInfo{id, Rect{static_cast<double>(id) * 100, 0, 100, 100}, 100, 100, std::move(name)};
    };
    std::vector<DisplayInfo> many;
    for (std::uint32_t id = 1; id <= 33; ++id)
        many.push_back(display(id));
    const struct {
        const char* name;
        std::optional<DesktopPlatform::Displays> displays;
        std::string message;  // empty: refreshed
    } cases[] = {
        {"not enumerable", std::nullopt, "Display enumeration failed"},
        {"none", DesktopPlatform::Displays{{}, 0}, "No active display is available"},
        {"33", DesktopPlatform::Displays{many, 1}, "No active display is available"},
        {"32", DesktopPlatform::Displays{std::vector<DisplayInfo>(many.begin(), many.end() - 1), 1}, ""},
    };
    for (const auto& c : cases) {
        platform.displayList = c.displays;
        const auto result = desktop.refresh(std::nullopt, false);
        if (c.message.empty()) {
            EXPECT_TRUE(result) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), fail("display_unavailable", c.message)) << c.name;
        }
    }

    // The main display leads even with the largest id; the others follow by id, and an unnamed
    // one is named by its place.
    platform.displayList = DesktopPlatform::Displays{{display(30, "Side"), display(90, "Main"), display(4)}, 90};
    const auto catalogue = desktop.catalogue();
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(desktop.displays(), (std::vector<std::uint32_t>{90, 4, 30}));
    const json& sources = (*catalogue)["sources"];
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0]["name"], "Main");
    EXPECT_EQ(sources[0]["primary"], true);
    EXPECT_EQ(sources[1]["name"], "Display 2");
    EXPECT_EQ(sources[1]["primary"], false);
    EXPECT_EQ(sources[2]["name"], "Side");
    const auto selected = desktop.selected(Arguments());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->source.id, "display:90");
}

TEST_F(DesktopRefreshTest, UnreadableWindowListKeepsTheEarlierRecords)
{
    ASSERT_TRUE(desktop.refresh(std::nullopt, false));
    const auto before = desktop.records();
    platform.rows = std::nullopt;
    platform.displayList->active.front().bounds.width = 1700;
    const auto result = desktop.catalogue();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fail("catalogue_unavailable", "Window catalogue is unavailable"));
    EXPECT_EQ(desktop.records(), before);
    EXPECT_EQ(desktop.windows().size(), 2u);
}

TEST_F(DesktopRefreshTest, OnlyUsableWindowsOfRegularApplicationsAreSources)
{
    platform.apps.push_back(RunningApplication{1, "org.example.Accessory", "Accessory", false, false});
    const struct {
        const char* name;
        WindowRow row;
    } cases[] = {
        {"clear", WindowRow{21, self, Rect{0, 0, 50, 50}, 0, "", 0.0}},
        {"no width", WindowRow{22, self, Rect{0, 0, 0, 50}, 0, "", 1.0}},
        {"no height", WindowRow{23, self, Rect{0, 0, 50, 0}, 0, "", 1.0}},
        {"another layer", WindowRow{24, self, Rect{0, 0, 50, 50}, 3, "", 1.0}},
        {"accessory owner", WindowRow{25, 1, Rect{0, 0, 50, 50}, 0, "", 1.0}},
        {"owner not running", WindowRow{26, 999999, Rect{0, 0, 50, 50}, 0, "", 1.0}},
    };
    for (const auto& c : cases)
        platform.rows->push_back(c.row);
    ASSERT_TRUE(desktop.catalogue());
    EXPECT_EQ(desktop.windows().size(), 8u);
    for (const auto& c : cases) {
        EXPECT_FALSE(desktop.records().contains("window:" + std::to_string(c.row.id))) << c.name;
        const auto selected = desktop.selected(Arguments(json{{"window", c.row.id}}));
        ASSERT_FALSE(selected) << c.name;
        EXPECT_EQ(selected.error(), fail("stale_source", "Window is no longer available")) << c.name;
    }
    EXPECT_TRUE(desktop.records().contains("window:11"));
    EXPECT_TRUE(desktop.records().contains("window:12"));
}

TEST_F(DesktopRefreshTest, AnElementLostRenewsTheWindowsEpoch)
{
    const auto trusted = desktop.selected(Arguments(json{{"window", 12}}));
    ASSERT_TRUE(trusted);
    EXPECT_EQ(trusted->axWindow, 12u);
    // Other windows keep their element while their identity holds, without asking again.
    ASSERT_TRUE(desktop.selected(Arguments(json{{"window", 11}})));
    EXPECT_EQ(desktop.records().at("window:12").axWindow, 12u);

    platform.trusted = false;
    const auto stale = desktop.verified(trusted->source);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message,
        "Source, foreground, process or geometry changed; capture a fresh frame (changed: targetEpoch)");
    const auto untrusted = desktop.selected(Arguments(json{{"window", 12}}));
    ASSERT_TRUE(untrusted);
    EXPECT_FALSE(untrusted->axWindow);
    EXPECT_EQ(untrusted->source.rect(), trusted->source.rect());
    EXPECT_NE(untrusted->captureGeneration, trusted->captureGeneration);

    // An application that lists more windows than any real one is not searched.
    platform.trusted = true;
    platform.appWindows = std::vector<AccessibilityElement>(256, 12);
    const auto crowded = desktop.selected(Arguments(json{{"window", 12}}));
    ASSERT_TRUE(crowded);
    EXPECT_FALSE(crowded->axWindow);
    platform.appWindows = std::vector<AccessibilityElement>(255, 12);
    const auto listed = desktop.selected(Arguments(json{{"window", 12}}));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->axWindow, 12u);
}

TEST_F(DesktopRefreshTest, DisplayRecordFollowsTheFrontmostApplication)
{
    const auto fronted = desktop.selected(Arguments());
    ASSERT_TRUE(fronted);
    EXPECT_EQ(fronted->pid, self);
    EXPECT_TRUE(fronted->appStart);
    EXPECT_EQ(fronted->axWindow, 11u) << "the element of the foreground window";

    for (RunningApplication& app : platform.apps)
        app.active = false;
    const auto nobody = desktop.selected(Arguments());
    ASSERT_TRUE(nobody);
    EXPECT_FALSE(nobody->pid);
    EXPECT_FALSE(nobody->appStart);
    EXPECT_FALSE(nobody->axWindow);
    EXPECT_NE(nobody->source.generation, fronted->source.generation);
    EXPECT_EQ(nobody->captureGeneration, fronted->captureGeneration);
}

// Guards that pass, or fail where the case says.
class ScriptedGuards final : public ActivationGuards {
public:
    explicit ScriptedGuards(Desktop& desktop) : desktop_(desktop) {}
    std::optional<HandsFailure> takeoverFailure;
    HandsResult<SourceRecord> checked(const Arguments& args) override { return desktop_.verified(*args.source()); }
    HandsResult<Done> allowed(const RunningApplication&, const SourceRecord&, const Arguments&) override
    {
        return Done{};
    }
    HandsResult<Done> takeover(const Arguments&) override
    {
        if (takeoverFailure)
            return Unexpected{*takeoverFailure};
        return Done{};
    }

private:
    Desktop& desktop_;
};

TEST_F(DesktopRefreshTest, ActivationOutcomes)
{
    const struct {
        const char* name;
        std::function<void(FakeDesktopPlatform&, ScriptedGuards&)> arrange;
        std::optional<HandsFailure> failure;
        std::string status;
        bool raised;
    } cases[] = {
        {"focus already there", [](auto& p, auto&) { p.focused = 12; }, std::nullopt, "applied", true},
        {"focus still elsewhere", [](auto& p, auto&) { p.focused = 11; }, std::nullopt, "requested", true},
        {"refused", [](auto& p, auto&) { p.activationAccepted = false; },
            fail("activation_failed", failure_texts::activationRefused), "", false},
        {"moved by one point while activating",
            [](auto& p, auto&) { p.onActivate = [&p] { p.rows->at(1).bounds.x += 1; }; },
            fail("stale_source", "Window changed during activation; refresh its frame"), "", false},
        {"owner's input after the second guard",
            [](auto&, auto& g) { g.takeoverFailure = fail("local_activity", "Local input happened"); },
            fail("local_activity", "Local input happened"), "", false},
        {"raise unsupported",
            [](auto& p, auto&) {
                p.raiseError = -25206;
                p.actions = {std::nullopt, std::vector<std::string>{"AXPress"}};
            },
            fail("activation_failed",
                "AXRaise failed (AXError.actionUnsupported -25206; AXRaise supported: no). Select an accessible "
                "window that supports Raise."),
            "", true},
    };
    for (const auto& c : cases) {
        FakeDesktopPlatform fresh;
        fresh.apps = platform.apps;
        fresh.rows = platform.rows;
        DesktopCatalogue model(fresh);
        ScriptedGuards guards(model);
        c.arrange(fresh, guards);
        const auto record = model.selected(Arguments(json{{"window", 12}}));
        ASSERT_TRUE(record) << c.name;
        const auto result =
            activateApplication(Arguments(json{{"source", json(record->source)}}), model, fresh, guards);
        if (c.failure) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.failure) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error().message;
            EXPECT_EQ(*result, (json{{"status", c.status}, {"refreshRequired", true}})) << c.name;
        }
        EXPECT_EQ(fresh.raises > 0, c.raised) << c.name;
    }

    // A window record without its element gets no further than the name checks.
    platform.trusted = false;
    ScriptedGuards guards(desktop);
    const auto record = desktop.selected(Arguments(json{{"window", 12}}));
    ASSERT_TRUE(record);
    const auto bare = activateApplication(Arguments(json{{"source", json(record->source)}}), desktop, platform, guards);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), fail("target_unverifiable", "Select an accessible application window before activation"));
    EXPECT_EQ(platform.raises, 0);
}

} // namespace
} // namespace pelorin
