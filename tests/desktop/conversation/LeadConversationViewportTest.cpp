/*
 * Plays the transcript view against the viewport code: it reports measurements, performs scroll
 * commands and checks the anchor, the following state and the next command. Most tests run through
 * the whole store with the fixture's virtual clock, and the last group drives the viewport alone
 * behind a fake site. A measurement carries a layout generation and may carry an epoch, and a
 * mismatch in either keeps it from counting. A restore therefore goes in rounds of measure,
 * command, delivery and measure again, and the numbers in a test depend on the offset left by the
 * round before.
 */
#include "tests/desktop/conversation/LeadConversationViewportFixture.h"

#include <limits>

namespace pelorin::test {

namespace {

using namespace std::chrono_literals;
using Kind = ConversationScrollTarget::Kind;

// ---- Accepting measurements ------------------------------------------------------------------

struct StaleCase {
    // A second report and whether it should count. The layout and epoch are functions because the
    // current generation and epoch exist only once the fixture has bound its conversation.
    const char* name;
    std::function<ConversationMeasuredLayout(ViewportFixture&)> layout;
    std::function<std::optional<QUuid>(ViewportFixture&)> epoch;
    bool accepted;
};

class StaleMeasurementTest : public ViewportFixture, public ::testing::WithParamInterface<StaleCase> {};

// The first report sits at the end, offset 1000 - 600 = 400. The second would move the offset to
// 100, so whether the metrics changed tells whether it was taken.
TEST_P(StaleMeasurementTest, OnlyTheCurrentGenerationAndEpochCount)
{
    showFiveMessages();
    measure(1000, 400, {{"m1", 0, 200}, {"m2", 200, 200}, {"m3", 400, 200}});
    const auto frames = store->rowFrames();
    const auto metrics = store->viewportMetrics();
    ASSERT_EQ(metrics, (ConversationViewportMetrics{1000, 600, 400}));

    store->observeLayout(GetParam().layout(*this), 600, GetParam().epoch(*this));
    if (GetParam().accepted) {
        EXPECT_NE(store->viewportMetrics(), metrics);
    } else {
        EXPECT_EQ(store->viewportMetrics(), metrics);
        EXPECT_EQ(store->rowFrames(), frames);
    }
}

// Differs from the first report in its offset and rows, so that accepting it cannot go unnoticed.
ConversationMeasuredLayout scrolledLayout(ViewportFixture& f, qint64 generation)
{
    return f.layoutOf(1000, 100, {{"m1", 0, 200}}, generation);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, StaleMeasurementTest,
    ::testing::Values(
        StaleCase{"previous_generation",
                  [](auto& f) { return scrolledLayout(f, f.store->layoutGeneration() - 1); },
                  [](auto& f) { return std::optional(f.store->epoch()); }, false},
        StaleCase{"earlier_epoch", [](auto& f) { return scrolledLayout(f, f.store->layoutGeneration()); },
                  [](auto&) { return std::optional(QUuid::createUuid()); }, false},
        StaleCase{"no_content",
                  [](auto& f) {
                      auto layout = scrolledLayout(f, f.store->layoutGeneration());
                      layout.content.reset();
                      return layout;
                  },
                  [](auto& f) { return std::optional(f.store->epoch()); }, false},
        StaleCase{"offset_not_a_number",
                  [](auto& f) {
                      auto layout = scrolledLayout(f, f.store->layoutGeneration());
                      // The generation and epoch are right here, so the non-numeric top is the
                      // sole reason for refusal.
                      layout.content->top = std::numeric_limits<double>::quiet_NaN();
                      return layout;
                  },
                  [](auto& f) { return std::optional(f.store->epoch()); }, false},
        StaleCase{"no_epoch", [](auto& f) { return scrolledLayout(f, f.store->layoutGeneration()); },
                  [](auto&) { return std::optional<QUuid>(); }, true},
        StaleCase{"current", [](auto& f) { return scrolledLayout(f, f.store->layoutGeneration()); },
                  [](auto& f) { return std::optional(f.store->epoch()); }, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ViewportFixture, RowsOfAnotherGenerationAreDroppedButTheContentIsTaken)
{
    showFiveMessages();
    auto layout = layoutOf(1000, 400, {{"m1", 0, 200}});
    // layoutOf stamps the content and the rows alike. Setting back the rows alone shows that the
    // two generations are compared separately.
    layout.rows->generation -= 1;
    store->observeLayout(layout, 600, store->epoch());
    EXPECT_TRUE(store->rowFrames().empty());
    EXPECT_EQ(store->viewportMetrics(), (ConversationViewportMetrics{1000, 600, 400}));
}

TEST_F(ViewportFixture, FramesAreKeptAgainstTheVisibleAreaAndTheAnchorIsTheFirstRowStillShowing)
{
    showFiveMessages();
    // Reported out of order, with two rows at one top: sorted by top, ties in the view's order.
    measure(1000, 70, {{"m3", 100, 50}, {"m1", 0, 50}, {"m2", 50, 50}, {"m4", 100, 0}});
    // A frame is the row's top less the offset of 70, so m2 at 50 becomes -20. It ends at 30,
    // below the visible top, which makes it the anchor with 20 points hidden; m1 ends at -20 and
    // is passed over.
    const std::vector<ConversationRowFrame> expected{{"m1", -70, 50}, {"m2", -20, 50}, {"m3", 30, 50}, {"m4", 30, 0}};
    EXPECT_EQ(store->rowFrames(), expected);
    EXPECT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"m2", 20}));

