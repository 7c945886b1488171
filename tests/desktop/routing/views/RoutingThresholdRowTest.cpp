// A threshold row: its texts and names, what it allows for the store's states, and that the
// owner's typing reaches the draft without being rewritten under the cursor.

#include "desktop/routing/views/RoutingThresholdRow.h"

#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "tests/desktop/routing/views/RoutingSectionFixture.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin::routing_test {
namespace {

// A real threshold row is driven by key events and clicks over a real store, whose computer is a
// scripted fake. Most tests load the store, build the row, type into its field and call render by
// hand before they look at the widgets. What is typed lands in the store's draft, and the checks
// compare that draft with what the field, error line, changed mark and default button show.
TEST(RoutingThresholdRowTest, EachRowShowsItsThresholdsTextsAndNames)
{
    RoutingSectionFixture f;
    f.load();
    struct Case {
        RoutingThreshold threshold;
        const char* id;
        const char* title;
        const char* range;
        const char* text;
        const char* defaultLabel;
    };
    for (const Case& c : {
             Case{RoutingThreshold::minWeeklyRemainingPct, "routing.threshold.minWeeklyRemainingPct",
                  "Weekly allowance left", "0 to 100 %", "20", "Use the default for weekly allowance left"},
             Case{RoutingThreshold::maxPerSeat, "routing.threshold.maxPerSeat", "Tasks per Zorevu account",
                  "1 to 20 tasks", "3", "Use the default for tasks per zorevu account"},
             Case{RoutingThreshold::staleProbeHours, "routing.threshold.staleProbeHours",
                  "Usage reading too old after", "0.01 to 720 hours", "6",
                  "Use the default for usage reading too old after"},
             Case{RoutingThreshold::chatgptReservePct, "routing.threshold.chatgptReservePct", "ChatGPT kept for you",
                  "0 to 100 %", "25", "Use the default for chatgpt kept for you"},
         }) {
        RoutingThresholdRow row(f.store, c.threshold);
        const QString id = QString::fromUtf8(c.id);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(row.field()->objectName(), id);
        EXPECT_EQ(row.changed()->objectName(), id + u".changed"_s);
        EXPECT_EQ(row.useDefault()->objectName(), id + u".default"_s);
        EXPECT_EQ(row.error()->objectName(), id + u".error"_s);
        EXPECT_EQ(row.title()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(row.field()->accessibleName(), QString::fromUtf8(c.title));
        EXPECT_EQ(row.range()->text(), QString::fromUtf8(c.range));
        EXPECT_EQ(row.field()->accessibleDescription(), u"From "_s + QString::fromUtf8(c.range));
        // The threshold is a number that can hold fractions, yet a whole one shows without
        // decimals: 20 reads "20".
        EXPECT_EQ(row.field()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(row.useDefault()->text(), u"Use default"_s);
        // The label holds the title in lower case throughout, names included, which is why
        // "zorevu" and "chatgpt" are expected here.
        EXPECT_EQ(row.useDefault()->accessibleName(), QString::fromUtf8(c.defaultLabel));
        EXPECT_FALSE(row.detail()->text().isEmpty());
    }
}

TEST(RoutingThresholdRowTest, WhatTheRowAllowsFollowsTheStore)
{
    struct Case {
        const char* state;
        bool loaded;
        RoutingThreshold threshold;
        bool fieldEnabled;
        bool defaultEnabled;
        bool changed;
        const char* help;
    };
    // The sample policy has 3 for maxPerSeat with a default of 3, and 25 for chatgptReservePct
    // with a default of 30. That gives one row at its default and one away from it.
    for (const Case& c : {
             Case{"nothing read", false, RoutingThreshold::chatgptReservePct, false, false, false, ""},
             Case{"at its default", true, RoutingThreshold::maxPerSeat, true, false, false, "Default: 3"},
             Case{"away from its default", true, RoutingThreshold::chatgptReservePct, true, true, true,
                  "Default: 30"},
         }) {
        RoutingSectionFixture f;
        // Without a load the store has no policy, and the row must still build, with everything
        // off and an empty tooltip.
        if (c.loaded)
            f.load();
        RoutingThresholdRow row(f.store, c.threshold);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(row.field()->isEnabled(), c.fieldEnabled);
        EXPECT_EQ(row.useDefault()->isEnabled(), c.defaultEnabled);
        // The row is never put on screen, so isVisible would be false for every child. isHidden
        // tells whether the widget itself was hidden.
        EXPECT_EQ(!row.changed()->isHidden(), c.changed);
        EXPECT_EQ(row.useDefault()->toolTip(), QString::fromUtf8(c.help));
        EXPECT_TRUE(row.error()->isHidden());
    }
}

TEST(RoutingThresholdRowTest, TypedTextWithADecimalCommaSetsTheValueAndStaysAsTyped)
{
    RoutingSectionFixture f;
    f.load();
    RoutingThresholdRow row(f.store, RoutingThreshold::minWeeklyRemainingPct);
    // Clearing and typing go through key events, because QLineEdit emits textEdited for those and
    // not for setText.
    clearField(row.field());
    typeInto(row.field(), u"12,5"_s);
    // A render is the moment the row could replace the typed text with its own print of 12.5, so
    // it has to come before the checks on text and cursor.
    row.render();

    EXPECT_EQ(f.store.threshold(RoutingThreshold::minWeeklyRemainingPct), 12.5);
    EXPECT_EQ(row.field()->text(), u"12,5"_s);
    EXPECT_EQ(row.field()->cursorPosition(), 4);
    EXPECT_FALSE(row.changed()->isHidden());
    EXPECT_TRUE(row.useDefault()->isEnabled());
    EXPECT_TRUE(row.error()->isHidden());

    // Typing on in the middle of the text keeps the cursor where the owner put it.
    row.field()->setCursorPosition(1);
    typeInto(row.field(), u"0"_s);
    row.render();
    EXPECT_EQ(row.field()->text(), u"102,5"_s);
    // The "0" goes in at position 1 and leaves the cursor at 2. A setText during render would move
    // the cursor to the end, position 5, even if it put the same text back.
    EXPECT_EQ(row.field()->cursorPosition(), 2);
    // The draft takes the number as typed, although 102.5 lies above the row's range of 0 to 100.
    EXPECT_EQ(f.store.threshold(RoutingThreshold::minWeeklyRemainingPct), 102.5);
}

TEST(RoutingThresholdRowTest, TextThatIsNoNumberShowsTheErrorKeepsTheTextAndTheValue)
{
    RoutingSectionFixture f;
    f.load();
    RoutingThresholdRow row(f.store, RoutingThreshold::maxPerSeat);
    clearField(row.field());
    typeInto(row.field(), u"four"_s);
    row.render();

    EXPECT_EQ(row.field()->text(), u"four"_s);
    // The cleared field and each text up to "four" are no numbers, so the draft keeps the loaded
    // 3.
    EXPECT_EQ(f.store.threshold(RoutingThreshold::maxPerSeat), 3);
    EXPECT_FALSE(row.error()->isHidden());
    EXPECT_EQ(row.error()->text(), u"Enter a number from 1 to 20 tasks."_s);
}

TEST(RoutingThresholdRowTest, TheComputersRefusalWinsOverTheTextError)
{
    RoutingSectionFixture f;
    f.load();
    RoutingThresholdRow row(f.store, RoutingThreshold::maxPerSeat);
    clearField(row.field());
    typeInto(row.field(), u"x"_s);
    // A reset is not held back by a text error, so its refusal can stand beside one.
    f.api->resets.fail(RoutingFailure(RoutingAPIError::invalidField(u"thresholds.maxPerSeat"_s, u"must be at most 20"_s)));
    // The fake answers at once, so the refusal has reached the store when this returns. It names
    // thresholds.maxPerSeat, the field this row edits.
    spawn(&sectionReset, QPointer(&f.store));
    row.render();
    // Proves that the text error still stands, so the next check is a real choice between two
    // messages.
    ASSERT_FALSE(f.store.thresholdTextErrors().empty());
    EXPECT_EQ(row.error()->text(), u"must be at most 20"_s);

    // A further key drops the refusal. The text is now "xy", still no number, so the row's own
    // error shows again.
    typeInto(row.field(), u"y"_s);
    row.render();
    EXPECT_EQ(row.error()->text(), u"Enter a number from 1 to 20 tasks."_s);
}

TEST(RoutingThresholdRowTest, UseDefaultPutsTheComputersDefaultBack)
{
    RoutingSectionFixture f;
    f.load();
    RoutingThresholdRow row(f.store, RoutingThreshold::chatgptReservePct);
    clearField(row.field());
    // Leaves both a bad text and its error behind, so the click below has to clear them as well as
    // set the value.
    typeInto(row.field(), u"abc"_s);
    row.render();
    ASSERT_FALSE(row.error()->isHidden());

    row.useDefault()->click();
    row.render();
    EXPECT_EQ(f.store.threshold(RoutingThreshold::chatgptReservePct), 30);
    // Here render does replace the field's text: the typed "abc" is given up and the draft's
    // number is shown.
    EXPECT_EQ(row.field()->text(), u"30"_s);
    EXPECT_TRUE(row.error()->isHidden());
    EXPECT_TRUE(row.changed()->isHidden());
    EXPECT_FALSE(row.useDefault()->isEnabled());
}

TEST(RoutingThresholdRowTest, NothingCanBeTypedWhileAConflictStands)
{
    RoutingSectionFixture f;
    f.load();
    RoutingThresholdRow row(f.store, RoutingThreshold::staleProbeHours);
    clearField(row.field());
    // Changes the loaded 6 to 12, so there is a pending change for the save to send.
    typeInto(row.field(), u"12"_s);
    f.refuseSave(RoutingAPIError::conflict(std::nullopt));
    row.render();
    EXPECT_FALSE(row.field()->isEnabled());
    // The draft's 12 differs from the default of 6, which would normally turn this button on. The
    // conflict takes precedence.
    EXPECT_FALSE(row.useDefault()->isEnabled());
}

} // namespace
} // namespace pelorin::routing_test
