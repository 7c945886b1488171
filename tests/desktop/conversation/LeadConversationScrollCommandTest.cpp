/*
 * Checks how scroll commands pass from the store to the view and what the reader's own scrolling
 * does to them. The store publishes a command, the view asks to begin it, and its report at the
 * end says whether it was performed; a command is granted only while it is current, not begun
 * already and not performed. A table runs sequences of these steps. The later tests put a saved
 * reading position back through measurements and then interrupt it, to see which commands are
 * withdrawn, which stay and when the store turns to another kind of command.
 */
#include "tests/desktop/conversation/LeadConversationViewportFixture.h"

namespace pelorin::test {

namespace {

using namespace std::chrono_literals;

// ---- The handshake ----------------------------------------------------------------------------

// Steps the view and the store take; `command` names the n-th command the store published.
struct Step {
    enum class Op { publish, begin, end } op;
    // Counts from 0 in order of publishing. The table is written before any command exists, so it
    // can name one by position but not by its id, which is made at run time.
    int command = 0;
    bool flag = false;  // begin: the expected answer; end: whether it was performed
};

Step publish()
{
    return {Step::Op::publish};
}
Step begin(int command, bool answer)
{
    return {Step::Op::begin, command, answer};
}
Step end(int command, bool performed)
{
    return {Step::Op::end, command, performed};
}

struct HandshakeCase {
    const char* name;
    std::vector<Step> steps;
    // Empty when nothing was performed. It is a position like `Step::command`, turned into the
    // real id when compared.
    std::optional<int> performed;  // the command last recorded as performed
    // Kept apart from `performed` because the last command alone would hide an earlier one: two
    // delivered in turn give position 1 and a count of 2.
    qint64 performedCount;
    bool undelivered;
};

class HandshakeTest : public ViewportFixture, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, EachCommandIsCarriedOutAtMostOnceAndOnlyWhileCurrent)
{
    showFiveMessages();
    std::vector<ConversationScrollRequest> published;
    for (const Step& step : GetParam().steps) {
        switch (step.op) {
        case Step::Op::publish:
            // Publishes a new command even while the former is undelivered, which then stops being
            // current. That is how two publish steps in a row make command 0 stale.
            store->jumpToLatest();
            // A copy, so that a test can still present a command after the store has replaced it.
            published.push_back(*store->scrollRequest());
            break;
        case Step::Op::begin:
            // An expectation and not an assertion, so the rest of the steps and the final state
            // are still checked after a wrong answer.
            EXPECT_EQ(store->beginScrollCommandDelivery(published.at(step.command)), step.flag)
                << "begin " << step.command;
            break;
        case Step::Op::end:
            // Reports are sent even for commands that are not current or were not begun; the store
            // has to drop those itself.
            store->endScrollCommandDelivery(published.at(step.command), step.flag);
            break;
        }
    }
    EXPECT_EQ(store->performedScrollCommand(),
              GetParam().performed ? std::optional(published.at(*GetParam().performed).id) : std::nullopt);
    EXPECT_EQ(store->performedScrollCommands(), GetParam().performedCount);
    EXPECT_EQ(store->hasUndeliveredScrollCommand(), GetParam().undelivered);
}

// Two rows are worth tracing. In "ending_another_changes_nothing" the report for 0 must not
// release 1, so beginning 1 again is still refused. In "replaced_while_performed" command 1
// arrives while 0 is being carried out, so the late report for 0 is dropped and the count ends at
// 1, not 2.
INSTANTIATE_TEST_SUITE_P(
    Deliveries, HandshakeTest,
    ::testing::Values(
        HandshakeCase{"published_is_undelivered", {publish()}, std::nullopt, 0, true},
        HandshakeCase{"performed", {publish(), begin(0, true), end(0, true)}, 0, 1, false},
        HandshakeCase{"being_performed_is_still_undelivered", {publish(), begin(0, true)}, std::nullopt, 0, true},
        HandshakeCase{"not_the_current_one", {publish(), publish(), begin(0, false)}, std::nullopt, 0, true},
        HandshakeCase{"begun_twice", {publish(), begin(0, true), begin(0, false), end(0, true)}, 0, 1, false},
        HandshakeCase{"already_performed", {publish(), begin(0, true), end(0, true), begin(0, false)}, 0, 1, false},
        HandshakeCase{"not_performed_may_be_tried_again",
                      {publish(), begin(0, true), end(0, false), begin(0, true), end(0, true)},
                      0,
                      1,
                      false},
        HandshakeCase{"not_performed_stays_undelivered", {publish(), begin(0, true), end(0, false)}, std::nullopt, 0,
                      true},
        HandshakeCase{"ending_another_changes_nothing",
                      {publish(), publish(), begin(1, true), end(0, true), begin(1, false), end(1, true)},
                      1,
                      1,
                      false},
        HandshakeCase{"replaced_while_performed",
                      {publish(), begin(0, true), publish(), end(0, true), begin(1, true), end(1, true)},
                      1,
                      1,
                      false},
        HandshakeCase{"an_end_without_a_begin", {publish(), end(0, true)}, std::nullopt, 0, true},
        HandshakeCase{"a_later_command_is_delivered_after_one_performed",
                      {publish(), begin(0, true), end(0, true), publish(), begin(1, true), end(1, true)},
                      1,
                      2,
                      false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ViewportFixture, NothingPublishedNothingToBegin)
{
    showFiveMessages();
    EXPECT_FALSE(store->hasUndeliveredScrollCommand());
    // The request is well formed but was not published by this store, so it must be refused on its
    // id and not on its shape.
    EXPECT_FALSE(store->beginScrollCommandDelivery({QUuid::createUuid(), ConversationScrollTarget::latest()}));
}

// ---- Reader input -------------------------------------------------------------------------------

class ReaderInputTest : public ViewportFixture {
protected:
    // A precise view restoring m3, whose shift command is published and not yet performed.
    ConversationScrollRequest restoreCommanded()
    {
        showFiveMessages();
        // Has to come before the measurement: a precise view is sent a shift by a distance, any
        // other an alignment to a row.
        store->setPreciseScrolling(true);
        readBack();
        store->restore(ConversationReadingAnchor{"m3", 0});
        // The row m3 starts at 140 and the view at 100. The anchor wants the row at 0 from the top
        // of the view, so the command is a shift of 140 - 100 = 40.
        measure(1000, 100, {{"m3", 140, 200}});
        EXPECT_TRUE(store->scrollRequest());
        // ASSERT cannot be used in a function that returns a value, so a missing command is
        // reported above and an empty request returned instead of dereferencing nothing.
        return store->scrollRequest() ? *store->scrollRequest() : ConversationScrollRequest{};
    }
};

TEST_F(ReaderInputTest, WithdrawsAnUndeliveredRestoreCommand)
{
    const ConversationScrollRequest shift = restoreCommanded();
    ASSERT_EQ(shift.target, ConversationScrollTarget::shiftBy(40));

    store->noteUserScrollInput(store->epoch());
    EXPECT_FALSE(store->pendingRestore());
    EXPECT_FALSE(store->scrollRequest());
    // The retired count tells a withdrawn command from one that was performed, and the abandoned
    // count below is about the restore itself; here one input raises both.
    EXPECT_EQ(store->retiredScrollCommands(), 1);
    EXPECT_EQ(store->restoresAbandonedByReader(), 1);
    EXPECT_EQ(store->lastUserInputAt(), wallNow());
    EXPECT_FALSE(store->viewport().restoring);
    EXPECT_FALSE(store->viewport().settlingUntil);
    EXPECT_TRUE(store->viewport().readerInputSinceMeasurement);

    // The view still holding it can neither perform it nor have it recorded.
    EXPECT_FALSE(store->beginScrollCommandDelivery(shift));
    // A report that comes after the withdrawal must not bring the command back as performed.
    store->endScrollCommandDelivery(shift, true);
    EXPECT_NE(store->performedScrollCommand(), shift.id);
}

TEST_F(ReaderInputTest, ARestoreCommandBeingPerformedIsWithdrawnAndItsReportDropped)
{
    const ConversationScrollRequest shift = restoreCommanded();
    ASSERT_TRUE(store->beginScrollCommandDelivery(shift));
    // Being begun does not protect the command: the reader's input outranks a restore that is half
    // carried out.
    store->noteUserScrollInput(store->epoch());
    EXPECT_FALSE(store->scrollRequest());
    EXPECT_EQ(store->retiredScrollCommands(), 1);
    store->endScrollCommandDelivery(shift, true);
    EXPECT_NE(store->performedScrollCommand(), shift.id);
    EXPECT_EQ(store->performedScrollCommands(), 1);  // only the latest command of readBack()
}

TEST_F(ReaderInputTest, APerformedRestoreCommandStaysButTheRestoreEnds)
{
    const ConversationScrollRequest shift = restoreCommanded();
    performCommand();
    store->noteUserScrollInput(store->epoch());
    // There is nothing left to withdraw once the shift was performed, so the request stays as the
    // record of it and the retired count remains 0. The restore still ends, because it would
    // otherwise go on to correct the position against the reader.
    EXPECT_EQ(store->scrollRequest(), shift);
    EXPECT_EQ(store->retiredScrollCommands(), 0);
    EXPECT_EQ(store->restoresAbandonedByReader(), 1);
    EXPECT_FALSE(store->pendingRestore());
}

TEST_F(ReaderInputTest, OfAnEarlierEpochChangesNothing)
{
    const ConversationScrollRequest shift = restoreCommanded();
    // A fresh id cannot match the store's epoch, so this is input from a view bound to an earlier
    // conversation. It must not end the restore of the present one.
    store->noteUserScrollInput(QUuid::createUuid());
    EXPECT_FALSE(store->lastUserInputAt().isValid());
    EXPECT_EQ(store->scrollRequest(), shift);
    EXPECT_TRUE(store->pendingRestore());
    EXPECT_EQ(store->restoresAbandonedByReader(), 0);
    EXPECT_FALSE(store->viewport().readerInputSinceMeasurement);
}

TEST_F(ReaderInputTest, WithoutARestoreItEndsSettlingAndLeavesALatestCommand)
{
    showFiveMessages();
    measure(1000, 0, {});
    store->jumpToLatest();
    const auto latest = store->scrollRequest();
    ASSERT_TRUE(store->viewport().settlingUntil);

    // Moves the clock on so that the input time recorded next differs from the time of the jump.
    clock.advance(5s);
    store->noteUserScrollInput(std::nullopt);  // no epoch: any
    EXPECT_EQ(store->lastUserInputAt(), wallNow());
    EXPECT_FALSE(store->viewport().settlingUntil);
    EXPECT_TRUE(store->viewport().readerInputSinceMeasurement);
    // Only a restore's command is withdrawn by input; one for the latest message stays published.
    EXPECT_EQ(store->scrollRequest(), latest);
    EXPECT_EQ(store->restoresAbandonedByReader(), 0);
    EXPECT_EQ(store->retiredScrollCommands(), 0);
}

TEST_F(ReaderInputTest, DecidesFollowingFromWhereTheReaderLeftTheTranscript)
{
    showFiveMessages();
    measure(1000, 400, {});
    performCommand();
    // The reader scrolls up while a new message arrives: the next measurement shows both.
    store->noteUserScrollInput(store->epoch());
    history->answers.push_back(historyPage("acct", "t1", 6, 6));
    refresh(true);
    const auto before = store->scrollRequest();
    // The content grows from 1000 to 1200 while the offset falls from 400 to 150. The input noted
    // before tells the store that the move was the reader's, so it stops following and publishes
    // no jump to the new message.
    measure(1200, 150, {});
    EXPECT_FALSE(store->isFollowingLatest());
    EXPECT_EQ(store->scrollRequest(), before);
}

TEST_F(ViewportFixture, AShiftTheViewCannotPerformTurnsTheNextStepsIntoAlignments)
{
    showFiveMessages();
    store->setPreciseScrolling(true);
    readBack();
    store->restore(ConversationReadingAnchor{"m3", 0});
    measure(1000, 100, {{"m3", 140, 200}});
    const auto shift = *store->scrollRequest();
    ASSERT_TRUE(store->beginScrollCommandDelivery(shift));
    store->setPreciseScrolling(false);  // the view lost its scroll view
    // Not performed, so the shift stays undelivered and the restore is not taken as done.
    store->endScrollCommandDelivery(shift, false);
    EXPECT_TRUE(store->hasUndeliveredScrollCommand());

    // The reader's next move of the offset lets the restore look again: it aligns the row.
    measure(1000, 110, {{"m3", 140, 200}});
    ASSERT_TRUE(store->scrollRequest());
    // By the offset alone the answer would be a shift of 140 - 110 = 30. With precise scrolling
    // off the store names the row instead and leaves the distance to the view.
    EXPECT_EQ(store->scrollRequest()->target, ConversationScrollTarget::message("m3"));
    EXPECT_EQ(store->alignmentsAsked(), 1);
}

} // namespace
} // namespace pelorin::test