    // A row ending within half a point of the top no longer counts as showing.
    measure(1000, 99.6, {{"m1", 0, 50}, {"m2", 50, 50}, {"m3", 100, 50}});
    // At offset 99.6 row m2 ends 0.4 points below the top, within the tolerance. The anchor is m3,
    // whose top is 0.4 below the edge, and its hidden part is given as 0, not as a negative
    // number.
    EXPECT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"m3", 0}));
}

// A NaN top has no consistent place in a sort, and an infinite height has no usable end. Both rows
// are dropped, and the remaining ones are still sorted and kept.
TEST_F(ViewportFixture, RowsWithoutANumericPlaceAreLeftOut)
{
    showFiveMessages();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    measure(1000, 70, {{"m3", nan, 50}, {"m1", 0, 50}, {"m4", 150, std::numeric_limits<double>::infinity()},
                       {"m2", 50, 50}});
    EXPECT_EQ(store->rowFrames(), (std::vector<ConversationRowFrame>{{"m1", -70, 50}, {"m2", -20, 50}}));
}

TEST_F(ViewportFixture, AViewportHeightCountsOnlyForThisEpochAndWhenItMovedMoreThanHalfAPoint)
{
    showFiveMessages();
    measure(1000, 400, {});
    const auto outcome = store->lastViewportOutcome();
    // Three heights that must be ignored: one of another epoch, one just half a point away from
    // 600, and one that is not a number.
    store->observeViewportHeight(500, QUuid::createUuid());
    store->observeViewportHeight(600.5, store->epoch());
    store->observeViewportHeight(std::numeric_limits<double>::quiet_NaN(), store->epoch());
    EXPECT_EQ(store->lastViewportOutcome(), outcome);
    // No epoch at all is accepted, unlike a wrong one. The height replaces the old one while the
    // content height and offset stay.
    store->observeViewportHeight(500, std::nullopt);
    EXPECT_EQ(store->viewportMetrics(), (ConversationViewportMetrics{1000, 500, 400}));
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::viewportResized);
}

TEST_F(ViewportFixture, WhenEveryRowEndsAboveTheTopTheLastOneIsTheAnchor)
{
    showFiveMessages();
    // Both rows end at or above 200 and the offset is 900. The last row is taken, with 900 - 100 =
    // 800 points from its top to the visible edge.
    measure(2000, 900, {{"m1", 0, 100}, {"m2", 100, 100}});
    EXPECT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"m2", 800}));
}

TEST_F(ViewportFixture, NoAnchorWithoutRowsOrAPositiveMeasurement)
{
    showFiveMessages();
    EXPECT_FALSE(store->readingAnchor());
    measure(1000, 0, {});
    EXPECT_FALSE(store->readingAnchor());
    // A viewport height of 0 gives no anchor even though a row was reported.
    measure(1000, 0, {{"m1", 0, 100}}, 0);
    EXPECT_FALSE(store->readingAnchor());
}

// ---- Following -------------------------------------------------------------------------------

TEST_F(ViewportFixture, FollowingTheNewestMessageUntilTheReaderScrollsAway)
{
    showFiveMessages();
    // The view starts at the top while the store follows the newest message, so the first layout
    // asks for the end, which is at 1000 - 600 = 400.
    measure(1000, 0, {{"m1", 0, 200}});
    ASSERT_TRUE(store->scrollRequest());
    EXPECT_EQ(store->scrollRequest()->target.kind, Kind::latest);
    EXPECT_TRUE(store->isFollowingLatest());
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::initialLayout);

    // The view gets there, the window passes, the reader goes up.
    performCommand();
    measure(1000, 400, {{"m5", 400, 200}});
    // Moves past the settling window, so that the next change of offset is put down to the reader
    // and not to the command just performed.
    clock.advance(2s);
    measure(1000, 100, {{"m2", 100, 200}});
    EXPECT_FALSE(store->isFollowingLatest());
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::userScroll);

    // A newer message then neither moves the view nor counts as seen.
    history->answers.push_back(historyPage("acct", "t1", 6, 6));
    refresh(true);
    // The request is remembered because the check below is that a newer message leaves it alone,
    // not that there is none.
    const auto before = store->scrollRequest();
    measure(1200, 100, {{"m2", 100, 200}});
    EXPECT_EQ(store->lastViewportOutcome(), (ConversationViewportOutcome{ConversationScrollCause::contentAppended, false, false}));
    EXPECT_EQ(store->scrollRequest(), before);
    EXPECT_TRUE(store->hasUnseenMessages());
}

TEST_F(ViewportFixture, TheSettlingWindowRunsOnTheInjectedMonotonicClock)
{
    showFiveMessages();
    measure(1000, 400, {});
    store->jumpToLatest();
    // Moved down by the program within the window; by the reader after it. The wall clock set
    // back an hour meanwhile changes neither.
    clock.setWall(clock.wall().now() - 1h);
    clock.advance(1s);
    // A move of 0.6 points, just over the half point tolerance, one second after the jump. The
    // same small move two seconds after the next jump is credited to the reader, so the window
    // ends after one second and by two.
    measure(1000, 400.6, {});
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::programmaticScroll);
    store->jumpToLatest();
    clock.advance(2s);
    measure(1000, 401.2, {});
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::userScroll);
}

