// The settings panes as one list: every pane once, in the list's order, and the panes offered over
// a coordinator by situation, the routing pane absent where it is hidden.

#include "desktop/settings/views/SettingsPanes.h"

#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <gtest/gtest.h>

#include <set>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using S = DeskSettingsPane;

TEST(SettingsPanes, EveryPaneOnceInListOrder)
{
    std::vector<S> listed;
    // Insertion into the set reports false for a name it already holds, which is how a repeated
    // case name is caught.
    std::set<QString> names;
    for (const SettingsPane& pane : SettingsPanes::all()) {
        SCOPED_TRACE(pane.caseName.toStdString());
        listed.push_back(pane.pane);
        EXPECT_TRUE(names.insert(pane.caseName).second) << "case name used twice";
        EXPECT_FALSE(pane.title.isEmpty());
        EXPECT_FALSE(pane.symbol.isEmpty());
        EXPECT_FALSE(pane.subtitle.isEmpty());
        // Only the presence of the maker is checked; no view is built here.
        EXPECT_TRUE(bool(pane.make)) << "no view";
        // This has to be an assertion that stops the test, since the next line dereferences the
        // same lookup.
        ASSERT_NE(SettingsPanes::find(pane.pane), nullptr);
        EXPECT_EQ(SettingsPanes::find(pane.pane)->caseName, pane.caseName);
    }
    // Comparing whole vectors checks order and count together, so a pane listed twice or left out
    // fails here.
    EXPECT_EQ(listed, (std::vector<S>{S::connection, S::accounts, S::routing, S::automation, S::notifications,
                                      S::about}));
    // Every pane the desk can navigate to is listed.
    for (const S pane : allDeskSettingsPanes)
        EXPECT_NE(SettingsPanes::find(pane), nullptr) << rawValue(pane).toStdString();
}

class SettingsPanesOffered : public CoordinatorHarness {};

TEST_F(SettingsPanesOffered, RoutingOnlyWhileSomeComputerOffersIt)
{
    const std::vector<S> all{S::connection, S::accounts, S::routing, S::automation, S::notifications, S::about};
    const std::vector<S> withoutRouting{S::connection, S::accounts, S::automation, S::notifications, S::about};
    const struct {
        const char* name;
        bool paired;
        // An empty value means that the case creates no routing stores, which differs from stores
        // that report unsupported.
        std::optional<DeskRoutingProbe::Support> support;
        std::vector<S> offered;
    } cases[] = {
        {"no paired computer", false, std::nullopt, withoutRouting},
        {"paired, no routing store yet", true, std::nullopt, all},
        {"every computer unsupported", true, DeskRoutingProbe::Support::unsupported, withoutRouting},
        {"routing available", true, DeskRoutingProbe::Support::available, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's coordinator goes before the factory's list of its routings is emptied,
        // and the clock settles before new hosts are saved, so nothing carries over.
        coordinator.reset();
        factory->routings.clear();
        clock.settle();
        // The unpaired case still saves a host, the demo one, which must not count as a paired
        // computer.
        saveHosts(c.paired ? std::vector<Host>{alpha, beta} : std::vector<Host>{Host::demo()});
        DesktopCoordinator& desk = build();
        if (c.support) {
            // The fake client maker is put in place before any routing store is requested.
            desk.makeRoutingAPI = [](const Host& host) { return std::make_shared<FakeRoutingClient>(host, "t"); };
            for (const Host& host : desk.pairedHosts())
                started(desk.routingStore(host));
            // With an empty list the loop below would set no support, and the case would no longer
            // test what its name says.
            ASSERT_FALSE(factory->routings.empty());
            for (FakeRouting* routing : factory->routings)
                routing->setSupport(*c.support);
        }
        clock.settle();
        EXPECT_EQ(SettingsPanes::visible(desk), c.offered);
    }
}

} // namespace
} // namespace pelorin::test
