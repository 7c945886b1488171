/*
 * Feeds made-up measurements, message signatures and times to observe() and checks the cause it
 * names, whether the view goes on following the newest message and whether a scroll is asked for.
 * A measurement holds content height, viewport height and offset, so the distance to the end is
 * the first less the other two. observe() judges a measurement against the one before, so the
 * parameterized cases make a first one at t0, change the state through its open fields, and then
 * make a second.
 */
#include "desktop/conversation/ConversationViewportState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin {
namespace {

using Cause = ConversationScrollCause;
using namespace std::chrono_literals;

// An arbitrary fixed start. The time is handed to observe() as an argument, so no test here waits
// or reads a real clock.
const ConversationViewportState::TimePoint t0{std::chrono::hours(100)};

// The id follows from the ordinal, so content(10, 20) and content(10, 21) agree in their first
// eleven messages and differ just by m21.
LeadHistoryMessage line(qint64 ordinal)
{
    return LeadHistoryMessage{QStringLiteral("m%1").arg(ordinal), ordinal, LeadMessageRole::assistant,
                              QStringLiteral("hello"), std::nullopt, false};
}

// Messages `oldest` … `newest` read from `source`.
ConversationContentSignature content(qint64 oldest, qint64 newest, const char* source = "lead")
{
    std::vector<LeadHistoryMessage> messages;
    for (qint64 i = oldest; i <= newest; ++i)
        messages.push_back(line(i));
    return ConversationContentSignature(messages, QString::fromUtf8(source));
}

// Eleven messages, 10 to 20. A case that passes this again brings no message change, so its cause
// has to come from the sizes, the offset or the reader's input.
const ConversationContentSignature base = content(10, 20);

TEST(ConversationViewportStateTest, TheFirstMeasurementFollowsAndScrollsOnlyWhenTheContentOverflows)
{
    ConversationViewportState shortContent;
    shortContent.follows = false;
    // 400 points fit in 500, so there is nowhere to scroll and no settling window is opened.
    EXPECT_EQ(shortContent.observe({400, 500, 0}, base, t0), (ConversationViewportOutcome{Cause::initialLayout, true, false}));
    EXPECT_TRUE(shortContent.follows);
    EXPECT_FALSE(shortContent.settlingUntil);

    ConversationViewportState tall;
    tall.restoring = true;
    EXPECT_EQ(tall.observe({2000, 500, 0}, base, t0), (ConversationViewportOutcome{Cause::initialLayout, true, true}));
    EXPECT_EQ(tall.settlingUntil, t0 + 1500ms);
    EXPECT_FALSE(tall.restoring);
    EXPECT_EQ(tall.metrics, (ConversationViewportMetrics{2000, 500, 0}));
    EXPECT_EQ(tall.signature, base);
}

TEST(ConversationViewportStateTest, AnUnmeasuredLayoutChangesNothingAndKeepsTheReadersInput)
{
    // NaN compares false with any number, so a plain "height <= 0" test would let it pass as
    // measured.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const ConversationViewportMetrics& metrics :
         {ConversationViewportMetrics{0, 500, 0}, ConversationViewportMetrics{1000, 0, 0},
          ConversationViewportMetrics{-5, 500, 0}, ConversationViewportMetrics{nan, 500, 0}}) {
        ConversationViewportState state;
        state.observe({1000, 500, 500}, base, t0);
        state.follows = false;
        state.readerInputSinceMeasurement = true;
        // Copied after the fields are set. The call below brings other messages and a time past
        // the window, so a signature, window or input flag touched by it would show against this
        // copy.
        const ConversationViewportState before = state;
        EXPECT_EQ(state.observe(metrics, content(1, 2), t0 + 5s),
                  (ConversationViewportOutcome{Cause::unmeasured, false, false}));
        EXPECT_EQ(state, before);
    }
}

// One measurement after a first one of 1,000 points of content in a 500-point viewport, scrolled
// to its end at t0 (which opened a settling window until t0 + 1.5 s).
struct ObserveCase {
    const char* name;
    std::function<void(ConversationViewportState&)> before;  // what else happened since
    ConversationViewportMetrics metrics;
    ConversationContentSignature signature;
    // Counted from t0, the time of the first measurement, so 3s lies beyond its window and 1s
    // within it.
    std::chrono::milliseconds after;
    ConversationViewportOutcome outcome;
    bool settlesAgain;  // a new window from the time of this measurement
};

class ObserveTest : public ::testing::TestWithParam<ObserveCase> {};

