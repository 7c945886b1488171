// The main control bar over a real store and real TLS against the gateway double: the stop flow on
// its captured target (Return keeps, Escape cancels, one confirmation posts one stop), a running
// effort change, and a start that needs a confirmation posting once.

#include "desktop/conversation/views/MainVurezereztorBar.h"

#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/conversation/views/MainControlChoicesView.h"
#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

class BarOverTls : public MainControlsOverTls {
protected:
    // The bar was built on a reference to the store, so the window that owns it goes before the
    // base class takes its parts down.
    void TearDown() override
    {
        window.reset();
        MainControlsOverTls::TearDown();
    }

    // The window is the bar's parent and owns it, so the bar pointer is valid for as long as the
    // window lives. Tests set up the session and the gateway's answers first, so the bar opens on
    // a store that already has something to show.
    void showBar()
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        bar = makeMainControlBar(*store, window.get(), announcer);
        column->addWidget(bar);
        window->resize(640, 400);
        window->show();
    }

    // Delivers the events already queued and returns at once. It does not wait for the network;
    // whatever depends on a reply uses spinUntil.
    static void nextTurn() { QCoreApplication::sendPostedEvents(); }

    // Stop pressed: the dialog is open on the target of that moment.
    QMessageBox* pressStop()
    {
        // The bar redraws in queued updates, so these run first or the Stop button might not be
        // shown yet.
        nextTurn();
        EXPECT_TRUE(bar->stopButton()->isVisible());
        bar->stopButton()->click();
        EXPECT_TRUE(bar->confirmingStop());
        // click() has returned while the dialog is still open, so the test can go on to press keys
        // and buttons in it. The checks here are non-fatal because ASSERT cannot be used in a
        // function that returns a value; callers assert the pointer.
        QMessageBox* dialog = bar->stopDialog();
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }

    QAbstractButton* dialogButton(QMessageBox* dialog, const QString& text)
    {
        for (QAbstractButton* button : dialog->buttons())
            if (button->text() == text)
                return button;
        // Records the failure without leaving the function, so a return value is still needed.
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    RecordingAnnouncer announcer;
    std::unique_ptr<QWidget> window;
    MainVurezereztorBar* bar = nullptr;
};

TEST_F(BarOverTls, TheStopDialogKeepsOnReturnCancelsOnEscapeAndStopsOnce)
{
    runOndrel();
    // Set before anything is pressed, so the answer is waiting when the stop arrives.
    answer("stop", {{"state", "applied"}});
    showBar();

    QMessageBox* dialog = pressStop();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), u"Stop this main conversation?"_s);
    // While the dialog is open, the bar holds the target that was current when Stop was pressed.
    EXPECT_EQ(bar->confirmedStopTarget(), store->stopConfirmationTarget());
    EXPECT_EQ(dialog->defaultButton()->text(), u"Keep the conversation"_s);
    EXPECT_EQ(dialog->escapeButton()->text(), u"Cancel"_s);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Return presses the default button, which here keeps the conversation, so a stray key cannot
    // stop it.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_FALSE(bar->confirmingStop());
    // Closing without a stop also drops the captured target, so the next press has to capture a
    // new one.
    EXPECT_FALSE(bar->confirmedStopTarget());

    dialog = pressStop();
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(bar->confirmingStop());
    EXPECT_FALSE(bar->confirmedStopTarget());
    // The condition is never true, so this runs the event loop for the full 50 ms and gives a
    // wrongly sent stop time to reach the gateway.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(posts().empty());

    dialog = pressStop();
    ASSERT_TRUE(dialog);
    dialogButton(dialog, u"Stop conversation"_s)->click();
    EXPECT_FALSE(bar->confirmedStopTarget());  // gone before the stop starts
    // The reply comes over the network, so the notice is awaited and not read straight after the
    // click.
    ASSERT_TRUE(spinUntil([&] { return store->startNotice() == u"Stop requested."_s; }));
    // Counts both what was posted and what was saved for "stop": one confirmation makes one of
    // each.
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(saved("stop").size(), 1u);
    nextTurn();
    EXPECT_EQ(announcer.announced(), QStringList{u"Stop requested."_s});
}

TEST_F(BarOverTls, CheckStatusReadsAnUnconfirmedStopAgainAndSendsNothing)
{
    runOndrel();
    // An accepted answer that is held leaves the stop sent but unconfirmed, the state in which the
    // bar offers Check status.
    answer("stop", {{"state", "accepted"}, {"hold", true}});
    showBar();
    const auto target = store->stopConfirmationTarget();
    ASSERT_TRUE(target);
    // Goes straight to the store, since the dialog is not what this test is about.
    settle(store->stopSelectedMain(*target));
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // posts() is keyed by the request's id, which is needed to count the reads of this stop's
    // receipt.
    const QString id = sent.begin()->first;
    nextTurn();
    ASSERT_TRUE(bar->unconfirmedBlock()->isVisible());
    EXPECT_FALSE(bar->neverConfirmedLine()->isVisible());  // the store's notice says it instead
    EXPECT_FALSE(bar->checkingIndicator()->isVisible());

    // The baseline has to be taken before the click, because reads may already have happened while
    // the stop settled.
    const int reads = receiptReads(id);
    bar->checkStatusButton()->click();
    // The store is checking as soon as the click returns; the button and the indicator follow one
    // turn later.
    ASSERT_TRUE(store->checkingDecisions());
    nextTurn();
    EXPECT_FALSE(bar->checkStatusButton()->isEnabled());
    EXPECT_TRUE(bar->checkingIndicator()->isVisible());
    EXPECT_EQ(bar->checkingIndicator()->accessibleName(), u"Checking the decision status"_s);
    bar->checkStatusButton()->click();  // disabled: no second check

    ASSERT_TRUE(spinUntil([&] { return !store->checkingDecisions(); }));
    nextTurn();
    EXPECT_TRUE(bar->checkStatusButton()->isEnabled());
    EXPECT_FALSE(bar->checkingIndicator()->isVisible());
    // Asks for more reads but not for a number, as one check may read the receipt more than once.
    EXPECT_GT(receiptReads(id), reads);
    // The same posts as before: checking reads the receipt again and does not repeat the stop.
    EXPECT_EQ(posts(), sent);
}