TEST_F(ViewportFixture, JumpingToTheLatestAdoptsHeldBackMessagesAndEndsARestore)
{
    showFiveMessages();
    readBack();
    // Three newer messages held back while the reader is away.
    for (qint64 ordinal = 6; ordinal <= 8; ++ordinal)
        ViewportSeam::transcript(*store).pendingLatest.push_back(historyMessage(ordinal));
    // Leaves a restore pending, so that the jump has one to end.
    store->restore(ConversationReadingAnchor{"m2", 0});
    ASSERT_TRUE(store->pendingRestore());
    const qint64 generation = store->layoutGeneration();

    store->jumpToLatest();
    EXPECT_TRUE(store->transcript().pendingLatest.empty());
    EXPECT_EQ(store->transcript().messages.back().ordinal, 8);
    // Adopting the held back messages changes the drawn rows, so layouts measured before the jump
    // must no longer count.
    EXPECT_EQ(store->layoutGeneration(), generation + 1);
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_FALSE(store->viewport().restoring);
    EXPECT_TRUE(store->isFollowingLatest());
    EXPECT_FALSE(store->hasUnseenMessages());
    ASSERT_TRUE(store->scrollRequest());
    EXPECT_EQ(store->scrollRequest()->target.kind, Kind::latest);
}

// ---- Activity rows ---------------------------------------------------------------------------

struct SwitchOffCase {
    // Times for one tool row and three messages, and the message that takes over as anchor when
    // the tool row disappears.
    const char* name;
    std::optional<const char*> toolAt;
    std::vector<const char*> messageTimes;
    const char* anchored;
};

class ActivitySwitchTest : public ViewportFixture, public ::testing::WithParamInterface<SwitchOffCase> {};

TEST_P(ActivitySwitchTest, AToolRowAtTheTopHandsItsPlaceToAMessageOfItsTime)
{
    const SwitchOffCase& c = GetParam();
    showTimedMessages(c.messageTimes);
    addTool("tool-1", c.toolAt);
    store->setShowsActivity(true);
    // The tool row covers 0 to 80 and the offset is 30, so it is the first row still showing and
    // has 30 points hidden.
    readBack({{"tool-1", 0, 80}, {"m1", 80, 80}}, 1000, 30);
    ASSERT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"tool-1", 30}));

    store->setShowsActivity(false);
    // The anchor passes to another row, so the 30 hidden points of the tool row are not carried
    // over and the message goes to the very top.
    EXPECT_EQ(store->pendingRestore(), (ConversationReadingAnchor{QString::fromUtf8(c.anchored), 0}));
    EXPECT_TRUE(store->viewport().restoring);
    // No scroll is asked for yet. The restore waits for a layout of the rows without activity.
    EXPECT_FALSE(store->scrollRequest());
    EXPECT_EQ(store->activityIDs(), (std::vector<QString>{"m1", "m2", "m3"}));
}

