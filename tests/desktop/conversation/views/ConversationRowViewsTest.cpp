// The transcript's row widgets offscreen: each takes a new state in place, shows only what its
// state holds, and keeps its own view state (a tool row's open preview) across new states.

#include "desktop/conversation/views/ConversationRowViews.h"

#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// Fixes locale and zone, so the expected time texts do not depend on the machine that runs the
// tests.
ConversationRowClock utcClock()
{
    return ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

// The text looks like markup on purpose, so a body that rendered it would be noticed. The 7 is the
// number that comes back in the row's accessible name.
LeadHistoryMessage historyMessage(LeadMessageRole role, std::optional<QString> at, bool truncated)
{
    return LeadHistoryMessage{QStringLiteral("m-1"), 7, role, QStringLiteral("<b>not bold</b>"), std::move(at),
                              truncated};
}

TEST(ConversationMessageRowWidget, ShowsItsStateAndTakesANewOneInPlace)
{
    ConversationMessageRow row;
    row.resize(600, 200);
    // isVisible() is true only when the widget's ancestors are shown as well, so without this each
    // expectation that a part is visible would fail.
    row.show();
    row.setState(ConversationMessageRowState::make(
        historyMessage(LeadMessageRole::user, QStringLiteral("2026-12-16T22:41:05Z"), true), "Lead", true,
        utcClock()));
    EXPECT_EQ(row.speaker()->text(), "You");
    EXPECT_TRUE(row.time()->isVisible());
    EXPECT_EQ(row.time()->text(), "Dec 16, 2026, 10:41 PM");
    EXPECT_TRUE(row.shortened()->isVisible());
    EXPECT_EQ(row.shortened()->text(), "Shortened by the computer");
    EXPECT_EQ(row.symbol()->symbolName(), "person.crop.circle");
    EXPECT_EQ(row.accessibleName(), "You, message 7");
    // A computer's text is never read as markup, and can be copied.
    EXPECT_EQ(row.body()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.body()->text(), "<b>not bold</b>");
    EXPECT_TRUE(row.body()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Checks the cap and not the current width: the row was resized to 600, which is under 720
    // anyway.
    EXPECT_LE(row.maximumWidth(), 720);

    // Remembers the label itself. The second setState must fill this same object and not build a
    // new one, so pointers handed out by body() stay good across states.
    PelorinText* const body = row.body();
    // The time cannot be read, so its label is hidden; the raw text must not appear in its place.
    // Shortened is now false, so a part shown by the first state has to disappear again.
    row.setState(ConversationMessageRowState::make(historyMessage(LeadMessageRole::assistant, "not a time", false),
                                                   "Lead", false, utcClock()));
    EXPECT_EQ(row.body(), body);
    EXPECT_EQ(row.speaker()->text(), "Lead");
    EXPECT_FALSE(row.time()->isVisible());
    EXPECT_FALSE(row.shortened()->isVisible());
    EXPECT_EQ(row.symbol()->symbolName(), "sparkle");
    EXPECT_EQ(row.symbol()->colorRole(), PelorinColorRole::accent);
    EXPECT_EQ(row.accessibleName(), "Lead, message 7");
}

// The message is filled in although this row has no use for it, so that the test can search the
// labels for its text.
LeadActivityEvent leadTool(std::optional<LeadActivityPreview> preview)
{
    LeadActivityEvent event;
    event.kind = QStringLiteral("tool");
    event.id = QStringLiteral("act-1");
    event.tool = QStringLiteral("git");
    event.phase = QStringLiteral("completed");
    event.preview = std::move(preview);
    event.message = LeadHistoryMessage{QStringLiteral("hidden"), 1, LeadMessageRole::assistant,
                                       QStringLiteral("not shown by this row"), {}, false};
    return event;
}

TEST(LeadToolActivityRowWidget, APreviewOpensAndStaysOpenAcrossNewStates)
{
    LeadToolActivityRow row;
    row.resize(600, 200);
    row.show();
    // Both preview flags are set, yet the notice stays hidden until the preview is opened, as the
    // expectations below show.
    row.setState(LeadToolActivityRowState::make(leadTool(LeadActivityPreview{"diff --git", true, true})));
    EXPECT_EQ(row.objectName(), "conversation.activityRow.act-1");
    EXPECT_EQ(row.title()->text(), "Ran git");
    ASSERT_TRUE(row.toggle()->isVisible());
    EXPECT_EQ(row.toggle()->text(), "Show preview");
    EXPECT_EQ(row.toggle()->accessibleName(), "Show git completed preview");
    EXPECT_FALSE(row.preview()->isVisible());
    EXPECT_FALSE(row.previewNotice()->isVisible());

    // Clicks the real button, so the link from the button to the row's expanded state is tested
    // too.
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_TRUE(row.expanded());
    EXPECT_EQ(row.toggle()->text(), "Hide preview");
    EXPECT_EQ(row.toggle()->accessibleName(), "Hide git completed preview");
    EXPECT_TRUE(row.preview()->isVisible());
    EXPECT_EQ(row.preview()->text(), "diff --git");
    EXPECT_EQ(row.preview()->accessibleName(), "Tool preview: diff --git");
    EXPECT_EQ(row.previewNotice()->text(), "Preview redacted and truncated");

    // A newer state of the same row (the preview grew) keeps it open.
    row.setState(LeadToolActivityRowState::make(leadTool(LeadActivityPreview{"diff --git a", false, false})));
    // Being open belongs to the widget and not to the state: a completely new state arrived, with
    // the same id act-1. Its flags are both false, so the notice goes away although the preview is
    // still open.
    EXPECT_TRUE(row.expanded());
    EXPECT_EQ(row.preview()->text(), "diff --git a");
    EXPECT_FALSE(row.previewNotice()->isVisible());

    // The event's own message is never drawn here.
    for (const QLabel* label : row.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("not shown by this row"));
}

TEST(LeadToolActivityRowWidget, NoPreviewNoButton)
{
    LeadToolActivityRow row;
    row.show();
    row.setState(LeadToolActivityRowState::make(leadTool(std::nullopt)));
    // With nothing to open, the toggle is hidden along with the preview.
    EXPECT_FALSE(row.toggle()->isVisible());
    EXPECT_FALSE(row.preview()->isVisible());
}

TEST(ConversationActivityRowWidget, AGapShowsOnlyItsWarningAndAnEventItsParts)
{
    // The gap comes first and an event then goes into the same widget, so the parts hidden for the
    // gap have to return and the warning symbol has to go.
    GapMarker marker;
    marker.hostId = QStringLiteral("H");
    marker.gap.fromSeq = 3;
    marker.gap.toSeq = 9;
    ConversationActivityRow row;
    row.show();
    row.setState(ConversationActivityRowState::make(RuntimeReplayItem{marker}, utcClock()));
    EXPECT_EQ(row.objectName(), "conversation.activityRow." + marker.id());
    EXPECT_EQ(row.heading()->text(), marker.label());
    EXPECT_EQ(row.heading()->colorRole(), PelorinColorRole::attention);
    EXPECT_EQ(row.symbol()->symbolName(), "exclamationmark.triangle");
    // A gap stands for events 3 to 9 and has no payload or time of its own, so the parts that
    // would show them stay hidden.
    for (PelorinText* part : {row.previewLabel(), row.preview(), row.previewNotice(), row.output(), row.time()})
        EXPECT_FALSE(part->isVisible());

    RuntimeEvent event;
    event.hostId = QStringLiteral("H");
    event.seq = 4;
    event.kind = QStringLiteral("ondrel.output");
    // Milliseconds since 1970 in UTC: this is 20:45 on 16 December 2026, hence "8:45 PM" below.
    event.at = 1'797'453'900'000;
    event.payload = JSONValue::objectOf({{QStringLiteral("text"), JSONValue(QStringLiteral("all done"))}});
    row.setState(ConversationActivityRowState::make(RuntimeReplayItem{event}, utcClock()));
    // The name ends in the event's host id and sequence number joined by a colon, so it changes
    // when the row takes another event.
    EXPECT_EQ(row.objectName(), "conversation.activityRow.H:4");
    EXPECT_EQ(row.heading()->text(), "Assistant output");
    EXPECT_FALSE(row.symbol()->isVisible());
    EXPECT_TRUE(row.output()->isVisible());
    EXPECT_EQ(row.output()->text(), "all done");
    EXPECT_TRUE(row.time()->isVisible());
    EXPECT_EQ(row.time()->text(), "8:45 PM");
}

} // namespace
} // namespace pelorin
