/*
 * Checks where the coordinator ends up after being given a location, a section name or a menu
 * section. The tests build a coordinator through the harness, drive it with go, setSection or
 * show, and read back the place, panes and sheet. The outcome also depends on whether a computer
 * is paired and whether one supports routing, so the fixture's two helpers arrange those
 * conditions.
 */
#include "tests/desktop/coordinator/CoordinatorHarness.h"

namespace pelorin::test {
namespace {

using P = DeskPlace;
using W = DeskWorkPane;
using S = DeskSettingsPane;

class CoordinatorNavigation : public CoordinatorHarness {
protected:
    // The demo host does not count as paired, so saving it alone leaves none. The coordinator is
    // dropped and built again to start from that list; a reference kept from an earlier build()
    // must not be used after this call, which is why the tests go on through `coordinator`.
    void withoutPairedComputers()
    {
        saveHosts({Host::demo()});
        coordinator.reset();
        build();
    }

    // Gives every paired computer a routing store with the given support.
    void routingSupport(DeskRoutingProbe::Support support)
    {
        coordinator->makeRoutingAPI = [](const Host& host) { return std::make_shared<FakeRoutingClient>(host, "t"); };
        for (const Host& host : coordinator->pairedHosts()) {
            auto store = started(coordinator->routingStore(host));
            // A fatal assertion leaves only this helper, so the calling test would still go on.
            ASSERT_NE(store->value->data(), nullptr);
        }
        // Covers every fake the factory has recorded, so it has to run after the loop above has
        // started the stores.
        for (FakeRouting* routing : factory->routings)
            routing->setSupport(support);
    }
};

TEST_F(CoordinatorNavigation, StartsOnTodayWithTheFirstPanes)
{
    auto& desk = build();
    EXPECT_EQ(desk.place(), P::today);
    EXPECT_EQ(desk.workPane(), W::portfolio);
    EXPECT_EQ(desk.settingsPane(), S::connection);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
    EXPECT_FALSE(desk.newSessionRequested());
    EXPECT_EQ(desk.section(), QStringLiteral("Today"));
}

TEST_F(CoordinatorNavigation, WorkWithoutPanePicksTerminalOnlyWithoutPairedComputers)
{
    auto& desk = build();
    // Sessions is neither the starting pane (portfolio) nor the terminal, so finding it again
    // below can only mean that it was kept.
    desk.go({P::work, W::sessions});
    desk.go({P::today});
    desk.go({P::work});
    EXPECT_EQ(desk.workPane(), W::sessions);  // kept

    withoutPairedComputers();
    coordinator->go({P::work});
    EXPECT_EQ(coordinator->workPane(), W::terminal);
    // The terminal is only the choice for a missing pane: a pane that is named wins, even with
    // nothing paired.
    coordinator->go({P::work, W::sessions});
    EXPECT_EQ(coordinator->workPane(), W::sessions);
}

TEST_F(CoordinatorNavigation, RoutingPaneOnlyWhileRoutingIsOffered)
{
    auto& desk = build();
    // The empty second value leaves the work pane unnamed, so this location asks for a settings
    // pane only.
    desk.go({P::settings, {}, S::routing});
    EXPECT_EQ(desk.settingsPane(), S::routing);  // no routing store yet: offered

    routingSupport(DeskRoutingProbe::Support::unsupported);
    EXPECT_FALSE(desk.showsRouting());
    // Every computer turned unsupported while the routing pane was shown: it moved on.
    EXPECT_EQ(desk.settingsPane(), S::automation);
    desk.go({P::settings, {}, S::routing});
    EXPECT_EQ(desk.settingsPane(), S::automation);

    // Only the first fake changes. The others stay unsupported, so a single computer with support
    // is enough to offer routing again.
    factory->routings.front()->setSupport(DeskRoutingProbe::Support::available);
    EXPECT_TRUE(desk.showsRouting());
    desk.go({P::settings, {}, S::routing});
    EXPECT_EQ(desk.settingsPane(), S::routing);
}

TEST_F(CoordinatorNavigation, NoPairedComputerOffersNoRouting)
{
    withoutPairedComputers();
    // Having no computer differs from having one whose support is not yet known: the latter still
    // offers routing, as the test above shows before its stores exist.
    EXPECT_FALSE(coordinator->showsRouting());
    coordinator->go({P::settings, {}, S::routing});
    EXPECT_EQ(coordinator->settingsPane(), S::automation);
}

TEST_F(CoordinatorNavigation, ALocationWithoutSheetClosesTheSheet)
{
    auto& desk = build();
    desk.setSection(QStringLiteral("Conversation"));
    EXPECT_EQ(desk.deskSheet(), DeskSheet::assistant);
    EXPECT_EQ(desk.place(), P::today);
    // The place is already Today, yet the move still counts: a location describes the sheet too,
    // and naming none closes it.
    desk.go({P::today});
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
}

TEST_F(CoordinatorNavigation, SectionNamesNavigateAndUnknownNamesDoNothing)
{
    auto& desk = build();
    // A name given to setSection need not come back from section(): "Driver" leads to the
    // automation pane, which then reports "Settings".
    desk.setSection(QStringLiteral("Driver"));
    EXPECT_EQ(desk.place(), P::settings);
    EXPECT_EQ(desk.settingsPane(), S::automation);
    EXPECT_EQ(desk.section(), QStringLiteral("Settings"));
    desk.setSection(QStringLiteral("Questions"));
    EXPECT_EQ(desk.place(), P::today);
    EXPECT_EQ(desk.deskSheet(), DeskSheet::questions);
    // Taken after the last real move, so the comparison below counts only what the unknown name
    // announces.
    const int before = announcements;
    desk.setSection(QStringLiteral("Automation"));
    EXPECT_EQ(announcements, before);
    EXPECT_EQ(desk.deskSheet(), DeskSheet::questions);
}

TEST_F(CoordinatorNavigation, MenuSectionsWithoutPairedComputers)
{
    withoutPairedComputers();
    auto& desk = *coordinator;
    desk.setSection(QStringLiteral("Conversation"));  // a sheet is open over Today
    desk.show(DeskSection::all()[0]);                 // Today: ignored entirely
    EXPECT_EQ(desk.deskSheet(), DeskSheet::assistant);
    EXPECT_EQ(desk.place(), P::today);
    // This entry names no pane, so with nothing paired it lands on the terminal, and it closes the
    // sheet that the ignored entry left open.
    desk.show(DeskSection::all()[1]);
    EXPECT_EQ(desk.place(), P::work);
    EXPECT_EQ(desk.workPane(), W::terminal);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
}

TEST_F(CoordinatorNavigation, MenuSectionsUseOnlyTheTag)
{
    auto& desk = build();
    desk.go({P::work, W::terminal, {}, DeskSheet::questions});
    // The first value decides and the second is never used to navigate: here "Today" is followed
    // although it is paired with "Anything".
    desk.show(DeskSection{QStringLiteral("Today"), QStringLiteral("Anything")});
    EXPECT_EQ(desk.place(), P::today);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
    desk.show(DeskSection{QStringLiteral("Nowhere"), QStringLiteral("Today")});
    EXPECT_EQ(desk.place(), P::today);
}

// The terminal is in front only in the Work place: on its own pane, or on any pane while no
// computer is paired (the Work place then has nothing else to show).
TEST_F(CoordinatorNavigation, TheTerminalIsInFrontOnlyInTheWorkPlace)
{
    // The paired pass must come first. The other pass saves a list with only the demo host, and a
    // build() after that would find no paired computer.
    for (const bool paired : {true, false}) {
        if (paired)
            build();
        else
            withoutPairedComputers();
        for (const W pane : allDeskWorkPanes) {
            for (const P place : allDeskPlaces) {
                // Work is visited first to set the pane, since the later move to another place
                // names none and must leave it as it was.
                coordinator->go({P::work, pane});
                if (place != P::work)
                    coordinator->go({place});
                // For example, Work on the sessions pane gives false with computers paired and
                // true without, while Today gives false in both cases.
                const bool expected = place == P::work && (pane == W::terminal || !paired);
                EXPECT_EQ(coordinator->terminalInFront(), expected)
                    << "paired " << paired << ", place " << static_cast<int>(place) << ", pane "
                    << static_cast<int>(pane);
                // Reading it changes nothing.
                EXPECT_EQ(coordinator->place(), place);
                EXPECT_EQ(coordinator->workPane(), pane);
            }
        }
    }
}

} // namespace
} // namespace pelorin::test
