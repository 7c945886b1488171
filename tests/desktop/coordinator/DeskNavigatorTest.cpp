/*
 * Checks how the window's navigation state moves and when it tells its site. The navigator asks
 * the site whether there are computers and whether routing is offered, and calls back after a
 * change; the recording site then reads the navigator and stores what a window would have drawn.
 * The tests can therefore see the states in between as well as the last one. Single setters tell
 * only real changes, go() tells step by step, and the calls that open work move everything in one
 * change.
 */
#include "desktop/coordinator/DeskNavigator.h"

#include <gmock/gmock.h>

#include <functional>

namespace pelorin {
namespace {

using P = DeskPlace;
using W = DeskWorkPane;
using S = DeskSettingsPane;

// What the window showed at one change.
struct Seen {
    DeskPlace place;
    DeskWorkPane workPane;
    DeskSettingsPane settingsPane;
    std::optional<DeskSheet> sheet;
    std::optional<SessionDestination> session;

    // Compares member by member, which lets a test hold a whole list of recorded states against an
    // expected one.
    bool operator==(const Seen&) const = default;
};

class RecordingSite final : public DeskNavigatorSite {
public:
    bool computers = true;
    bool routing = true;
    // The navigator is built from the site, so the site can learn of it only afterwards. It has to
    // be set before the first change, because navigationChanged() reads through it.
    const DeskNavigator* navigator = nullptr;
    std::vector<Seen> seen;

    bool navigationHasComputers() const override { return computers; }
    bool navigationShowsRouting() const override { return routing; }
    void navigationChanged() override
    {
        // Takes the state during the callback. Reading it after the whole call would hide the
        // steps between.
        seen.push_back({navigator->place(), navigator->workPane(), navigator->settingsPane(), navigator->deskSheet(),
                        navigator->selectedSession()});
    }
};

class Navigator : public ::testing::Test {
protected:
    Navigator() { site.navigator = &nav; }

