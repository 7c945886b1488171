/*
 * Pins down the names by which places, panes and sheets are reached. A legacy route name is turned
 * into a location, sometimes depending on the place it is used from, and raw texts convert to enum
 * values and back. Matching is exact in both, so a different case or a stray space gives no value.
 * The three sections and their digits are fixed here as well.
 */
#include "desktop/coordinator/DeskNavigation.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using P = DeskPlace;
using W = DeskWorkPane;
using S = DeskSettingsPane;

struct RouteCase {
    QString name;
    // Matters for "Conversation", which opens the assistant over the current place: from settings
    // it stays in settings, from work in work.
    DeskPlace from;
    std::optional<DeskLocation> expected;
};

TEST(DeskLegacyRoutes, NamesResolveExactly)
{
    // A location lists place, work pane, settings pane and sheet in that order. An empty pair of
    // braces leaves that part unset, so "Work" names no pane while "Sessions" does.
    const std::vector<RouteCase> cases{
        {"Today", P::work, DeskLocation{P::today}},
        {"Overview", P::settings, DeskLocation{P::today}},
        {"Questions", P::settings, DeskLocation{P::today, {}, {}, DeskSheet::questions}},
        {"Conversation", P::settings, DeskLocation{P::settings, {}, {}, DeskSheet::assistant}},
        {"Conversation", P::work, DeskLocation{P::work, {}, {}, DeskSheet::assistant}},
        {"Work", P::today, DeskLocation{P::work}},
        {"Settings", P::today, DeskLocation{P::settings}},
        {"Portfolio", P::today, DeskLocation{P::work, W::portfolio}},
        {"Sessions", P::settings, DeskLocation{P::work, W::sessions}},
        {"Terminal", P::today, DeskLocation{P::work, W::terminal}},
        {"Connection", P::today, DeskLocation{P::settings, {}, S::connection}},
        {"Routing", P::today, DeskLocation{P::settings, {}, S::routing}},
        {"Driver", P::today, DeskLocation{P::settings, {}, S::automation}},
        {"About", P::work, DeskLocation{P::settings, {}, S::about}},
        // Sheet raw values, other spellings and retired pane names are not names.
        {"questions", P::today, std::nullopt},
        {"assistant", P::today, std::nullopt},
        {"Automation", P::today, std::nullopt},
        {"today", P::today, std::nullopt},
        {"work", P::today, std::nullopt},
        {"", P::today, std::nullopt},
        {" Work", P::today, std::nullopt},
    };
    for (const RouteCase& c : cases)
        EXPECT_EQ(DeskLegacyRoute::location(c.name, c.from), c.expected) << c.name.toStdString();
}

TEST(DeskNavigationValues, RawValuesRoundTripAndRefuseOtherText)
{
    for (const DeskSettingsPane pane : allDeskSettingsPanes)
        EXPECT_EQ(deskNavigationFromRaw<DeskSettingsPane>(rawValue(pane)), pane);
    // The automation pane keeps "Driver" as its raw text, which is why "Automation" is refused as
    // a route name above.
    EXPECT_EQ(deskNavigationFromRaw<DeskSettingsPane>(QStringLiteral("Driver")), S::automation);
    EXPECT_EQ(rawValue(S::automation), QStringLiteral("Driver"));
    // Sheets have lower-case raw texts, unlike the route name "Questions", so the two spellings
    // are not interchangeable.
    EXPECT_EQ(deskNavigationFromRaw<DeskSheet>(QStringLiteral("questions")), DeskSheet::questions);
    EXPECT_EQ(deskNavigationFromRaw<DeskSheet>(QStringLiteral("Questions")), std::nullopt);
    EXPECT_EQ(deskNavigationFromRaw<DeskPlace>(QStringLiteral("TODAY")), std::nullopt);
}

TEST(DeskSections, ThreeSectionsWithDigits)
{
    const auto& all = DeskSection::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (DeskSection{"Today", "Today"}));
    EXPECT_EQ(all[1], (DeskSection{"Work", "Work"}));
    EXPECT_EQ(all[2], (DeskSection{"Settings", "Settings"}));
    EXPECT_EQ(all[0].digit(), 1);
    EXPECT_EQ(all[1].digit(), 2);
    EXPECT_EQ(all[2].digit(), 3);
    // Comparing addresses shows that each call returns the same list, so a reference to it stays
    // good.
    EXPECT_EQ(&DeskSection::all(), &all);
    // A digit is the position in the list plus one. "Work" with another second text equals no
    // listed section and so has none, which means that both texts count.
    EXPECT_EQ((DeskSection{"Work", "Projects"}).digit(), std::nullopt);
}

} // namespace
} // namespace pelorin