TEST_F(BarOverTls, TheDialogActsOnTheTargetCapturedWhenStopWasPressed)
{
    runOndrel();
    answer("stop", {{"state", "applied"}});
    showBar();
    QMessageBox* dialog = pressStop();
    ASSERT_TRUE(dialog);
    // Kept as a copy to compare with the store's target after the session has changed.
    const auto captured = bar->confirmedStopTarget();

    // The same session under a new generation is another binding while the dialog is open.
    runOndrel({{"requestedEffort", "medium"}}, "2");
    // Makes the store take in the new generation while the dialog still holds the old target.
    store->synchronize();
    // A target must still exist. Otherwise the refusal below could come from having nothing to
    // stop and not from the mismatch.
    ASSERT_TRUE(store->stopConfirmationTarget());
    ASSERT_NE(store->stopConfirmationTarget(), captured);

    // Confirms the old target: the store compares it with the current one, refuses and posts
    // nothing.
    dialogButton(dialog, u"Stop conversation"_s)->click();
    ASSERT_TRUE(spinUntil(
        [&] { return store->startNotice() == u"The selected conversation changed. Stop was not sent."_s; }));
    EXPECT_TRUE(posts().empty());
}

TEST_F(BarOverTls, ARunningEffortChangeSendsOnceAndDisablesThePickerMeanwhile)
{
    runOndrel();
    answer("effort.set", {{"state", "applied"}});
    showBar();
    nextTurn();
    MainControlField* field = bar->runningEffortField();
    ASSERT_TRUE(field->isVisible());
    QComboBox* picker = field->control();
    EXPECT_EQ(picker->objectName(), u"main.runningEffort"_s);
    EXPECT_EQ(picker->currentText(), u"Medium"_s);
    EXPECT_EQ(picker->toolTip(), u"Effort: Medium"_s);

    // activated is the signal of a user's pick; setting the index from code would not emit it.
    emit picker->activated(picker->findData(u"medium"_s));  // the effort it runs at: nothing
    EXPECT_FALSE(store->changingEffort());

    emit picker->activated(picker->findData(u"high"_s));
    // The change is marked as running before the signal returns, which is what blocks a second
    // one.
    EXPECT_TRUE(store->changingEffort());
    EXPECT_EQ(picker->currentText(), u"Medium"_s);  // until the store reports another
    nextTurn();
    EXPECT_FALSE(picker->isEnabled());
    // Emitting directly reaches the handler even though the picker is disabled, so this tests the
    // refusal itself and not just the greyed control.
    emit picker->activated(picker->findData(u"low"_s));  // a second change cannot start

    ASSERT_TRUE(spinUntil([&] { return !store->changingEffort(); }));
    nextTurn();
    EXPECT_TRUE(picker->isEnabled());
    // One saved and one posted change: neither picking the current effort nor picking during the
    // change added another.
    EXPECT_EQ(saved("effort.set").size(), 1u);
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(store->startNotice(), u"Effort set to High."_s);
}

TEST_F(BarOverTls, AStartThatNeedsConfirmationPostsOnceOnTheSecondPress)
{
    serve({}, {"ondrel"});
    // Provider, model and draft are chosen before the bar is shown, so Start is there from the
    // first turn.
    store->chooseProvider(local.id, "ondrel-lead");
    store->chooseModel("ondrel-pro");
    store->setDraft("Plan the release.");
    answer("ondrel.start", {{"state", "accepted"}, {"hold", true}});
    showBar();
    nextTurn();
    QPushButton* start = bar->startButton();
    ASSERT_TRUE(start->isVisible());
    EXPECT_EQ(start->text(), u"Start"_s);

    start->click();
    // The first press only prepares the start. preparedStart() is empty until that is done, so it
    // is tested before its confirmation is read.
    ASSERT_TRUE(spinUntil([&] { return store->preparedStart() && store->preparedStart()->confirmation; }));
    nextTurn();
    EXPECT_EQ(start->text(), u"Start anyway"_s);
    // The label has changed to ask again, and nothing has been sent so far.
    EXPECT_TRUE(posts().empty());

    start->click();
    ASSERT_TRUE(spinUntil([&] { return !posts().empty(); }));
    // Keeps running after the first post has arrived, so that a duplicate would be counted below.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(saved("ondrel.start").size(), 1u);
    EXPECT_TRUE(store->startConfirmed());
}

} // namespace
} // namespace pelorin::test