    RecordingSite site;
    DeskNavigator nav{site};
};

const SessionDestination someSession{QUuid::fromString(QStringLiteral("{6a1f0c2e-0b7e-4d9a-9d43-1c2b3a4d5e6f}")),
                                     {QStringLiteral("runtime:a")},
                                     false};

TEST_F(Navigator, GoTellsEachStepInItsOrder)
{
    // The settings pane moves before the place, so the settings never appear with the old pane.
    // The sheet comes last and opens over the place already reached.
    nav.go({P::settings, W::sessions, S::accounts, DeskSheet::assistant});
    EXPECT_EQ(site.seen, (std::vector<Seen>{
                             {P::today, W::sessions, S::connection, std::nullopt, std::nullopt},
                             {P::today, W::sessions, S::accounts, std::nullopt, std::nullopt},
                             {P::settings, W::sessions, S::accounts, std::nullopt, std::nullopt},
                             {P::settings, W::sessions, S::accounts, DeskSheet::assistant, std::nullopt},
                         }));

    // A selection given with the location is there from the first change on.
    site.seen.clear();
    // This location names neither a settings pane nor a sheet. The accounts pane is kept, while
    // the assistant sheet is closed.
    nav.go({P::work, W::sessions}, someSession);
    ASSERT_EQ(site.seen.size(), 4u);
    EXPECT_EQ(site.seen.front().session, someSession);
    EXPECT_EQ(site.seen.back(), (Seen{P::work, W::sessions, S::accounts, std::nullopt, someSession}));
}

TEST_F(Navigator, EachSetterTellsOnlyAChange)
{
    struct Case {
        const char* name;
        std::function<void(DeskNavigator&)> set;
    };
    const std::vector<Case> cases{
        {"place", [](DeskNavigator& n) { n.setPlace(P::work); }},
        {"work pane", [](DeskNavigator& n) { n.setWorkPane(W::terminal); }},
        {"settings pane", [](DeskNavigator& n) { n.setSettingsPane(S::about); }},
        {"sheet", [](DeskNavigator& n) { n.setDeskSheet(DeskSheet::questions); }},
        {"new session", [](DeskNavigator& n) { n.setNewSessionRequested(true); }},
        {"project", [](DeskNavigator& n) { n.setPortfolioProjectRequest(QStringLiteral("atlas")); }},
        {"session", [](DeskNavigator& n) { n.setSelectedSession(someSession); }},
        {"question sheet", [](DeskNavigator& n) { n.setQuestionSheetBinding(DeskSheet::questions); }},
    };
    // A new site and navigator for each case, so every setter starts from the defaults. The first
    // call must tell one change and the same call again none.
    for (const Case& c : cases) {
        RecordingSite fresh;
        DeskNavigator navigator{fresh};
        fresh.navigator = &navigator;
        c.set(navigator);
        EXPECT_EQ(fresh.seen.size(), 1u) << c.name;
        c.set(navigator);
        EXPECT_EQ(fresh.seen.size(), 1u) << c.name << " again";
    }
}

TEST_F(Navigator, TheRoutingPaneReadsAsAutomationWhileRoutingIsNotOffered)
{
    // While routing is not offered, asking for its pane stores automation instead, whether through
    // the setter or through go().
    site.routing = false;
    nav.setSettingsPane(S::routing);
    EXPECT_EQ(nav.settingsPane(), S::automation);
    nav.go({P::settings, std::nullopt, S::routing});
    EXPECT_EQ(nav.settingsPane(), S::automation);

    site.routing = true;
    nav.setSettingsPane(S::routing);
    EXPECT_EQ(nav.settingsPane(), S::routing);
    // Still offered: the change is told and the pane stays.
    site.seen.clear();
    // One change is told even though the pane stays, since the set of panes on offer may look
    // different.
    nav.routingSupportChanged();
    EXPECT_EQ(site.seen.size(), 1u);
    EXPECT_EQ(nav.settingsPane(), S::routing);

    // Gone: the pane shown reads automation at once, and the next change leaves it.
    site.routing = false;
    // The shown pane is worked out from the site at each call, while the stored one stays on
    // routing until routingSupportChanged() runs. In between the two differ, and a window should
    // draw the shown one.
    EXPECT_EQ(nav.shownSettingsPane(), S::automation);
    EXPECT_EQ(nav.settingsPane(), S::routing);
    site.seen.clear();
    nav.routingSupportChanged();
    // Two changes here against one above: the stored pane moves to automation as well.
    EXPECT_EQ(site.seen.size(), 2u);
    EXPECT_EQ(nav.settingsPane(), S::automation);
}

TEST_F(Navigator, WithoutComputersOnlyWorkAndSettingsMoveAndWorkShowsTheTerminal)
{
    // Without computers Today is refused with no change told. Work is still reachable, but lands
    // on the terminal.
    site.computers = false;
    nav.show({QStringLiteral("Today"), QStringLiteral("Today")});
    EXPECT_TRUE(site.seen.empty());
    nav.show({QStringLiteral("Work"), QStringLiteral("Work")});
    EXPECT_EQ(nav.place(), P::work);
    EXPECT_EQ(nav.workPane(), W::terminal);

    // The sessions pane is stored, yet the terminal is in front while there are no computers. Once
    // the site has some the answer turns false with no call to the navigator, so it is asked for
    // and not remembered.
    nav.setWorkPane(W::sessions);
    EXPECT_TRUE(nav.terminalInFront());
    site.computers = true;
    EXPECT_FALSE(nav.terminalInFront());

    // An unknown name moves nothing.
    site.seen.clear();
    // Section names are case-sensitive. Computers are present again by now, so only the name can
    // be the reason that nothing moves.
    nav.setSection(QStringLiteral("work"));
    EXPECT_TRUE(site.seen.empty());
}

TEST_F(Navigator, TheAssistantPanelAndTheQuestionsSheetExcludeEachOther)
{
    // The panel and the questions sheet share the one desk sheet, so opening either replaces the
    // other. Each binding reports only its own and reads as closed while the other is shown.
    nav.setAssistantPanelBinding(true);
    EXPECT_TRUE(nav.assistantPanelOpen());
    EXPECT_EQ(nav.questionSheetBinding(), std::nullopt);
    // Dismissing a questions sheet that is not shown leaves the panel.
    nav.setQuestionSheetBinding(std::nullopt);
    EXPECT_TRUE(nav.assistantPanelOpen());

    nav.setQuestionSheetBinding(DeskSheet::questions);
    EXPECT_FALSE(nav.assistantPanelOpen());
    EXPECT_EQ(nav.questionSheetBinding(), DeskSheet::questions);
    // Closing the panel leaves the questions sheet.
    nav.closeAssistantPanel();
    nav.setAssistantPanelBinding(false);
    EXPECT_EQ(nav.deskSheet(), DeskSheet::questions);
    // This time the questions sheet is the one shown, so dismissing it does clear the desk sheet.
    nav.setQuestionSheetBinding(std::nullopt);
    EXPECT_EQ(nav.deskSheet(), std::nullopt);
}

TEST_F(Navigator, OpeningWorkClosesTheSheetInOneChange)
{
    struct Case {
        const char* name;
        std::function<void(DeskNavigator&)> open;
        DeskWorkPane pane;
    };
    const std::vector<Case> cases{
        {"session", [](DeskNavigator& n) { n.showSession(someSession); }, W::sessions},
        {"project", [](DeskNavigator& n) { n.showProject(QStringLiteral("atlas")); }, W::portfolio},
        {"terminal", [](DeskNavigator& n) { n.showTerminal(); }, W::terminal},
    };
    for (const Case& c : cases) {
        RecordingSite fresh;
        DeskNavigator navigator{fresh};
        fresh.navigator = &navigator;
        // A sheet is opened first so that there is one to close, and its own change is cleared
        // from the log so that only the opening is counted.
        navigator.setDeskSheet(DeskSheet::questions);
        fresh.seen.clear();
        c.open(navigator);
        // Place, pane and sheet all move, but the site hears once, so no window draws work with
        // the old sheet still over it. This differs from go(), which tells its steps one at a
        // time.
        ASSERT_EQ(fresh.seen.size(), 1u) << c.name;
        EXPECT_EQ(navigator.place(), P::work) << c.name;
        EXPECT_EQ(navigator.workPane(), c.pane) << c.name;
        EXPECT_EQ(navigator.deskSheet(), std::nullopt) << c.name;
    }
    RecordingSite fresh;
    DeskNavigator navigator{fresh};
    fresh.navigator = &navigator;
    // Opening a project leaves the selected session alone, so both requests can be held at once.
    navigator.showSession(someSession);
    navigator.showProject(QStringLiteral("atlas"));
    EXPECT_EQ(navigator.selectedSession(), someSession);
    EXPECT_EQ(navigator.portfolioProjectRequest(), QStringLiteral("atlas"));
}

} // namespace
} // namespace pelorin