TEST_P(ObserveTest, ClassifiesAndDecides)
{
    const ObserveCase& c = GetParam();
    ConversationViewportState state;
    state.observe({1000, 500, 500}, base, t0);
    if (c.before)
        c.before(state);
    // Read after c.before, since the helpers below clear the window and the last check compares
    // with what observe() found.
    const auto untilBefore = state.settlingUntil;
    const auto at = t0 + c.after;
    EXPECT_EQ(state.observe(c.metrics, c.signature, at), c.outcome);
    EXPECT_EQ(state.follows, c.outcome.follows);
    // A measured layout uses up the reader's input whatever the cause, so one input cannot decide
    // two measurements.
    EXPECT_FALSE(state.readerInputSinceMeasurement);
    EXPECT_EQ(state.metrics, c.metrics);
    if (c.settlesAgain) {
        EXPECT_EQ(state.settlingUntil, at + 1500ms);
        // Asking for a scroll anew also ends a restore, as restoring_content_change_still_settles
        // shows.
        EXPECT_FALSE(state.restoring);
    } else if (c.outcome.cause != Cause::userScroll && c.outcome.cause != Cause::programmaticScroll) {
        // Not checked for the two scroll causes, because a scroll may itself close the window: the
        // reader's does, and so does a programmatic one that reaches the end.
        EXPECT_EQ(state.settlingUntil, untilBefore);
    }
}

void notFollowing(ConversationViewportState& s)
{
    s.follows = false;
    s.settlingUntil.reset();
}

void readerScrolled(ConversationViewportState& s)
{
    // Just the flag is raised. The move itself, if there is one, comes with the offset of the
    // measurement that follows.
    s.readerInputSinceMeasurement = true;
    s.settlingUntil.reset();
}

void restoring(ConversationViewportState& s)
{
    // With the window cleared, a move counted as the program's must owe it to this flag.
    s.restoring = true;
    s.settlingUntil.reset();
}

