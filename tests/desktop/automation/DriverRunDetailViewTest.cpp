/*
 * Checks how the detail view of one run loads that run's output, and how a cancellation is
 * confirmed before it is sent. The scripted driver supplies the run list and the output, with a
 * delay or failure where a test sets one; showing the view or handing it a newer record starts a
 * read, and moving the clock delivers the answer. A cancel goes from the button through a message
 * box to the store, and the posts counted on runtimeAPI show whether it left. Tests that cancel
 * refresh the store first, since the button is disabled until then.
 */
#include "desktop/automation/views/DriverRunDetail.h"

#include "desktop/automation/views/DriverRunRow.h"
#include "tests/desktop/automation/DriverViewStore.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class DriverRunDetailViewTest : public ::testing::Test {
protected:
    DriverRunDetailViewTest()
    {
        views.driver->state->runs.value.runs = {run};
        views.driver->state->output.value = views.output(run, u"first line"_s);
    }

    std::unique_ptr<DriverRunDetail> shownDetail()
    {
        auto detail = std::make_unique<DriverRunDetail>(*views.store, run);
        detail->resize(560, 600);
        detail->show();
        return detail;
    }

    test::DriverViewStore views;
    // Has to stay declared after views, whose run() builds it: members are initialised in
    // declaration order. The constructor body can use both, as it runs after them.
    DriverRuntimeRun run = views.run(u"run-7"_s);
};

TEST_F(DriverRunDetailViewTest, ReadsTheOutputOfExactlyThisRunWhenShown)
{
    auto detail = shownDetail();
    views.time.settle();
    EXPECT_EQ(views.driver->state->outputAsked, u"run-7"_s);
    EXPECT_EQ(detail->state().output, DriverRunDetailState::Output::shown);
    EXPECT_EQ(detail->state().outputText, u"first line"_s);
    EXPECT_NE(detail->findChild<QWidget*>(u"driver.run.output"_s), nullptr);
}

TEST_F(DriverRunDetailViewTest, ANewerRecordWhileALoadIsInFlightDropsTheFirstResult)
{
    // The first read is due at 100 ms. setRun at 50 ms replaces it with a second one, due at 150
    // ms; the same run id with a later updatedAt counts as a newer record.
    views.driver->state->output.delay = 100ms;
    auto detail = shownDetail();
    views.time.advance(50ms);
    DriverRuntimeRun newer = run;
    newer.updatedAt += 5'000;
    detail->setRun(newer);
    EXPECT_EQ(detail->state().output, DriverRunDetailState::Output::loading);

    // The first read answers now; it was replaced, so nothing shows yet.
    views.time.advance(50ms);
    EXPECT_EQ(detail->state().output, DriverRunDetailState::Output::loading);
    EXPECT_EQ(detail->state().outputText, u"Loading output\u2026"_s);

    // Set at 100 ms, while the second read is under way: the script's value is taken when the
    // answer is delivered, so this is what arrives at 150 ms.
    views.driver->state->output.value = views.output(run, u"second line"_s);
    views.time.advance(50ms);
    EXPECT_EQ(detail->state().outputText, u"second line"_s);
    EXPECT_EQ(views.driver->state->output.calls, 2);
}

TEST_F(DriverRunDetailViewTest, AFailedReadSaysSoAndAnotherRunsOutputNeverShows)
{
    views.driver->state->output.failure = test::ScriptedDriverRuntime::failure(u"The computer did not answer."_s);
    auto detail = shownDetail();
    views.time.settle();
    EXPECT_EQ(detail->state().output, DriverRunDetailState::Output::failed);
    EXPECT_EQ(detail->state().outputText,
              u"Output could not be loaded for this exact run. The computer did not answer."_s);

    views.driver->state->output.failure.reset();
    // This read succeeds but carries the output of run-8 while the view holds run-7. The view has
    // to compare the ids and treat a mismatch as a failure, or another run's text would appear
    // under this one.
    views.driver->state->output.value = views.output(views.run(u"run-8"_s), u"someone else's"_s);
    DriverRuntimeRun newer = run;
    newer.updatedAt += 1;
    detail->setRun(newer);
    views.time.settle();
    EXPECT_EQ(detail->state().output, DriverRunDetailState::Output::failed);
    EXPECT_FALSE(detail->state().outputText.contains(u"someone else"_s));
}