// For a tool at 10:05 among messages at 10:00, 10:04 and 10:07, the last message not later is m2.
// An undated tool counts as after the messages and gives m3. With "yesterday" as the middle time
// the answer is still m2 and not m1, although m1 holds the last readable time before the tool's.
INSTANTIATE_TEST_SUITE_P(
    Anchors, ActivitySwitchTest,
    ::testing::Values(
        SwitchOffCase{"the_message_before_it",
                      "2026-03-10T10:05:00Z",
                      {"2026-03-10T10:00:00Z", "2026-03-10T10:04:00Z", "2026-03-10T10:07:00Z"},
                      "m2"},
        SwitchOffCase{"a_message_at_the_same_instant",
                      "2026-03-10T10:04:00Z",
                      {"2026-03-10T10:00:00Z", "2026-03-10T10:04:00.000Z", "2026-03-10T10:07:00Z"},
                      "m2"},
        SwitchOffCase{"every_message_later_gives_the_oldest",
                      "2026-03-10T10:05:00Z",
                      {"2026-03-10T10:06:00Z", "2026-03-10T10:07:00Z", "2026-03-10T10:08:00Z"},
                      "m1"},
        SwitchOffCase{"an_undated_tool_gives_the_newest",
                      std::nullopt,
                      {"2026-03-10T10:00:00Z", "2026-03-10T10:04:00Z", "2026-03-10T10:07:00Z"},
                      "m3"},
        SwitchOffCase{"an_unreadable_message_time_stands_in",
                      "2026-03-10T10:05:00Z",
                      {"2026-03-10T10:00:00Z", "yesterday", "2026-03-10T10:07:00Z"},
                      "m2"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ViewportFixture, SwitchingActivityWhileFollowingAsksForTheLatestAndRestoresNothing)
{
    showFiveMessages();
    measure(1000, 400, {{"m4", 400, 200}});
    for (const bool show : {true, false}) {
        const qint64 generation = store->layoutGeneration();
        const auto before = store->scrollRequest();
        store->setShowsActivity(show);
        EXPECT_EQ(store->layoutGeneration(), generation + 1);
        EXPECT_FALSE(store->pendingRestore());
        ASSERT_TRUE(store->scrollRequest());
        // The target is the same kind as before, so the requests must differ in identity. An equal
        // request could be taken for one already performed.
        EXPECT_NE(store->scrollRequest(), before);
        EXPECT_EQ(store->scrollRequest()->target.kind, Kind::latest);
    }
}

TEST_F(ViewportFixture, SwitchingToTheValueInForceChangesNothing)
{
    showFiveMessages();
    const qint64 generation = store->layoutGeneration();
    int notices = 0;
    QObject::connect(store.get(), &LeadConversationStore::changed, [&] { ++notices; });
    // Activity is off from the start, so this sets the value in force: no new generation, no
    // command and no change signal.
    store->setShowsActivity(false);
    EXPECT_EQ(store->layoutGeneration(), generation);
    EXPECT_FALSE(store->scrollRequest());
    EXPECT_EQ(notices, 0);
}

TEST_F(ViewportFixture, AMessageAnchorIsKeptAcrossTheSwitch)
{
    showFiveMessages();
    // At offset 230 the first showing row is m2, which starts at 200, so 30 points are hidden. Its
    // row exists with and without activity, and both the id and the 30 points survive.
    readBack({{"m1", 0, 200}, {"m2", 200, 200}, {"m3", 400, 200}}, 1000, 230);
    store->setShowsActivity(true);
    EXPECT_EQ(store->pendingRestore(), (ConversationReadingAnchor{"m2", 30}));
}

// ---- synchronize() ---------------------------------------------------------------------------

TEST_F(ViewportFixture, ARowListChangedWhileActivityIsHiddenIsOnlyRemembered)
{
    showFiveMessages();
    // Lets the store take in the current rows first, so the generation recorded next is a settled
    // one.
    store->synchronize();
    const qint64 generation = store->layoutGeneration();
    addTool("tool-1", "2026-03-10T10:05:00Z");
    store->synchronize();
    EXPECT_EQ(store->layoutGeneration(), generation);  // tool rows are not drawn
    history->answers.push_back(historyPage("acct", "t1", 6, 6));
    refresh(true);
    // Applying the page may itself change the generation, so the comparison starts after it. What
    // is checked is that synchronize() adds no further change.
    const qint64 afterPage = store->layoutGeneration();
    store->synchronize();
    EXPECT_EQ(store->layoutGeneration(), afterPage);
    EXPECT_EQ(store->activityIDs().back(), "m6");
}

TEST_F(ViewportFixture, ARowListChangedWhileFollowingAsksForTheLatest)
{
    showTimedMessages({"2026-03-10T10:00:00Z", "2026-03-10T10:04:00Z", "2026-03-10T10:07:00Z"});
    store->setShowsActivity(true);
    measure(1000, 400, {});
    // Clears the command left by the switch, so that the undelivered one seen later must come from
    // the new row.
    performCommand();
    const qint64 generation = store->layoutGeneration();
    addTool("tool-1", "2026-03-10T10:05:00Z");
    store->synchronize();
    EXPECT_EQ(store->layoutGeneration(), generation + 1);
    // The frames belong to the previous generation, so they are dropped until the view measures
    // the new list.
    EXPECT_TRUE(store->rowFrames().empty());
    ASSERT_TRUE(store->hasUndeliveredScrollCommand());
    EXPECT_EQ(store->scrollRequest()->target.kind, Kind::latest);
    // The tool at 10:05 falls between m2 at 10:04 and m3 at 10:07.
    EXPECT_EQ(store->activityIDs(), (std::vector<QString>{"m1", "m2", "tool-1", "m3"}));

    // Nothing changed: nothing more happens.
    store->synchronize();
    EXPECT_EQ(store->layoutGeneration(), generation + 1);
}

TEST_F(ViewportFixture, ARowListChangedUnderAReaderRestoresTheirRowWhileItIsStillThere)
{
    showTimedMessages({"2026-03-10T10:00:00Z", "2026-03-10T10:04:00Z", "2026-03-10T10:07:00Z"});
    store->setShowsActivity(true);
    addTool("tool-1", "2026-03-10T10:05:00Z");
    store->synchronize();
    readBack({{"m1", 0, 80}, {"m2", 80, 80}, {"tool-1", 160, 80}}, 1000, 50);
    ASSERT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"m1", 50}));

    // The new row at 10:01 lands between m1 and m2. The anchor m1 is still in the list, so its 50
    // hidden points are restored.
    addTool("tool-2", "2026-03-10T10:01:00Z");
    store->synchronize();
    EXPECT_EQ(store->pendingRestore(), (ConversationReadingAnchor{"m1", 50}));

    // The anchor row gone from both the timeline and the transcript: nothing to restore.
    store->restore(std::nullopt);
    readBack({{"tool-2", 0, 80}, {"tool-1", 80, 80}}, 1000, 50);
    ASSERT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"tool-2", 50}));
    // tool-2 was added second, so it is at index 1. It is the anchor, and a tool row has no
    // message in the transcript that could stand for it.
    ViewportSeam::activity(*store).erase(ViewportSeam::activity(*store).begin() + 1);
    store->synchronize();
    EXPECT_FALSE(store->pendingRestore());
}

// ---- The restore ------------------------------------------------------------------------------