// The offsets lie around a limit of 24 points from the end and a tolerance of half a point. With
// reader input and new content, 1100 - 500 - 200 leaves 400 points and following stops, while 1100
// - 500 - 590 leaves 10 and it resumes. Growth works alike: 1010 - 500 - 480 leaves 30 and asks
// for a scroll, 1010 - 500 - 500 leaves 10 and does not. A move down inside the window is the
// program's and one up is the reader's, unless a restore is under way.
INSTANTIATE_TEST_SUITE_P(
    Measurements, ObserveTest,
    ::testing::Values(
        // New content.
        ObserveCase{"appended_while_following", {}, {1100, 500, 500}, content(10, 21), 3s,
                    {Cause::contentAppended, true, true}, true},
        ObserveCase{"appended_while_reading_back", notFollowing, {1100, 500, 100}, content(10, 21), 3s,
                    {Cause::contentAppended, false, false}, false},
        ObserveCase{"appended_and_all_fits_follows_again", notFollowing, {400, 500, 0}, content(10, 21), 3s,
                    {Cause::contentAppended, true, true}, true},
        ObserveCase{"first_messages_appear",
                    [](auto& s) { s.signature = ConversationContentSignature({}, QStringLiteral("lead")); },
                    {1100, 500, 500}, content(1, 1), 3s,
                    {Cause::contentAppended, true, true}, true},
        ObserveCase{"prepended_keeps_following_as_it_was", notFollowing, {1800, 500, 100}, content(5, 20), 3s,
                    {Cause::contentPrepended, false, false}, false},
        ObserveCase{"prepended_while_following_does_not_scroll", {}, {1800, 500, 500}, content(5, 20), 3s,
                    {Cause::contentPrepended, true, false}, false},
        ObserveCase{"both_ends_count_as_prepended", {}, {1800, 500, 500}, content(5, 25), 3s,
                    {Cause::contentPrepended, true, false}, false},
        ObserveCase{"another_source_replaces_even_when_grown", notFollowing, {1100, 500, 100},
                    content(10, 21, "velka-main"), 3s, {Cause::contentReplaced, false, false}, false},
        ObserveCase{"fewer_newest_is_replaced", {}, {900, 500, 400}, content(10, 19), 3s,
                    {Cause::contentReplaced, true, true}, true},
        ObserveCase{"resized_while_following", {}, {1000, 400, 500}, base, 3s,
                    {Cause::viewportResized, true, true}, true},
        ObserveCase{"resized_within_half_a_point_is_no_resize", {}, {1000, 500.5, 500}, base, 3s,
                    {Cause::unchanged, true, false}, false},
        ObserveCase{"moved_exactly_half_a_point_is_no_move", {}, {1000, 500, 499.5}, base, 3s,
                    {Cause::unchanged, true, false}, false},
        ObserveCase{"grown_exactly_half_a_point_is_unchanged", {}, {1000.5, 500, 500}, base, 3s,
                    {Cause::unchanged, true, false}, false},
        // Reader input with a move of only half a point: the position does not decide.
        ObserveCase{"reader_input_with_a_half_point_move_keeps_following", readerScrolled, {1100, 500, 500.5},
                    content(10, 21), 3s, {Cause::contentAppended, true, true}, true},
        // Reader input together with a change: the position decides first.
        ObserveCase{"reader_moved_away_with_new_content", readerScrolled, {1100, 500, 200}, content(10, 21), 3s,
                    {Cause::contentAppended, false, false}, false},
        ObserveCase{"reader_back_at_the_end_with_new_content",
                    [](auto& s) {
                        // Starts as not following, so the true expected here comes from the new
                        // position, 10 points short of the end.
                        notFollowing(s);
                        s.readerInputSinceMeasurement = true;
                    },
                    {1100, 500, 590}, content(10, 21), 3s, {Cause::contentAppended, true, true}, true},
        ObserveCase{"reader_input_without_a_move_keeps_following", readerScrolled, {1100, 500, 500},
                    content(10, 21), 3s, {Cause::contentAppended, true, true}, true},
        // Content growing under an unchanged offset.
        ObserveCase{"grown_10_points_from_20_short_of_the_end_scrolls", [](auto& s) { s.metrics->offset = 480; },
                    {1010, 500, 480}, base, 3s, {Cause::layoutSettled, true, true}, true},
        ObserveCase{"grown_10_points_within_24_stays", {}, {1010, 500, 500}, base, 3s,
                    {Cause::layoutSettled, true, false}, false},
        ObserveCase{"grown_30_points_while_following_scrolls", {}, {1030, 500, 500}, base, 3s,
                    {Cause::layoutSettled, true, true}, true},
        ObserveCase{"grown_while_reading_back", notFollowing, {1030, 500, 500}, base, 3s,
                    {Cause::layoutSettled, false, false}, false},
        ObserveCase{"shrunk_until_it_fits_follows", notFollowing, {450, 500, 500}, base, 3s,
                    {Cause::layoutSettled, true, false}, false},
        // Scrolls.
        ObserveCase{"down_0_6_within_the_window_is_the_programs", {}, {1000, 500, 500.6}, base, 1s,
                    {Cause::programmaticScroll, true, false}, false},
        ObserveCase{"down_0_6_after_the_window_is_the_readers", {}, {1000, 500, 500.6}, base, 2s,
                    {Cause::userScroll, true, false}, false},
        ObserveCase{"the_window_ends_at_its_deadline", {}, {1000, 500, 500.6}, base, 1500ms,
                    {Cause::userScroll, true, false}, false},
        ObserveCase{"up_30_within_the_window_ends_following", {}, {1000, 500, 470}, base, 1s,
                    {Cause::userScroll, false, false}, false},
        ObserveCase{"up_to_20_from_the_end_keeps_following", {}, {1000, 500, 480}, base, 1s,
                    {Cause::userScroll, true, false}, false},
        ObserveCase{"up_to_exactly_24_from_the_end_keeps_following", {}, {1000, 500, 476}, base, 1s,
                    {Cause::userScroll, true, false}, false},
        ObserveCase{"reader_far_up", {}, {1000, 500, 100}, base, 3s, {Cause::userScroll, false, false}, false},
        ObserveCase{"a_move_not_arrived_settles_again",
                    [](auto& s) { s.metrics->offset = 100; },
                    {1000, 500, 300}, base, 1s, {Cause::programmaticScroll, true, true}, true},
        ObserveCase{"a_move_not_arrived_while_reading_back",
                    [](auto& s) {
                        // Puts the earlier offset back to 100, so the measured 300 is a move down
                        // within the window with 200 points still to go. As the view does not
                        // follow, no further scroll is asked for.
                        s.metrics->offset = 100;
                        s.follows = false;
                    },
                    {1000, 500, 300}, base, 1s, {Cause::programmaticScroll, false, false}, false},
        ObserveCase{"restoring_moves_are_the_programs_both_ways", restoring, {1000, 500, 200}, base, 3s,
                    {Cause::programmaticScroll, true, false}, false},
        ObserveCase{"restoring_content_change_still_settles", restoring, {1100, 500, 500}, content(10, 21), 3s,
                    {Cause::contentAppended, true, true}, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ConversationViewportStateTest, ArrivingAtTheEndClosesTheWindowEarly)
{
    ConversationViewportState state;
    state.observe({1000, 500, 0}, base, t0);  // a move to the end was asked
    // 1000 - 500 - 480 leaves 20 points, near enough to count as arrived, so the window closes at
    // 100 ms without waiting for its deadline.
    EXPECT_EQ(state.observe({1000, 500, 480}, base, t0 + 100ms),
              (ConversationViewportOutcome{Cause::programmaticScroll, true, false}));
    EXPECT_FALSE(state.settlingUntil);
}

TEST(ConversationViewportStateTest, RestoringMovesChangeNothing)
{
    ConversationViewportState state;
    state.observe({1000, 500, 500}, base, t0);
    // Set to false so that a restore that turned following back on would be noticed.
    state.follows = false;
    state.restoring = true;
    state.settlingUntil.reset();
    state.observe({1000, 500, 200}, base, t0 + 3s);
    EXPECT_TRUE(state.restoring);
    EXPECT_FALSE(state.follows);
    EXPECT_FALSE(state.settlingUntil);
}

TEST(ConversationViewportStateTest, TheReadersScrollEndsSettlingAndRestoring)
{
    ConversationViewportState state;
    state.observe({1000, 500, 500}, base, t0);
    // A move up of 200 points inside the window. Its direction makes it the reader's, and ending
    // 200 points short of the end stops the following.
    state.observe({1000, 500, 300}, base, t0 + 100ms);
    EXPECT_FALSE(state.settlingUntil);
    EXPECT_FALSE(state.restoring);
    EXPECT_FALSE(state.follows);
}

} // namespace
} // namespace pelorin