TEST_F(DriverRunDetailViewTest, HidingCancelsTheReadAndShowingAgainReadsAgain)
{
    views.driver->state->output.delay = 100ms;
    auto detail = shownDetail();
    detail->hide();
    // The answer would have been due now. The state stays at loading because hiding dropped the
    // read, and showing the view again starts the second of the two calls counted below.
    views.time.advance(100ms);
    EXPECT_EQ(detail->state().output, DriverRunDetailState::Output::loading);
    detail->show();
    views.time.advance(100ms);
    EXPECT_EQ(detail->state().outputText, u"first line"_s);
    EXPECT_EQ(views.driver->state->output.calls, 2);
}

TEST_F(DriverRunDetailViewTest, ReturnInTheConfirmationKeepsTheRunAndSendsNothing)
{
    views.refresh();
    ASSERT_TRUE(views.store->fresh());
    auto detail = shownDetail();
    views.time.settle();
    ASSERT_NE(detail->cancelButton(), nullptr);
    ASSERT_TRUE(detail->cancelButton()->isEnabled());

    detail->cancelButton()->click();
    QMessageBox* confirmation = detail->confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), DriverRunDetailState::confirmationTitle());
    EXPECT_EQ(confirmation->informativeText(), DriverRunDetailState::confirmationMessage(run));
    EXPECT_EQ(confirmation->defaultButton()->text(), u"Keep running"_s);
    EXPECT_EQ(confirmation->escapeButton()->text(), u"Cancel"_s);
    // Return presses the default button, "Keep running", so a stray key can't end the run.
    QTest::keyClick(confirmation, Qt::Key_Return);
    views.time.settle();
    EXPECT_EQ(detail->confirmation(), nullptr);
    EXPECT_EQ(views.runtimeAPI->state->totalPosts(), 0);

    // The explicit choice sends one cancellation, to this run's own identity.
    detail->cancelButton()->click();
    QAbstractButton* cancelRun = nullptr;
    for (QAbstractButton* button : detail->confirmation()->buttons()) {
        // The whole text is compared because the box also has a button that reads just "Cancel".
        if (button->text() == u"Cancel run"_s)
            cancelRun = button;
    }
    ASSERT_NE(cancelRun, nullptr);
    cancelRun->click();
    views.time.settle();
    EXPECT_EQ(views.runtimeAPI->state->totalPosts(), 1);
}

TEST_F(DriverRunDetailViewTest, AConfirmationThatComesTooLateSendsNothing)
{
    views.refresh();
    auto detail = shownDetail();
    views.time.settle();
    ASSERT_NE(detail->cancelButton(), nullptr);
    detail->cancelButton()->click();
    ASSERT_NE(detail->confirmation(), nullptr);

    // The run finished while the owner read the question.
    views.driver->state->runs.value.runs = {views.run(u"run-7"_s, u"completed"_s)};
    // The store learns that the run is completed while the box is still open. The check therefore
    // has to be made again at the click, not only when the question is asked.
    views.refresh();
    for (QAbstractButton* button : detail->confirmation()->buttons()) {
        if (button->text() == u"Cancel run"_s)
            button->click();
    }
    views.time.settle();
    EXPECT_EQ(views.runtimeAPI->state->totalPosts(), 0);
    // For a finished run the button is gone altogether, whereas before the first read it exists
    // but is disabled.
    EXPECT_EQ(detail->cancelButton(), nullptr);
}

TEST_F(DriverRunDetailViewTest, TheCancelButtonFollowsTheStore)
{
    auto detail = shownDetail();
    views.time.settle();
    ASSERT_NE(detail->cancelButton(), nullptr);
    EXPECT_FALSE(detail->cancelButton()->isEnabled());  // nothing read yet
    // The refresh reaches the view that is already open; it needs no new show() or setRun().
    views.refresh();
    ASSERT_NE(detail->cancelButton(), nullptr);
    EXPECT_TRUE(detail->cancelButton()->isEnabled());
}

} // namespace
} // namespace pelorin