TEST_F(ViewportFixture, AnOlderPage1200PointsHighIsShiftedOnceThenCorrectedFromTheDrawnRow)
{
    history->answers.push_back(historyPage("acct", "t1", 100, 50));
    bindAndRead();
    store->setPreciseScrolling(true);
    std::vector<Row> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back({QStringLiteral("m%1").arg(51 + i), i * 100.0, 100});
    // The row m71 is the 21st, so its top is at 2000 and offset 2020 hides 20 points of it.
    readBack(rows, 5000, 2020);  // m71 is at the top, 20 points of it above
    ASSERT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"m71", 20}));

    history->answers.push_back(historyPage("acct", "t1", 50, 50));  // 1,200 points high when drawn
    const auto done = started(store->loadOlder());
    clock.settle();
    ASSERT_TRUE(done->done);
    ASSERT_EQ(store->pendingRestore(), (ConversationReadingAnchor{"m71", 20}));

    // The first layout draws only rows of the new page where the reader was.
    measure(6200, 2020, {{"m1", 2000, 24}, {"m2", 2024, 24}});
    ASSERT_TRUE(store->scrollRequest());
    // The anchor is not drawn, so the growth stands in for its displacement: 6200 - 5000 = 1200,
    // which leads to offset 3220.
    EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(1200));
    // The same layout again while the shift waits: no second shift.
    const auto shift = store->scrollRequest();
    measure(6200, 2020, {{"m1", 2000, 24}, {"m2", 2024, 24}});
    EXPECT_EQ(store->scrollRequest(), shift);
    performCommand();
    std::vector<Row> shifted;
    for (int i = 0; i < 50; ++i)
        shifted.push_back({QStringLiteral("m%1").arg(51 + i), 1210 + i * 100.0, 100});
    measure(6200, 3220, shifted);  // the anchor came back 10 points too low
    ASSERT_TRUE(store->scrollRequest());
    // m71 is now drawn at 1210 + 2000 = 3210. With 20 points hidden the offset should be 3230, and
    // it is 3220, which leaves 10.
    EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(10));
    performCommand();
    measure(6200, 3230, shifted);
    EXPECT_EQ(store->pendingRestore(), std::nullopt);  // in place, away from where it began
    EXPECT_FALSE(store->viewport().restoring);
    EXPECT_FALSE(store->isFollowingLatest());
}

// Fifty messages m51 … m100, 100 points each, read back to m71 with 20 points of it above the
// top; then a restore of it against a layout 1,200 points taller that drew only m60 and m61.
class EstimateTest : public ViewportFixture {
protected:
    // Leaves the restore halfway: the growth shift of 6200 - 5000 = 1200 has been performed, but
    // its result is not yet measured. A test goes on with the layout at offset 3220.
    void SetUp() override
    {
        ViewportFixture::SetUp();
        history->answers.push_back(historyPage("acct", "t1", 100, 50));
        bindAndRead();
        store->setPreciseScrolling(true);
        std::vector<Row> rows;
        for (int i = 0; i < 50; ++i)
            rows.push_back({QStringLiteral("m%1").arg(51 + i), i * 100.0, 100});
        readBack(rows, 5000, 2020);
        // The restore starts from the anchor just read, m71 with 20 points hidden, while the
        // measured content height is still 5000.
        store->restore(store->readingAnchor());
        measure(6200, 2020, {{"m60", 2000, 100}, {"m61", 2100, 100}});
        ASSERT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(1200));
        performCommand();
    }
};

TEST_F(EstimateTest, AnUndrawnAnchorIsReachedFromThePitchOfTheDrawnRows)
{
    // m62 and m63 drawn 100 apart: m71, eight rows below m63, is about 900 points down.
    measure(6200, 3220, {{"m62", 3220, 100}, {"m63", 3320, 100}});
    ASSERT_TRUE(store->scrollRequest());
    // Counting from m63 at 3320, eight rows of 100 put m71 at 4120. That is 900 below the offset
    // of 3220, and the 20 hidden points make 920.
    EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(920));
    performCommand();
    // The shift lands at 3220 + 920 = 4140 and m71 is drawn at 4120, so 20 points are hidden as
    // wanted and the restore ends.
    measure(6200, 4140, {{"m70", 4060, 100}, {"m71", 4120, 100}});
    EXPECT_FALSE(store->pendingRestore());
}

// The first estimate is the one to beat. The next two give 920 again and are still tried; the
// third repeat ends the restore, which keeps a view that makes no progress from being shifted
// forever.
TEST_F(EstimateTest, ThreeEstimatesThatDoNotImproveEndTheRestore)
{
    measure(6200, 3220, {{"m62", 3220, 100}, {"m63", 3320, 100}});
    for (int stall = 1; stall <= 2; ++stall) {
        performCommand();
        // The view moved, but the same rows stand where they stood.
        const double offset = 3220 + 10.0 * stall;
        measure(6200, offset, {{"m62", offset, 100}, {"m63", offset + 100, 100}});
        ASSERT_TRUE(store->pendingRestore()) << stall;
        // The rows move along with the offset, so the remaining distance is computed as 920 again.
        EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(920));
    }
    performCommand();
    measure(6200, 3250, {{"m62", 3250, 100}, {"m63", 3350, 100}});
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_FALSE(store->viewport().restoring);
}

TEST_F(EstimateTest, NoThirdGrowthShiftAfterThreeApproachShifts)
{
    // Two estimates, then content that grew again: a growth shift would be the fourth.
    measure(6200, 3220, {{"m62", 3220, 100}, {"m63", 3320, 100}});
    performCommand();
    measure(6200, 4140, {{"m64", 4140, 50}});  // one row: the pitch is its height
    // m64 is at the top and 50 high, so m71, seven rows further, is 350 below. The 20 hidden
    // points are added, and the next offset is 4140 + 370 = 4510.
    ASSERT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(20 + 350));
    performCommand();
    // Drawn rows that were not in the timeline when the restore began tell nothing of the
    // anchor; the content grew another 300 points.
    measure(6500, 4510, {{"runtime:other", 4510, 100}});
    // One growth shift and two estimates have been used. The extra 300 points do not buy another
    // shift, so the restore is given up.
    EXPECT_FALSE(store->pendingRestore());
}

TEST_F(ViewportFixture, FourIdenticalHoldsEndTheRestoreAndOtherMetricsCountAgain)
{
    showFiveMessages();
    store->setPreciseScrolling(true);
    readBack();
    // The anchor m5 is absent from the layouts below, so the restore can neither finish nor
    // correct itself from a drawn row.
    store->restore(ConversationReadingAnchor{"m5", 0});
    const std::vector<Row> elsewhere{{"m1", 0, 200}, {"m2", 200, 200}};
    measure(1000, 100, elsewhere);  // m5 not drawn, no growth: a hold
    measure(1000, 100, elsewhere);
    measure(1000, 100, elsewhere);
    measure(990, 100, elsewhere);  // other metrics (shrunk, so no growth to shift by): counted again
    measure(990, 100, elsewhere);
    measure(990, 100, elsewhere);
    ASSERT_TRUE(store->pendingRestore());
    EXPECT_TRUE(store->viewport().restoring);
    EXPECT_FALSE(store->scrollRequest());
    // The fourth hold with the metrics at 990. The three at 1000 did not add to it, or the restore
    // would have ended sooner.
    measure(990, 100, elsewhere);
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_FALSE(store->viewport().restoring);
    EXPECT_FALSE(store->scrollRequest());
}

TEST_F(ViewportFixture, ARowThatACorrectionDidNotMoveIsHeldAndThreeCorrectionsAreTheMost)
{
    showFiveMessages();
    store->setPreciseScrolling(true);
    readBack();
    store->restore(ConversationReadingAnchor{"m3", 0});
    double offset = 100;
    // The row stands 50, then 100, then 150 points too low. The distance changes in each round, so
    // the row does not count as unmoved and the limit of three is what gets tested.
    for (int correction = 1; correction <= 3; ++correction) {
        measure(1000, offset, {{"m3", offset + 50.0 * correction, 200}});
        ASSERT_TRUE(store->scrollRequest()) << correction;
        EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::shiftBy(50.0 * correction));
        performCommand();
        // The offset has to move a little, so that the command is seen to have had an effect.
        offset += 1;
    }
    // A fourth would be needed: given up.
    measure(1000, offset, {{"m3", offset + 10, 200}});
    EXPECT_FALSE(store->pendingRestore());

    // A correction that leaves the row where it was is not repeated.
    store->restore(ConversationReadingAnchor{"m3", 0});
    // The row is 40 points below the top, which asks for a shift of 40. After delivery the offset
    // is 201 and the row is at 241, the same 40 points, so asking again would achieve nothing.
    measure(1000, 200, {{"m3", 240, 200}});
    const auto first = store->scrollRequest();
    ASSERT_TRUE(first);
    performCommand();
    measure(1000, 201, {{"m3", 241, 200}});
    EXPECT_EQ(store->scrollRequest(), first);
    EXPECT_TRUE(store->pendingRestore());
}

TEST_F(ViewportFixture, WithoutPreciseScrollingTheRowIsAlignedOnce)
{
    showFiveMessages();
    readBack();
    store->restore(ConversationReadingAnchor{"m3", 0});
    measure(1000, 100, {{"m3", 140, 200}});
    ASSERT_TRUE(store->scrollRequest());
    EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::message("m3"));
    EXPECT_EQ(store->alignmentsAsked(), 1);
    // The restore is over as soon as the alignment is asked for, so a later layout cannot ask for
    // it twice. The restoring flag outlasts it until a layout shows the result.
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_TRUE(store->viewport().restoring);  // until the alignment is seen performed

    performCommand();
    // The offset is now at the top of m3, which shows the alignment has been performed.
    measure(1000, 140, {{"m3", 140, 200}});
    EXPECT_FALSE(store->viewport().restoring);
    EXPECT_EQ(store->alignmentsAsked(), 1);
}

// A first layout after a restore that began with nothing measured, the command it should cause, if
// there is one, and whether the restore goes on.
struct BaselineCase {
    const char* name;
    std::vector<Row> rows;
    std::optional<ConversationScrollTarget> command;
    bool pending;
};

class RestoreWithoutBaselineTest : public ViewportFixture, public ::testing::WithParamInterface<BaselineCase> {};

// With no earlier content height there is no growth to compute. A drawn row is judged by its
// place, and one that is not drawn is aligned by id, which ends the restore at once.
TEST_P(RestoreWithoutBaselineTest, ThePreciseViewIsTakenAsItIs)
{
    showFiveMessages();
    store->setPreciseScrolling(true);
    ASSERT_FALSE(store->viewportMetrics());
    store->restore(ConversationReadingAnchor{"m3", 0});
    ASSERT_TRUE(store->pendingRestore());
    // The content is 500 high in a viewport of 600, so following the newest message asks for no
    // scroll that could be mistaken for the restore's.
    measure(500, 0, GetParam().rows);  // all of it fits: nothing asks for the latest
    EXPECT_EQ(store->scrollRequest() ? std::optional(store->scrollRequest()->target) : std::nullopt,
              GetParam().command);
    EXPECT_EQ(bool(store->pendingRestore()), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    FirstLayouts, RestoreWithoutBaselineTest,
    ::testing::Values(BaselineCase{"drawn_in_place_ends_at_once", {{"m3", 0, 200}}, std::nullopt, false},
                      BaselineCase{"drawn_out_of_place_is_shifted", {{"m3", 40, 200}},
                                   ConversationScrollTarget::shiftBy(40), true},
                      BaselineCase{"not_drawn_is_aligned", {{"m1", 0, 200}}, ConversationScrollTarget::message("m3"),
                                   false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ViewportFixture, ARowInPlaceBeforeAnythingMovedWaitsWithoutCountingHolds)
{
    showFiveMessages();
    store->setPreciseScrolling(true);
    readBack();  // offset 100, the baseline
    store->restore(ConversationReadingAnchor{"m2", 0});
    // Six layouts are more than the four holds that end a restore elsewhere. The row is in place,
    // but the offset is still the 100 the restore began at, so these layouts are not counted.
    for (int i = 0; i < 6; ++i)
        measure(1000, 100, {{"m2", 100, 200}});
    EXPECT_TRUE(store->pendingRestore());
    EXPECT_TRUE(store->viewport().restoring);
}

TEST_F(ViewportFixture, AnUnknownAnchorStartsNoRestore)
{
    showFiveMessages();
    readBack();
    // The id belongs neither to a row nor to a message, so waiting for it to be drawn could not
    // succeed.
    store->restore(ConversationReadingAnchor{"tool-9", 0});
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_FALSE(store->viewport().restoring);
}

TEST_F(ViewportFixture, AShiftTheViewCouldNotPerformWaitsForTheOffsetToMove)
{
    showFiveMessages();
    store->setPreciseScrolling(true);
    readBack();
    store->restore(ConversationReadingAnchor{"m3", 0});
    measure(1000, 100, {{"m3", 140, 200}});
    const auto shift = store->scrollRequest();
    ASSERT_TRUE(shift);
    ASSERT_TRUE(store->beginScrollCommandDelivery(*shift));
    // Reports that the view did not perform the shift. The request stays the current one.
    store->endScrollCommandDelivery(*shift, false);
    // Layouts at the same offset teach nothing; a resize evaluates again.
    measure(1000, 100.4, {{"m3", 140, 200}});
    // The offset moved by 0.4 points, within the tolerance, so the failed shift is neither
    // repeated nor replaced.
    EXPECT_EQ(store->scrollRequest(), shift);
    EXPECT_TRUE(store->pendingRestore());
    // With precise scrolling off, a new evaluation asks for an alignment and not a shift. That
    // makes the command caused by the resize easy to tell from the old one.
    store->setPreciseScrolling(false);
    store->observeViewportHeight(500, store->epoch());
    ASSERT_TRUE(store->scrollRequest());
    EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::message("m3"));
}

// ---- Rebinding ----------------------------------------------------------------------------------

TEST_F(ViewportFixture, ARebindingStartsTheViewportAfresh)
{
    showFiveMessages();
    readBack();
    store->restore(ConversationReadingAnchor{"m2", 0});
    // Leaves a time of last reader input behind, so the rebinding has one to clear.
    store->noteUserScrollInput(store->epoch());
    const qint64 generation = store->layoutGeneration();

    // The session has the same names but sits on another computer, and that alone makes it a
    // different binding.
    setRows({hosted(tower, runtimeSession("ravlin-lead", "lead", leadMetadata))});
    store->synchronize();
    EXPECT_GT(store->layoutGeneration(), generation);
    EXPECT_TRUE(store->isFollowingLatest());
    EXPECT_FALSE(store->viewportMetrics());
    EXPECT_FALSE(store->lastViewportOutcome());
    EXPECT_FALSE(store->scrollRequest());
    EXPECT_FALSE(store->performedScrollCommand());
    EXPECT_FALSE(store->lastUserInputAt().isValid());
    EXPECT_TRUE(store->rowFrames().empty());
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_EQ(store->viewport(), ConversationViewportState());
}

} // namespace
// The viewport alone, behind a fake of its site. Named, so that no helper meets another test
// file's in a unity batch.
namespace viewportalone {

// The conversation the viewport places, as a test plays it: its messages, as rows without
// activity, a fixed time and an epoch the test can move; it counts the changes it is told of.
class FakeViewportSite final : public LeadConversationViewportSite {
public:
    const std::vector<ConversationTimelineRow>& viewportRows() const override { return rows; }
    const LeadTranscript& viewportTranscript() const override { return transcript; }
    // No id is an activity row here, which matches rows built with activity hidden.
    bool viewportActivityRow(const QString&) const override { return false; }
    const QUuid& viewportEpoch() const override { return epoch; }
    MonotonicClock::time_point viewportNow() const override { return MonotonicClock::time_point{} + 100s; }
    QDateTime viewportWallTime() const override { return wall; }
    void viewportChanged() override { ++changes; }

    // Sets the transcript and the rows together. The rows are built from the stored messages,
    // since the argument has been moved from by then.
    void setMessages(std::vector<LeadHistoryMessage> messages)
    {
        transcript.messages = std::move(messages);
        rows = ConversationTimeline::build(transcript.messages, false, {}, {});
    }

    LeadTranscript transcript;
    std::vector<ConversationTimelineRow> rows;
    QUuid epoch = QUuid::createUuid();
    QDateTime wall = QDateTime::fromMSecsSinceEpoch(1'775'000'000'000, Qt::UTC);
    int changes = 0;
};

class ViewportAloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The messages are in place before rebind(), so the viewport starts its first binding with
        // rows to read.
        site.setMessages({historyMessage(1), historyMessage(2), historyMessage(3)});
        viewport.rebind();
    }

    // Three rows of 500 points, the content scrolled 500 points down, in this generation.
    ConversationMeasuredLayout layout(qint64 generation) const
    {
        // A content top of -500 means scrolled down by 500. The rows are listed out of order on
        // purpose, so that the sorting shows.
        return ConversationMeasuredLayout{ConversationContentGeometry{generation, 1500, -500},
                                          ConversationRowLayout{generation,
                                                                {{"m2", 500, 500}, {"m1", 0, 500}, {"m3", 1000, 500}}}};
    }

    FakeViewportSite site;
    // Refers to the site above. It is declared after it so that it is built later and destroyed
    // first.
    LeadConversationViewport viewport{site};
};

TEST_F(ViewportAloneTest, OnlyAReportOfThisGenerationAndEpochIsTaken)
{
    // The cases refused for their generation or their top pass no epoch, which is accepted, so a
    // wrong epoch cannot be the reason there.
    const qint64 generation = viewport.layoutGeneration();
    struct Case {
        const char* name;
        ConversationMeasuredLayout layout;
        std::optional<QUuid> epoch;
    } ignored[] = {
        {"an earlier generation", layout(generation - 1), std::nullopt},
        {"another epoch", layout(generation), QUuid::createUuid()},
        {"a top that is not a number",
         ConversationMeasuredLayout{
             ConversationContentGeometry{generation, 1500, std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
         std::nullopt},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.name);
        viewport.observeLayout(c.layout, 600, c.epoch);
        EXPECT_FALSE(viewport.viewportMetrics());
        EXPECT_TRUE(viewport.rowFrames().empty());
        // An ignored report must also be silent, or the site would be told of a change that did
        // not happen.
        EXPECT_EQ(site.changes, 0);
    }
    viewport.observeLayout(layout(generation), 600, site.epoch);
    ASSERT_TRUE(viewport.viewportMetrics());
    EXPECT_EQ(viewport.viewportMetrics()->offset, 500);
    // Tops against the visible area, by top.
    EXPECT_EQ(viewport.rowFrames(), (std::vector<ConversationRowFrame>{
                                        {"m1", -500, 500}, {"m2", 0, 500}, {"m3", 500, 500}}));
    // m1 ends at -500 + 500 = 0, exactly at the visible top, so it no longer shows and m2 is the
    // anchor with nothing hidden.
    EXPECT_EQ(viewport.readingAnchor(), (ConversationReadingAnchor{"m2", 0}));
    EXPECT_GE(site.changes, 1);
}

TEST_F(ViewportAloneTest, AScrollCommandIsHandedOutOnceAndRecordedWhenPerformed)
{
    viewport.jumpToLatest();
    ASSERT_TRUE(viewport.scrollRequest());
    const ConversationScrollRequest request = *viewport.scrollRequest();
    EXPECT_EQ(request.target, ConversationScrollTarget::latest());
    // Jumping counts the newest message as seen, here ordinal 3, before the scroll is delivered.
    EXPECT_EQ(viewport.seenOrdinal(), 3);
    EXPECT_TRUE(viewport.beginScrollCommandDelivery(request));
    EXPECT_FALSE(viewport.beginScrollCommandDelivery(request));  // one delivery at a time
    viewport.endScrollCommandDelivery(request, true);
    EXPECT_EQ(viewport.performedScrollCommand(), request.id);
    EXPECT_EQ(viewport.performedScrollCommands(), 1);
    EXPECT_FALSE(viewport.hasUndeliveredScrollCommand());
    // Delivery is refused for two different reasons: earlier because one was under way, and here
    // because the request is recorded as performed.
    EXPECT_FALSE(viewport.beginScrollCommandDelivery(request));  // performed once
}

TEST_F(ViewportAloneTest, TheReaderScrollingByHandAbandonsARestore)
{
    viewport.observeLayout(layout(viewport.layoutGeneration()), 600, std::nullopt);
    // Asks for 40 hidden points of m1, while the layout just measured shows m2 at the top, so the
    // restore has something left to do.
    viewport.restore(ConversationReadingAnchor{"m1", 40});
    ASSERT_EQ(viewport.pendingRestore(), (ConversationReadingAnchor{"m1", 40}));
    // Input under another epoch leaves both the restore and the input time alone. The same call
    // with the site's epoch then ends the restore and records the site's wall time.
    viewport.noteUserScrollInput(QUuid::createUuid());  // a view of another binding
    EXPECT_TRUE(viewport.pendingRestore());
    EXPECT_FALSE(viewport.lastUserInputAt().isValid());
    viewport.noteUserScrollInput(site.epoch);
    EXPECT_FALSE(viewport.pendingRestore());
    EXPECT_EQ(viewport.restoresAbandonedByReader(), 1);
    EXPECT_EQ(viewport.lastUserInputAt(), site.wall);
    EXPECT_TRUE(viewport.state().readerInputSinceMeasurement);
}

TEST_F(ViewportAloneTest, ARebindForgetsTheMeasurementsInANewGeneration)
{
    const qint64 generation = viewport.layoutGeneration();
    viewport.observeLayout(layout(generation), 600, std::nullopt);
    // Input without an epoch is given before the rebind, so that the cleared input time below has
    // something to prove.
    viewport.noteUserScrollInput(std::nullopt);
    viewport.rebind();
    EXPECT_GT(viewport.layoutGeneration(), generation);
    EXPECT_FALSE(viewport.viewportMetrics());
    EXPECT_TRUE(viewport.rowFrames().empty());
    EXPECT_FALSE(viewport.lastUserInputAt().isValid());
    EXPECT_FALSE(viewport.seenOrdinal());
    // Comparing with a default state also covers the fields not checked one by one above.
    EXPECT_EQ(viewport.state(), ConversationViewportState());
}

} // namespace viewportalone

} // namespace pelorin::test
