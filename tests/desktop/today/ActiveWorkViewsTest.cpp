/*
 * Drives the finish sheet, the board and its row cards with clicks, key presses and turns of the
 * event loop, then checks what the widgets show. BoardHarness and recording supply callbacks that
 * log what they were given and answer at once, while PendingAnswer holds an answer back until the
 * test gives it. LargeBoard puts 120 rows in a shown scroll area; its finish turns the loop until
 * the view reports complete, and the checks on final positions come after that. Counters on the
 * view, such as cardsBuilt and cardPlacings, show how much work a redraw caused.
 */
#include "desktop/today/views/ActiveWorkBoardView.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/today/views/ActiveWorkFinishSheet.h"
#include "desktop/today/views/ActiveWorkRowCard.h"
#include "desktop/today/views/ActiveWorkSectionView.h"

#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/ProjectStripView.h"
#include "desktop/today/views/TodayPressable.h"
#include "tests/desktop/today/ActiveWorkFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTest>

#include <QPointer>

#include <gmock/gmock.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <string>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::boardInputs;
using test::boardRow;
using S = WorkBoardState;

// An answer the test gives when it chooses: the action waits on it until `finish`.
class PendingAnswer {
public:
    // The task's promise may copy what it awaits, so it awaits this pointer to the answer.
    struct Awaiter {
        // Copies of the awaiter share this pointer, so whichever copy is suspended leaves its
        // handle in the one PendingAnswer the test holds. That object has to outlive the wait.
        PendingAnswer* pending;
        // False suspends the coroutine even if an answer is already there, so control goes back to
        // the caller before the answer is read.
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { pending->waiting_ = waiting; }
        std::optional<QString> await_resume() { return pending->answer_; }
    };
    Awaiter wait() { return Awaiter{this}; }

    bool waiting() const { return static_cast<bool>(waiting_); }
    // Call it only while waiting() is true, since an empty coroutine handle must not be resumed.
    // The coroutine runs on inside this call, up to its next suspension or its end.
    void finish(std::optional<QString> answer)
    {
        // The answer has to be in place before the resume, because await_resume reads it as soon
        // as the coroutine continues.
        answer_ = std::move(answer);
        // The handle is emptied before the coroutine runs: waiting() is then already false for the
        // resumed code, and a new wait begun there keeps its handle.
        std::exchange(waiting_, {}).resume();
    }

private:
    std::coroutine_handle<> waiting_;
    std::optional<QString> answer_;
};

// What the callbacks were given, in the order of the calls. The callbacks hold a bare pointer or
// reference to it, so it is declared before the sheet or view that calls them. A callback without
// a text, such as resume, adds to rows alone, so the two lists need not be equally long.
struct Recorded {
    std::vector<QString> texts;
    std::vector<QString> rows;
};

// Stays suspended until the test calls finish on the same object. It takes a pointer because a
// coroutine copies its parameters into its frame, and a copied PendingAnswer would not be the one
// the test finishes.
QCoro::Task<std::optional<QString>> answerAt(PendingAnswer* pending)
{
    co_return co_await pending->wait();
}

// There is nothing to wait for in the body, so the task is finished when the caller gets it, and
// the tests can check the outcome right after a click. The answer is taken by value, so the
// coroutine's frame owns it.
QCoro::Task<std::optional<QString>> answerNow(std::optional<QString> answer)
{
    co_return answer;
}

// Gives the same answer to each submission. nullopt means that the change went through; a string,
// even an empty one, is a sentence the sheet has to show. The answer is copied into the callback,
// but recorded is borrowed and must outlive the sheet.
ActiveWorkFinishSheet::Submit recording(Recorded* recorded, std::optional<QString> answer)
{
    return [recorded, answer](QString text) {
        recorded->texts.push_back(text);
        return answerNow(answer);
    };
}

TEST(ActiveWorkFinishSheet, TitlesPromptsAndIdentifiersFollowTheKind)
{
    // The title is a null string, so both sheets have to fall back to “Untitled task” within their
    // own sentence. Nothing is submitted in this test; recording just fills the constructor's
    // parameter.
    ActiveWorkRow row = boardRow(u"t1"_s, S::stalled, QString());
    Recorded recorded;
    ActiveWorkFinishSheet done(row, ActiveWorkFinishSheet::Kind::markDone, recording(&recorded, {}));
    EXPECT_EQ(done.titleText()->text(), u"Mark “Untitled task” done"_s);
    EXPECT_TRUE(done.promptText()->text().endsWith(u"Up to 8 lines."_s));
    EXPECT_EQ(done.editor()->objectName(), u"work.done.evidence"_s);
    EXPECT_EQ(done.editor()->accessibleName(), u"Evidence"_s);
    EXPECT_EQ(done.primaryButton()->text(), u"Mark done"_s);
    EXPECT_EQ(done.primaryButton()->objectName(), u"work.done.confirm"_s);
    EXPECT_EQ(done.cancelButton()->objectName(), u"work.finish.cancel"_s);

    ActiveWorkFinishSheet drop(row, ActiveWorkFinishSheet::Kind::drop, recording(&recorded, {}));
    EXPECT_EQ(drop.titleText()->text(), u"Drop “Untitled task”"_s);
    EXPECT_EQ(drop.editor()->objectName(), u"work.drop.reason"_s);
    EXPECT_EQ(drop.editor()->accessibleName(), u"Reason"_s);
    EXPECT_EQ(drop.primaryButton()->text(), u"Drop task"_s);
    EXPECT_EQ(drop.primaryButton()->objectName(), u"work.drop.confirm"_s);
}

TEST(ActiveWorkFinishSheet, ThePrimaryButtonFollowsTheStoreRules)
{
    // The longest line accepted as evidence. Blanks at the ends are not counted: two spaces, these
    // 500 and a tab make 503 typed characters and still pass, while one more x does not.
    const QString line500 = QString(500, u'x');
    // Nine filled lines, one more than the eight that the prompt allows.
    const QString nine = u"1\n2\n3\n4\n5\n6\n7\n8\n9"_s;
    // Kind, typed text, and whether the button is enabled. Blank lines are not counted, so 1 to 8
    // with three empty lines among and after them still pass as eight. Length is counted in UTF-16
    // units: 499 x and one character outside the basic plane, which takes two units, make 501 and
    // fail. A carriage return and U+2028 end a line too, which makes the last markDone text nine
    // lines. A drop reason may hold 1000 units once its ends are trimmed.
    const std::tuple<ActiveWorkFinishSheet::Kind, QString, bool> cases[] = {
        {ActiveWorkFinishSheet::Kind::markDone, QString(), false},
        {ActiveWorkFinishSheet::Kind::markDone, u"  \t\n \n"_s, false},
        {ActiveWorkFinishSheet::Kind::markDone, u"PR #12 merged"_s, true},
        {ActiveWorkFinishSheet::Kind::markDone, u"1\n2\n\n3\n4\n5\n6\n7\n8\n\n"_s, true},
        {ActiveWorkFinishSheet::Kind::markDone, nine, false},
        {ActiveWorkFinishSheet::Kind::markDone, u"  "_s + line500 + u"\t"_s, true},
        {ActiveWorkFinishSheet::Kind::markDone, line500 + u'x', false},
        {ActiveWorkFinishSheet::Kind::markDone, QString(499, u'x') + QString::fromUcs4(U"\U0001F600"), false},
        {ActiveWorkFinishSheet::Kind::markDone, u"1\r2\u20283\r4\r5\r6\r7\r8\r9"_s, false},
        {ActiveWorkFinishSheet::Kind::drop, u" \n \n"_s, false},
        {ActiveWorkFinishSheet::Kind::drop, u"Not needed\nany more"_s, true},
        {ActiveWorkFinishSheet::Kind::drop, u"\n"_s + QString(1000, u'y') + u"  \n"_s, true},
        {ActiveWorkFinishSheet::Kind::drop, QString(1001, u'y'), false},
    };
    Recorded recorded;
    for (const auto& [kind, text, ready] : cases) {
        // Forty characters name the case in a failure. The two texts that start with at least 499
        // x look the same here, so tell them apart by their order.
        SCOPED_TRACE(text.left(40).toStdString());
        // A new sheet for each case, so the button's state cannot be left over from the text
        // before.
        ActiveWorkFinishSheet sheet(boardRow(u"t1"_s, S::stalled), kind, recording(&recorded, {}));
        sheet.editor()->setPlainText(text);
        EXPECT_EQ(sheet.primaryButton()->isEnabled(), ready);
    }
}

TEST(ActiveWorkFinishSheet, AReturnedSentenceKeepsTheSheetAndTheText)
{
    Recorded recorded;
    ActiveWorkFinishSheet sheet(boardRow(u"t1"_s, S::stalled), ActiveWorkFinishSheet::Kind::markDone,
                                recording(&recorded, u"The computer refused: the task moved on."_s));
    sheet.show();
    sheet.editor()->setPlainText(u"  PR #12 merged\n"_s);
    QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);

    EXPECT_THAT(recorded.texts, ::testing::ElementsAre(u"  PR #12 merged\n"_s));  // as typed, not trimmed
    EXPECT_TRUE(sheet.isVisible());
    // This alone proves little, since 0 is also QDialog::Rejected; together with the sheet being
    // visible it shows that the dialog was not finished.
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(sheet.editor()->toPlainText(), u"  PR #12 merged\n"_s);
    ASSERT_NE(sheet.notice(), nullptr);
    EXPECT_EQ(sheet.notice()->message(), u"The computer refused: the task moved on."_s);
    EXPECT_EQ(sheet.notice()->kind(), PelorinNotice::Kind::warning);
    EXPECT_TRUE(sheet.primaryButton()->isEnabled());
    EXPECT_FALSE(sheet.sending());

    // Even an empty sentence is a failure to show.
    ActiveWorkFinishSheet empty(boardRow(u"t1"_s, S::stalled), ActiveWorkFinishSheet::Kind::drop,
                                recording(&recorded, QString()));
    empty.show();
    empty.editor()->setPlainText(u"No longer wanted"_s);
    QTest::mouseClick(empty.primaryButton(), Qt::LeftButton);
    EXPECT_TRUE(empty.isVisible());
    // The optional holds a null QString here, so whether there is a value, and not how long the
    // text is, has to decide that sending failed.
    ASSERT_NE(empty.notice(), nullptr);
}

// nullopt is the answer for success: the sheet accepts itself within the click, as the answer is
// ready at once, and the text has been submitted exactly once.
TEST(ActiveWorkFinishSheet, NoSentenceClosesTheSheet)
{
    Recorded recorded;
    ActiveWorkFinishSheet sheet(boardRow(u"t1"_s, S::stalled), ActiveWorkFinishSheet::Kind::drop,
                                recording(&recorded, std::nullopt));
    sheet.show();
    sheet.editor()->setPlainText(u"Superseded"_s);
    QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(recorded.texts.size(), 1u);
}

TEST(ActiveWorkFinishSheet, WhileSendingOnlyThePrimaryButtonIsDisabled)
{
    // Declared before the sheet, as is sent, because the submit callback refers to both and the
    // sheet must be destroyed first.
    PendingAnswer pending;
    std::vector<QString> sent;
    ActiveWorkFinishSheet sheet(boardRow(u"t1"_s, S::stalled), ActiveWorkFinishSheet::Kind::markDone,
                                [&](QString text) {
                                    sent.push_back(text);
                                    return answerAt(&pending);
                                });
    sheet.show();
    sheet.editor()->setPlainText(u"Release 2.1 checked"_s);
    QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
    // Proves that the submission is really suspended; without this the checks below could run on a
    // sheet that had already got its answer.
    ASSERT_TRUE(pending.waiting());
    EXPECT_TRUE(sheet.sending());
    EXPECT_FALSE(sheet.primaryButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.editor()->isReadOnly());
    // The text sent was taken at the click, so an edit made now must neither change it nor be lost
    // when the answer comes.
    sheet.editor()->setPlainText(u"Edited meanwhile"_s);
    QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
    // The second click landed on a disabled button, so the callback ran once, with the text from
    // before the edit.
    EXPECT_EQ(sent, std::vector<QString>{u"Release 2.1 checked"_s});

    // The sheet's own code continues inside this call, so the expectations below need no turn of
    // the loop. The sentence counts as a failure: the sheet stays, keeps the edited text and can
    // be sent again.
    pending.finish(u"Couldn’t reach the computer."_s);
    EXPECT_FALSE(sheet.sending());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.editor()->toPlainText(), u"Edited meanwhile"_s);
    EXPECT_TRUE(sheet.primaryButton()->isEnabled());
}

TEST(ActiveWorkFinishSheet, ALateAnswerAfterTheSheetWentIsDropped)
{
    // Lives on the stack past the deletion of the sheet, because the suspended coroutine still
    // points to it.
    PendingAnswer pending;
    // On the heap, so that the test can destroy the sheet while its answer is still pending.
    auto* sheet = new ActiveWorkFinishSheet(boardRow(u"t1"_s, S::stalled), ActiveWorkFinishSheet::Kind::markDone,
                                            [&](QString) { return answerAt(&pending); });
    sheet->editor()->setPlainText(u"Checked"_s);
    sheet->send();
    ASSERT_TRUE(pending.waiting());
    delete sheet;
    // No expectation follows: the test fails by crashing, or under a memory checker, if the
    // resumed code reaches into the deleted sheet.
    pending.finish(u"Too late"_s);
}

// Answers for a whole board: a resume gets resumeAnswer, marking done succeeds and a drop is
// refused, each after its row is logged. The callbacks capture this, so the harness must stay
// where it is and outlive the view; the tests declare it first.
struct BoardHarness {
    Recorded resumed;
    Recorded done;
    Recorded dropped;
    std::optional<QString> resumeAnswer;
    std::vector<QString> opened;

    ActiveWorkBoardCallbacks callbacks()
    {
        ActiveWorkBoardCallbacks callbacks;
        callbacks.resume = [this](ActiveWorkRow row) {
            resumed.rows.push_back(row.id());
            // Read at the time of the call, so a test can change the answer between two clicks on
            // the same view.
            return answerNow(resumeAnswer);
        };
        callbacks.markDone = [this](ActiveWorkRow row, QString text) {
            done.rows.push_back(row.id());
            done.texts.push_back(text);
            return answerNow(std::nullopt);
        };
        callbacks.drop = [this](ActiveWorkRow row, QString text) {
            dropped.rows.push_back(row.id());
            dropped.texts.push_back(text);
            return answerNow(u"Only an owner connection can change a task."_s);
        };
        callbacks.openRow = [this](const ActiveWorkRow& row) { opened.push_back(row.id()); };
        return callbacks;
    }
};

// Rows for five lists of the board, six in all. There are two stopped rows, in different states,
// so that a test can act on one and watch the other.
ActiveWorkBoardInputs busyBoard()
{
    ActiveWorkBoardInputs inputs = boardInputs();
    inputs.board.stopped = {boardRow(u"s1"_s, S::workerStopped), boardRow(u"s2"_s, S::stalled)};
    inputs.board.inProgress = {boardRow(u"w1"_s, S::working)};
    inputs.board.mergedNotLive = {boardRow(u"m1"_s, S::mergedNotLive)};
    inputs.board.queued = {boardRow(u"q1"_s, S::queued)};
    inputs.board.finished = {boardRow(u"f1"_s, S::done)};
    return inputs;
}

// Names of the row actions a user could press, found by the prefix of their object names, so
// buttons such as the one that opens the projects are left out. A hidden button counts as absent,
// whether the card hides it or does not build it.
std::vector<QString> buttonNames(ActiveWorkBoardView& view)
{
    std::vector<QString> names;
    // isHidden is used and not isVisible: a view that has not been shown has no visible children,
    // and the list would then be empty whatever the cards offer.
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->objectName().contains(u'.') && !button->isHidden() &&
            (button->objectName().startsWith(u"work.resume."_s) || button->objectName().startsWith(u"work.done."_s) ||
             button->objectName().startsWith(u"work.drop."_s) || button->objectName().startsWith(u"work.reopen."_s)))
            names.push_back(button->objectName());
    }
    // findChildren follows the widget tree, so sorting keeps the expected list independent of the
    // layout.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ActiveWorkBoardView, ShowsButtonsOnlyWhenTheOwnerCanAct)
{
    BoardHarness harness;
    ActiveWorkBoardView view(harness.callbacks());
    ActiveWorkBoardInputs inputs = busyBoard();
    inputs.canAct = false;
    view.setInputs(inputs);
    EXPECT_TRUE(buttonNames(view).empty());

    inputs.canAct = true;
    view.setInputs(inputs);
    // The two stopped rows offer all three actions, the merged row only marking done, and the
    // finished row only reopening. The working row w1 and the queued row q1 offer none.
    EXPECT_THAT(buttonNames(view),
                ::testing::ElementsAre(u"work.done.m1"_s, u"work.done.s1"_s, u"work.done.s2"_s, u"work.drop.s1"_s,
                                       u"work.drop.s2"_s, u"work.reopen.f1"_s, u"work.resume.s1"_s,
                                       u"work.resume.s2"_s));
    // Cards are looked up by the row's id(), while the object names end in the task id.
    ActiveWorkRowCard* stopped = view.card(inputs.board.stopped[0].id());
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->objectName(), u"work.stopped.s1"_s);
    std::vector<QString> labels;
    for (QPushButton* button : stopped->buttons())
        labels.push_back(button->text());
    // Unlike buttonNames, this keeps the card's own order, which is therefore part of the test.
    EXPECT_THAT(labels, ::testing::ElementsAre(u"Resume"_s, u"Mark done\u2026"_s, u"Drop\u2026"_s));
}

TEST(ActiveWorkBoardView, ActingOnARowDisablesEveryButtonAndMarksThatRow)
{
    BoardHarness harness;
    ActiveWorkBoardView view(harness.callbacks());
    ActiveWorkBoardInputs inputs = busyBoard();
    const std::int64_t before = view.cardsBuilt();
    view.setInputs(inputs);
    // Cards built by the first render. It is kept as a difference, so the check after the second
    // render asks whether that one built any more.
    const std::int64_t built = view.cardsBuilt() - before;
    // One row's id is enough to block the whole board: the buttons of the other rows are disabled
    // too, though their change is not the one being sent.
    inputs.actingOn = inputs.board.stopped[1].id();
    view.setInputs(inputs);
    // The cards take the change in place.
    EXPECT_EQ(view.cardsBuilt() - before, built);
    for (const QString& row : {inputs.board.stopped[0].id(), inputs.board.stopped[1].id(),
                               inputs.board.mergedNotLive[0].id(), inputs.board.finished[0].id()}) {
        ActiveWorkRowCard* card = view.card(row);
        ASSERT_NE(card, nullptr);
        for (QPushButton* button : card->buttons())
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        ASSERT_NE(card->sending(), nullptr);
        // Each of these cards has the indicator, but it is shown on the acted-on row alone, so s2
        // shows it while s1, m1 and f1 keep it hidden.
        EXPECT_EQ(!card->sending()->isHidden(), row == *inputs.actingOn);
        EXPECT_EQ(card->sending()->accessibleName(), u"Sending"_s);
    }

    // Without an acting row, the same cards have to give their buttons back.
    inputs.actingOn.reset();
    view.setInputs(inputs);
    for (QPushButton* button : view.card(inputs.board.stopped[1].id())->buttons())
        EXPECT_TRUE(button->isEnabled());
}

// A redraw that disables or rebuilds the buttons under the keyboard leaves it with their card,
// and gives it back to the same button once that button can be pressed again; a key pressed in
// between presses nothing else.
TEST(ActiveWorkBoardView, TheKeyboardOnACardsButtonStaysWithTheCardAcrossARedraw)
{
    // One case: during alters a copy of the steady inputs for the middle redraw, and ownerMovesOn
    // makes the test move the focus itself before the inputs go back to steady.
    struct Row {
        const char* name;
        std::function<void(ActiveWorkBoardInputs&)> during;
        bool ownerMovesOn;
    };
    const auto focusedName = [] {
        const QWidget* holder = QApplication::focusWidget();
        return holder ? holder->objectName().toStdString() : std::string("nothing");
    };
    // The cases capture this by reference, so it has to be declared before them. It is the row s2,
    // whose Resume button gets the focus.
    const QString rowId = busyBoard().board.stopped[1].id();
    const Row rows[] = {
        {"its change is sent and answered", [&](ActiveWorkBoardInputs& in) { in.actingOn = rowId; }, false},
        {"another row's change is sent",
         [](ActiveWorkBoardInputs& in) { in.actingOn = in.board.stopped[0].id(); }, false},
        {"the owner cannot act for a while", [](ActiveWorkBoardInputs& in) { in.canAct = false; }, false},
        {"the owner moves the keyboard while its change is sent",
         [&](ActiveWorkBoardInputs& in) { in.actingOn = rowId; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoardHarness harness;
        // Declared after the harness, so the window and the view inside it are destroyed while the
        // callbacks' target still exists.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* view = new ActiveWorkBoardView(harness.callbacks(), &window);
        column->addWidget(view);
        const ActiveWorkBoardInputs steady = busyBoard();
        view->setInputs(steady);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in an active window, so without this wait the focus
        // checks would fail for a reason that has nothing to do with the board.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ActiveWorkRowCard* card = view->card(rowId);
        ASSERT_NE(card, nullptr);
        QPushButton* resume = view->findChild<QPushButton*>(u"work.resume.s2"_s);
        ASSERT_NE(resume, nullptr);
        resume->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(resume->hasFocus());

        ActiveWorkBoardInputs during = steady;
        row.during(during);
        view->setInputs(during);
        // With the button unable to take keys, its card must hold the focus itself. Left to Qt,
        // focus would pass on to some other widget, and the next key press would act there.
        EXPECT_EQ(QApplication::focusWidget(), card) << "the keyboard went to " << focusedName();
        // The open button of the other stopped row, s1. It can take the focus during the middle
        // redraw, also while the action buttons are disabled.
        QWidget* elsewhere = view->card(steady.board.stopped[0].id())->openButton();
        if (row.ownerMovesOn)
            elsewhere->setFocus(Qt::TabFocusReason);

        view->setInputs(steady);
        // The button is looked up again by name, since a redraw may have replaced the widget that
        // resume points to. If the owner has moved on, the board must not pull the focus back.
        QWidget* expected = row.ownerMovesOn ? elsewhere : view->findChild<QPushButton*>(u"work.resume.s2"_s);
        EXPECT_EQ(QApplication::focusWidget(), expected) << "the keyboard is on " << focusedName();
    }
}

TEST(ActiveWorkBoardView, ReopenShowsTheAnswerUntilTheNextAction)
{
    BoardHarness harness;
    harness.resumeAnswer = u"The computer didn’t answer."_s;
    ActiveWorkBoardView view(harness.callbacks());
    ActiveWorkBoardInputs inputs = busyBoard();
    view.setInputs(inputs);
    QTest::mouseClick(view.findChild<QPushButton*>(u"work.reopen.f1"_s), Qt::LeftButton);
    // Reopen goes through the resume callback, with the finished row.
    EXPECT_EQ(harness.resumed.rows, std::vector<QString>{inputs.board.finished[0].id()});
    ASSERT_EQ(view.notices().size(), 1u);
    EXPECT_EQ(view.notices()[0]->message(), u"The computer didn’t answer."_s);
    EXPECT_EQ(view.notices()[0]->kind(), PelorinNotice::Kind::warning);

    // Mark done opens its sheet and clears the warning.
    QTest::mouseClick(view.findChild<QPushButton*>(u"work.done.s1"_s), Qt::LeftButton);
    EXPECT_TRUE(view.notices().empty());
    ActiveWorkFinishSheet* sheet = view.finishSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), ActiveWorkFinishSheet::Kind::markDone);
    // The sheet holds the row as the board had it when the button was pressed.
    EXPECT_EQ(sheet->row(), inputs.board.stopped[0]);
    sheet->editor()->setPlainText(u"PR #4 merged"_s);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(harness.done.rows, std::vector<QString>{inputs.board.stopped[0].id()});
    EXPECT_EQ(harness.done.texts, std::vector<QString>{u"PR #4 merged"_s});
    // The pointer is used after the sheet has closed, so closing may hide the sheet but must not
    // destroy it within the click.
    EXPECT_FALSE(sheet->isVisible());

    // A resume that goes through leaves no notice.
    harness.resumeAnswer.reset();
    QTest::mouseClick(view.findChild<QPushButton*>(u"work.resume.s2"_s), Qt::LeftButton);
    EXPECT_TRUE(view.notices().empty());
}

TEST(ActiveWorkBoardView, DropOpensTheDropSheetWhichKeepsARefusal)
{
    BoardHarness harness;
    ActiveWorkBoardView view(harness.callbacks());
    ActiveWorkBoardInputs inputs = busyBoard();
    view.setInputs(inputs);
    QTest::mouseClick(view.findChild<QPushButton*>(u"work.drop.s2"_s), Qt::LeftButton);
    ActiveWorkFinishSheet* sheet = view.finishSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), ActiveWorkFinishSheet::Kind::drop);
    sheet->editor()->setPlainText(u"Not needed"_s);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    // The submission did reach the callback; it is the harness's answer, a refusal for each drop,
    // that keeps the sheet open.
    EXPECT_EQ(harness.dropped.rows, std::vector<QString>{inputs.board.stopped[1].id()});
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_NE(sheet->notice(), nullptr);
    // The refusal belongs to the sheet; the board shows nothing for it.
    EXPECT_TRUE(view.notices().empty());
}

TEST(ActiveWorkBoardView, ReRenderingTouchesOnlyTheCardsThatChanged)
{
    BoardHarness harness;
    ActiveWorkBoardView view(harness.callbacks());
    ActiveWorkBoardInputs inputs = busyBoard();
    view.setInputs(inputs);
    const std::int64_t built = view.cardsBuilt();
    const std::int64_t updated = view.cardsUpdated();
    ActiveWorkRowCard* queued = view.card(inputs.board.queued[0].id());

    // Equal inputs must cost nothing: neither counter may move, though setInputs ran again.
    view.setInputs(inputs);
    EXPECT_EQ(view.cardsBuilt(), built);
    EXPECT_EQ(view.cardsUpdated(), updated);

    // Two fields of one row change together, and that must count as one update of one card, on the
    // same widget.
    inputs.board.queued[0].card.blocker = u"waits for review"_s;
    inputs.board.queued[0].card.taskStatus = u"blocked"_s;
    view.setInputs(inputs);
    EXPECT_EQ(view.cardsBuilt(), built);
    EXPECT_EQ(view.cardsUpdated(), updated + 1);
    EXPECT_EQ(view.card(inputs.board.queued[0].id()), queued);
    EXPECT_EQ(queued->lines().at(0)->text(), u"Blocked: waits for review"_s);
    // A line whose text moves on (an age, every half minute) keeps its widget.
    const QPointer<PelorinText> line = queued->lines().at(0);
    // line is a QPointer, which turns null when its widget is deleted. A bare pointer could equal
    // that of a new widget made at the same address, and the check would miss the rebuild.
    inputs.board.queued[0].card.blocker = u"waits for the build"_s;
    view.setInputs(inputs);
    ASSERT_TRUE(line) << "the line was built anew";
    ASSERT_EQ(queued->lines().size(), 1u);
    EXPECT_EQ(queued->lines().at(0), line.data());
    EXPECT_EQ(line->text(), u"Blocked: waits for the build"_s);

    // A row that moves to another section gets a card there.
    inputs.board.finished.push_back(inputs.board.queued[0]);
    // Clearing comes after the copy above, which reads from this list. The copied row still says
    // S::queued, so the section follows the list that holds the row and not the row's state. From
    // the next render on, the pointer queued must not be used.
    inputs.board.queued.clear();
    view.setInputs(inputs);
    // The row's id is the same, yet cards are not carried over between sections: the finished
    // section builds one, and the emptied queue shows its text instead.
    EXPECT_EQ(view.cardsBuilt(), built + 1);
    EXPECT_TRUE(view.queuedSection()->cards().empty());
    EXPECT_FALSE(view.queuedSection()->emptyText()->isHidden());
}

TEST(ActiveWorkBoardView, TheQueueFoldsAndUnfoldsAndOpensRows)
{
    BoardHarness harness;
    ActiveWorkBoardView view(harness.callbacks());
    ActiveWorkBoardInputs inputs = boardInputs();
    for (int i = 0; i < 4; ++i)
        inputs.board.queued.push_back(boardRow(u"q%1"_s.arg(i), S::queued));
    view.setInputs(inputs);
    DeskLinkButton* more = view.queuedSection()->moreButton();
    // A folded queue shows three cards, so four rows are the fewest that leave one out. The link
    // names the total, not the number hidden.
    EXPECT_EQ(view.queuedSection()->cards().size(), 3u);
    EXPECT_EQ(more->text(), u"Show all 4"_s);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(view.queuedSection()->cards().size(), 4u);
    EXPECT_EQ(more->text(), u"Show fewer"_s);

    // The fourth card is built only by unfolding, so this click also shows that a late card is
    // wired to the callbacks.
    QTest::mouseClick(view.queuedSection()->cards()[3]->openButton(), Qt::LeftButton);
    EXPECT_EQ(harness.opened, std::vector<QString>{inputs.board.queued[3].id()});
}

// A board of many rows of every kind, in a shown scroll area as the Today screen holds it.
struct LargeBoard {
    // Members are destroyed from the last to the first: the area, which owns the view, goes before
    // the harness that the view's callbacks point to.
    BoardHarness harness;
    QScrollArea area;
    ActiveWorkBoardView* view = new ActiveWorkBoardView(harness.callbacks());
    ActiveWorkBoardInputs inputs = boardInputs();

    LargeBoard()
    {
        // 120 rows in three lists. In progress, each third title (w0, w3 and so on to w39, 14 of
        // them) is eight times as long, so cards of one section can differ in height and a place
        // worked out from a single height would be wrong.
        for (int i = 0; i < 40; ++i) {
            inputs.board.stopped.push_back(boardRow(u"s%1"_s.arg(i), S::workerStopped));
            inputs.board.inProgress.push_back(
                boardRow(u"w%1"_s.arg(i), S::working, i % 3 ? u"Fix the login"_s : u"Fix the login, "_s.repeated(8)));
            inputs.board.finished.push_back(boardRow(u"f%1"_s.arg(i), S::done));
        }
        area.setWidget(view);
        // The view takes the width of the viewport, so resizing the area is enough to make the
        // cards measure themselves again.
        area.setWidgetResizable(true);
        area.resize(640, 600);
        // Shown before a test gives the view its inputs, because the number of cards in the first
        // turn depends on how much the window can show.
        area.show();
    }

    std::size_t rows() const
    {
        // Counts just the three lists filled here. A test that puts rows in the queue or among the
        // merged ones cannot use this total.
        return inputs.board.stopped.size() + inputs.board.inProgress.size() + inputs.board.finished.size();
    }

    // Turns of the loop until every card is built; `eachTurn` runs after every one.
    void finish(const std::function<void()>& eachTurn = [] {})
    {
        QElapsedTimer waited;
        waited.start();
        while (!view->complete()) {
            // A failed ASSERT leaves finish alone and not the test that called it, so the callers
            // still check the view's own counts afterwards.
            ASSERT_LT(waited.elapsed(), 20'000) << "the board built " << view->cardsBuilt() << " of " << rows()
                                                << " cards in 20 s";
            QCoreApplication::processEvents();
            // Called between turns, so a test can check the states in between or change the inputs
            // while cards are still being built.
            eachTurn();
        }
        // The last cards' layout requests climb the nested layouts (column, section, board, the
        // area's content) a level a pass; with fewer passes than levels a turn that built more
        // cards left a section its older height.
        for (int level = 0; level < 5; ++level)
            QCoreApplication::processEvents();
    }
};

// Each card of a section stands right under the one before it, in the order of its rows.
void expectStacked(ActiveWorkSectionView* section, const std::vector<ActiveWorkRow>& rows)
{
    const std::vector<ActiveWorkRowCard*>& cards = section->cards();
    // The loop indexes both lists with one counter, so unequal sizes have to end the check here.
    ASSERT_EQ(cards.size(), rows.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->state().rowId, rows[i].id());
        EXPECT_EQ(cards[i]->width(), section->column()->width());
        // The height has to fit the width the card really has; a card still at the height of an
        // earlier width would cut off its text or leave a gap.
        EXPECT_EQ(cards[i]->height(), cards[i]->heightForWidth(cards[i]->width())) << i;
        // QRect's bottom() is the last pixel row inside the rectangle, so the next free one is a
        // pixel further, and 8 is the gap between cards. A first card at 0 that is 50 high has its
        // bottom at 49, and the second stands at 58.
        if (i > 0)
            EXPECT_EQ(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + 8) << i;
    }
    // The column ends with its last card, with no gap below. back() needs a card, so rows must not
    // be empty.
    EXPECT_EQ(section->column()->height(), cards.back()->geometry().bottom() + 1);
}

// While the desk is busy (a read's steps, each asking for a turn of its own), the cards below the
// fold wait; once it is quiet they are all built.
TEST(ActiveWorkBoardView, ALargeBoardBuildsItsRestOnlyOnTurnsNothingElseAskedFor)
{
    LargeBoard board;
    board.view->setInputs(board.inputs);
    const std::int64_t first = board.view->cardsBuilt();
    ASSERT_FALSE(board.view->complete());

    QObject reader;
    int steps = 0;
    // Each run asks for the next, so a request is waiting at the start of each turn until the
    // twentieth run, which asks for none.
    OncePerTurn step(&reader, [&] {
        if (++steps < 20)
            step.request();
    });
    step.request();
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        // Nothing beyond the cards that setInputs built at once, as long as each turn has a step
        // of the read in it.
        EXPECT_EQ(board.view->cardsBuilt(), first) << "turn " << turn << " of the read";
    }
    // Twenty turns, twenty steps. Had several steps run in one turn, the later turns would have
    // been quiet and the loop above would have proved nothing.
    EXPECT_EQ(steps, 20);

    board.finish();
    EXPECT_TRUE(board.view->complete());
    EXPECT_EQ(board.view->cardsBuilt(), std::int64_t(board.rows()));
}

// A large board in a shown window: hiding its area stands for another place of the window shown.
struct LargeBoardInAWindow {
    // Declared first and so destroyed last, after the board that stands in it.
    QWidget window;
    LargeBoard board;
    QVBoxLayout* column = new QVBoxLayout(&window);

    LargeBoardInAWindow()
    {
        column->addWidget(&board.area);
        window.resize(640, 600);
        window.show();
    }
    // addWidget made the window the parent of the area, but the area is a member of board and not
    // the window's to delete, so it is taken out before either is destroyed.
    ~LargeBoardInAWindow()
    {
        column->removeWidget(&board.area);
        board.area.setParent(nullptr);
    }
};

// Every card of the board, from "Needs you" down, each with where it stands on the board.
struct PlacedCards {
    std::vector<ActiveWorkRowCard*> cards;
    // Parallel to cards. The rectangles are in the view's own coordinates, so scrolling does not
    // change them, and they stay as they were when this was made, which lets a test compare them
    // with later places.
    std::vector<QRect> placed;

    explicit PlacedCards(const ActiveWorkBoardView& view)
    {
        // The sections stand on the board in this order, so with the rows of LargeBoard index 0 to
        // 39 is stopped, 40 to 79 in progress and 80 to 119 finished. The tests use the index as
        // the distance down the board.
        for (ActiveWorkSectionView* section : {view.stoppedSection(), view.inProgressSection(), view.finishedSection()})
            cards.insert(cards.end(), section->cards().begin(), section->cards().end());
        for (const ActiveWorkRowCard* card : cards)
            placed.emplace_back(card->mapTo(&view, QPoint(0, 0)), card->size());
    }
};

// Within reach of a viewport scrolled to `scrolled`: from a screenful above what is in sight down
// to one below it.
bool withinReach(const QRect& at, int scrolled, int screen)
{
    // A card counts if any part of it reaches in. Scrolled to 1000 with a screen of 600, the
    // bottom may be at 400 or lower down the board, and the top anywhere above 2200.
    return at.bottom() >= scrolled - screen && at.top() < scrolled + 2 * screen;
}

// Today hidden in a shown window (the owner in another place): the rest of a large board is built
// out of sight, its cards left hidden, so showing Today again shows none of them in the turn that
// shows it; the turns after show those within reach of what is in sight, each where it was placed.
TEST(ActiveWorkBoardView, ALargeBoardInAPlaceNotShownBuildsItsRestHiddenAndShowsWhatIsWithinReachOnceShownAgain)
{
    LargeBoardInAWindow shown;
    LargeBoard& board = shown.board;
    // Hidden before the inputs arrive, so that the cards after the first turn are built with the
    // board out of sight.
    board.area.hide();

    board.view->setInputs(board.inputs);
    ASSERT_FALSE(board.view->complete());
    // A copy, because the section's own list grows as the rest is built. These cards are made
    // within setInputs and are not hidden, even though the area is.
    const std::vector<ActiveWorkRowCard*> firstTurn = board.view->stoppedSection()->cards();
    // Waits on the number of cards and not on complete(), which stays false while built cards
    // still have to be shown; the check after the wait relies on that difference.
    const auto built = [&] { return board.view->cardsBuilt() == std::int64_t(board.rows()); };
    ASSERT_TRUE(QTest::qWaitFor(built, 20'000))
        << "out of sight, the board built " << board.view->cardsBuilt() << " of " << board.rows() << " cards in 20 s";
    EXPECT_FALSE(board.view->complete());
    const std::vector<ActiveWorkRowCard*> rest = board.view->finishedSection()->cards();
    ASSERT_EQ(rest.size(), board.inputs.board.finished.size());
    for (ActiveWorkRowCard* card : firstTurn)
        EXPECT_FALSE(card->isHidden());
    for (ActiveWorkRowCard* card : rest)
        EXPECT_TRUE(card->isHidden()) << card->state().rowId.toStdString();

    board.area.show();
    for (ActiveWorkRowCard* card : firstTurn)
        EXPECT_TRUE(card->isVisible());
    // Checked with no turn of the loop since show(), so it is this very turn that must leave the
    // late cards hidden.
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](ActiveWorkRowCard* card) { return !card->isVisible(); }))
        << "the turn that shows Today shows the cards built out of sight";
    board.finish();
    const PlacedCards all(*board.view);
    const int screen = board.area.viewport()->height();
    for (std::size_t at = 0; at < all.cards.size(); ++at) {
        // The stopped section comes first in PlacedCards, so the cards of the first turn have the
        // lowest indexes. They stay visible even where they lie beyond reach.
        const bool first = at < firstTurn.size();
        EXPECT_EQ(all.cards[at]->isVisible(), first || withinReach(all.placed[at], 0, screen))
            << all.cards[at]->state().rowId.toStdString();
    }
    // Shows that the board is tall enough for the loop above to have met a card out of reach.
    EXPECT_FALSE(rest.back()->isVisible());
    expectStacked(board.view->stoppedSection(), board.inputs.board.stopped);
    expectStacked(board.view->inProgressSection(), board.inputs.board.inProgress);
    expectStacked(board.view->finishedSection(), board.inputs.board.finished);
}

// Today left for another place, its board scrolled where the owner left it: the cards shown past
// one more screenful below what was in sight go out of sight with it, so the turn that shows Today
// again shows only those above; the turns after show the rest within reach, each where it stood.
class ABoardLeftForAnotherPlace : public testing::TestWithParam<const char*> {};

TEST_P(ABoardLeftForAnotherPlace, HidesTheCardsFarBelowWhatWasInSightAndShowsThoseWithinReachOnTheTurnsAfterItsReturn)
{
    LargeBoardInAWindow shown;
    LargeBoard& board = shown.board;
    board.view->setInputs(board.inputs);
    board.finish();
    ActiveWorkBoardView& view = *board.view;
    const PlacedCards all(view);
    const std::vector<ActiveWorkRowCard*>& cards = all.cards;
    const std::vector<QRect>& placed = all.placed;
    ASSERT_EQ(cards.size(), board.rows());
    const int screen = board.area.viewport()->height();

    // The parameter is a const char*, so it is made a string to compare the characters and not the
    // pointers.
    if (GetParam() == std::string("scrolledToTheCardsInProgress")) {
        const ActiveWorkRowCard* reading = view.inProgressSection()->cards()[10];
        // Puts the top of the eleventh card in progress at the top of the viewport, as far as the
        // bar's range allows.
        board.area.verticalScrollBar()->setValue(reading->mapTo(&view, QPoint(0, 0)).y());
    }
    if (GetParam() == std::string("readToTheEndAndBackToTheTop")) {
        QScrollBar* bar = board.area.verticalScrollBar();
        // A page at a time is less than the reach below the viewport, so each card comes within
        // reach on the way. One jump to the end could pass some by unshown.
        for (int value = 0; value < bar->maximum(); value += bar->pageStep())
            bar->setValue(value);
        // The loop stops short of the maximum, so the end is set separately before going back to
        // the top.
        bar->setValue(bar->maximum());
        bar->setValue(0);
    }
    const int scrolled = board.area.verticalScrollBar()->value();
    // Records which cards were visible on leaving. Cards within reach now, or at the top where the
    // board began, must be among them; others depend on the way the board was scrolled.
    std::vector<bool> shownBefore;
    for (std::size_t at = 0; at < cards.size(); ++at) {
        shownBefore.push_back(cards[at]->isVisible());
        // Read down the board, the owner passed some cards by, shown since they were near.
        if (withinReach(placed[at], scrolled, screen) || withinReach(placed[at], 0, screen)) {
            EXPECT_TRUE(shownBefore.back()) << cards[at]->state().rowId.toStdString();
        }
    }
    // Measured from the card's top edge: at the top of the board with a screen of 600, a card at
    // 1200 is far and one at 1199 is not. Cards above what is in sight are not far, however
    // distant they are.
    const auto far = [&](std::size_t at) { return placed[at].top() >= scrolled + 2 * screen; };
    ASSERT_TRUE(far(cards.size() - 1)) << "the board is not a screenful taller than what is in sight";
    // The cards expected to be hidden while the board is away: those that were not visible on
    // leaving, and those far below.
    const auto away = [&](std::size_t at) { return !shownBefore[at] || far(at); };

    board.area.hide();
    // Not in the switch's own turn: on the board's turns out of sight, a few cards each.
    for (std::size_t at = 0; at < cards.size(); ++at)
        EXPECT_EQ(cards[at]->isHidden(), !shownBefore[at]) << cards[at]->state().rowId.toStdString();
    const auto hidden = [&] {
        return std::count_if(cards.begin(), cards.end(), [](ActiveWorkRowCard* card) { return card->isHidden(); });
    };
    // Adds up booleans, one for each card that should end up hidden.
    std::ptrdiff_t awayCount = 0;
    for (std::size_t at = 0; at < cards.size(); ++at)
        awayCount += away(at);
    // With every card shown before, the cards that go out of sight can only be those far below.
    if (GetParam() == std::string("readToTheEndAndBackToTheTop")) {
        EXPECT_TRUE(std::all_of(shownBefore.begin(), shownBefore.end(), [](bool shown) { return shown; }))
            << "read to the end, a card was passed by unshown";
    }
    // The wait is for the number alone; the loop after it checks that they are the right cards and
    // not merely as many.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hidden() == awayCount; }, 20'000))
        << "out of sight, " << hidden() << " of " << awayCount << " cards far below or never shown were hidden in 20 s";
    for (std::size_t at = 0; at < cards.size(); ++at)
        EXPECT_EQ(cards[at]->isHidden(), away(at)) << cards[at]->state().rowId.toStdString();

    board.area.show();
    // The owner's place must hold through the turn that shows the board, before any layout has
    // run, and again after the rest has been shown.
    EXPECT_EQ(board.area.verticalScrollBar()->value(), scrolled);
    for (std::size_t at = 0; at < cards.size(); ++at)
        EXPECT_EQ(cards[at]->isVisible(), !away(at)) << "the turn that shows Today shows "
                                                     << cards[at]->state().rowId.toStdString();
    board.finish();
    EXPECT_EQ(board.area.verticalScrollBar()->value(), scrolled);
    for (std::size_t at = 0; at < cards.size(); ++at) {
        // Cards within reach come back, and cards that stayed visible while away stay so. A far
        // card out of reach remains hidden.
        EXPECT_EQ(cards[at]->isVisible(), !away(at) || withinReach(placed[at], scrolled, screen))
            << cards[at]->state().rowId.toStdString();
        // Hidden cards are compared too: being out of sight must not change a card's place or
        // size.
        EXPECT_EQ(QRect(cards[at]->mapTo(&view, QPoint(0, 0)), cards[at]->size()), placed[at]) << at;
    }
    expectStacked(view.stoppedSection(), board.inputs.board.stopped);
    expectStacked(view.inProgressSection(), board.inputs.board.inProgress);
    expectStacked(view.finishedSection(), board.inputs.board.finished);
}

// The strings serve as test names, so they may hold only letters and digits, and the test compares
// them by spelling. A misspelt one would match neither branch and quietly run as atTheTop, which
// does no scrolling.
INSTANTIATE_TEST_SUITE_P(Scrolled, ABoardLeftForAnotherPlace,
                         testing::Values("atTheTop", "scrolledToTheCardsInProgress", "readToTheEndAndBackToTheTop"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The owner reads down a board built whole: whatever brings cards within reach of what is in
// sight shows them at once, before the screen is drawn again, and the keyboard moving down
// through the cards stops at every one of them in turn.
TEST(ActiveWorkBoardView, ReadDownTheBoardEveryCardWithinReachIsShownAtOnce)
{
    // A way to bring other cards into sight. It runs against a whole board that stands at its top.
    struct Case {
        const char* what;
        std::function<void(LargeBoardInAWindow&)> move;
    };
    const Case cases[] = {
        {"the scroll bar dragged to the middle",
         [](LargeBoardInAWindow& shown) {
             QScrollBar* bar = shown.board.area.verticalScrollBar();
             bar->setValue(bar->maximum() / 2);
         }},
        {"to the end", [](LargeBoardInAWindow& shown) {
             QScrollBar* bar = shown.board.area.verticalScrollBar();
             bar->setValue(bar->maximum());
         }},
        {"a screenful down and back up", [](LargeBoardInAWindow& shown) {
             // Two moves with no turn of the loop between them, so the second arrives before
             // anything put off by the first could run.
             QScrollBar* bar = shown.board.area.verticalScrollBar();
             bar->setValue(bar->pageStep());
             bar->setValue(0);
         }},
        {"a window twice as tall", [](LargeBoardInAWindow& shown) { shown.window.resize(640, 1200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, because cards shown by one move could stay visible and hide
        // a failure in the next.
        LargeBoardInAWindow shown;
        LargeBoard& board = shown.board;
        board.view->setInputs(board.inputs);
        board.finish();
        const PlacedCards before(*board.view);
        // The last card must still be hidden, or the board would have nothing left for the move to
        // show.
        ASSERT_FALSE(before.cards.back()->isVisible());

        c.move(shown);
        // Taken after the move, so that the rectangles, the scroll value and the viewport's height
        // belong to the same moment. No turn runs in between: the cards have to be shown inside
        // the move itself.
        const PlacedCards all(*board.view);
        const int scrolled = board.area.verticalScrollBar()->value();
        const int screen = board.area.viewport()->height();
        for (std::size_t at = 0; at < all.cards.size(); ++at) {
            if (withinReach(all.placed[at], scrolled, screen)) {
                EXPECT_TRUE(all.cards[at]->isVisible()) << all.cards[at]->state().rowId.toStdString();
            }
        }
        // The turns that follow may show or settle more cards, but the places read right after the
        // move have to stand.
        board.finish();
        for (std::size_t at = 0; at < all.cards.size(); ++at)
            EXPECT_EQ(QRect(all.cards[at]->mapTo(board.view, QPoint(0, 0)), all.cards[at]->size()), all.placed[at]);
    }

    // Tab from the first card to the last, each card's controls in turn and none passed over.
    LargeBoardInAWindow shown;
    LargeBoard& board = shown.board;
    board.view->setInputs(board.inputs);
    board.finish();
    // The Tab presses go to the focused widget, and the focus exists only while the window is
    // active.
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    const PlacedCards all(*board.view);
    all.cards.front()->openButton()->setFocus();
    std::vector<std::size_t> visited{0};
    // Ends at the last card. The limit of 2000 presses stops a focus that circles among the same
    // controls from running for ever.
    for (int press = 0; press < 2000 && visited.back() + 1 < all.cards.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const auto in = std::find_if(all.cards.begin(), all.cards.end(), [](const ActiveWorkRowCard* card) {
            return card->isAncestorOf(QApplication::focusWidget());
        });
        // Focus that lands outside the cards, say because the next one was still hidden, ends the
        // test and names the last card reached.
        ASSERT_NE(in, all.cards.end()) << "Tab left the cards after " << all.cards[visited.back()]->state().rowId.toStdString();
        const auto at = std::size_t(in - all.cards.begin());
        // Several controls of one card count as one visit. A return to an earlier card is added
        // again, which makes the list too long and fails the size check.
        if (at != visited.back())
            visited.push_back(at);
    }
    ASSERT_EQ(visited.size(), all.cards.size());
    for (std::size_t at = 0; at < visited.size(); ++at)
        EXPECT_EQ(visited[at], at);
}

TEST(ActiveWorkBoardView, ALargeBoardShowsItsFirstScreenfulAtOnceAndTheRestBelowWithoutMovingIt)
{
    LargeBoard board;
    board.view->setInputs(board.inputs);
    ActiveWorkBoardView& view = *board.view;

    // The first turn: the first stopped rows, as many as fill the window, and nothing below them yet.
    EXPECT_FALSE(view.complete());
    const std::size_t firstTurn = view.stoppedSection()->cards().size();
    // The test reads on from the last card of this turn, and needs another above it.
    ASSERT_GE(firstTurn, 2u);
    EXPECT_LT(view.cardsBuilt(), std::int64_t(board.rows()));
    EXPECT_FALSE(view.stoppedSection()->isHidden());
    // Sections whose cards are still to come are hidden, so that they do not pass for empty ones.
    EXPECT_TRUE(view.inProgressSection()->isHidden());
    EXPECT_TRUE(view.finishedSection()->isHidden());
    EXPECT_EQ(view.card(board.inputs.board.finished[0].id()), nullptr);
    QCoreApplication::processEvents();

    // The owner reads on from the last card of the first turn, which has the focus.
    ActiveWorkRowCard* reading = view.stoppedSection()->cards()[firstTurn - 1];
    board.area.verticalScrollBar()->setValue(reading->mapTo(&view, QPoint(0, 0)).y());
    // Focus and scroll both rest on the last card built, right above where the next cards are
    // added, the spot most likely to be moved by them.
    reading->openButton()->setFocus();
    // Read back and not assumed to be zero: the board is still short, and the scroll bar clamps
    // its value, so the card may stop below the top of the viewport.
    const QPoint place = reading->mapTo(board.area.viewport(), QPoint(0, 0));
    const int scrolled = board.area.verticalScrollBar()->value();

    bool redrawn = false;
    // Checked after each turn, since a jump that is put right a turn later would not show at the
    // end.
    board.finish([&] {
        EXPECT_EQ(reading->mapTo(board.area.viewport(), QPoint(0, 0)), place);
        EXPECT_EQ(board.area.verticalScrollBar()->value(), scrolled);
        // A redraw while the rest arrives changes nothing already built.
        if (!redrawn && view.inProgressSection()->isVisible()) {
            redrawn = true;
            // A later time alone, with the rows unchanged, stands for the regular redraw that
            // moves the ages on.
            board.inputs.now += std::chrono::seconds(30);
            view.setInputs(board.inputs);
        }
    });
    // Without this, a board that finished before the condition was met would pass with the redraw
    // untested.
    EXPECT_TRUE(redrawn);

    // Exactly one card for each row, so the redraw in the middle neither started the build again
    // nor built a card twice.
    EXPECT_EQ(view.cardsBuilt(), std::int64_t(board.rows()));
    // Asks the area and not the application, as the area remembers its focus widget even when its
    // window is not active.
    EXPECT_EQ(board.area.focusWidget(), reading->openButton());
    EXPECT_EQ(reading->mapTo(board.area.viewport(), QPoint(0, 0)), place);
    EXPECT_FALSE(view.inProgressSection()->isHidden());
    EXPECT_FALSE(view.finishedSection()->isHidden());
    expectStacked(view.stoppedSection(), board.inputs.board.stopped);
    expectStacked(view.inProgressSection(), board.inputs.board.inProgress);
    expectStacked(view.finishedSection(), board.inputs.board.finished);
    EXPECT_EQ(view.card(board.inputs.board.finished.back().id()), view.finishedSection()->cards().back());
}

// The projects stand below every card: hidden while cards above them wait for a turn, they are
// built once those are, with the projects the board holds by then.
TEST(ActiveWorkBoardView, TheProjectsWaitForTheCardsAboveThem)
{
    LargeBoard board;
    ActiveWorkBoardView& view = *board.view;
    const auto shownProjects = [&] {
        std::vector<QString> names;
        for (const ProjectStripCard* card : view.projectStrip()->cards())
            names.push_back(card->entry().name);
        return names;
    };
    struct Step {
        const char* what;
        // Rows put in at the front of the stopped list before this step's render, so that the
        // projects have cards above them to wait for.
        int newCardsAbove;
        std::vector<ActiveWorkProjectSummary> projects;
    };
    const Step steps[] = {
        {"the first read", 0, {{u"api"_s, u"API"_s, 2, 1}}},
        {"cards above them again, and a project more", 40, {{u"api"_s, u"API"_s, 2, 1}, {u"web"_s, u"Web"_s, 1, 1}}},
        {"a project gone, nothing new above", 0, {{u"web"_s, u"Web"_s, 1, 1}}},
    };
    int added = 0;
    std::vector<QString> before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // added runs on across the steps, so the task ids stay unique whichever step inserts the
        // rows.
        for (int i = 0; i < step.newCardsAbove; ++i, ++added)
            board.inputs.board.stopped.insert(board.inputs.board.stopped.begin(),
                                              boardRow(u"n%1"_s.arg(added), S::workerStopped));
        board.inputs.board.projects = step.projects;
        view.setInputs(board.inputs);
        // True just for the third step. In the first, before is still empty because nothing has
        // been built, and in the second 40 cards are new; the third changes the projects alone,
        // and setInputs completes it at once.
        EXPECT_EQ(view.complete(), step.newCardsAbove == 0 && !before.empty());
        if (!view.complete()) {
            EXPECT_TRUE(view.projects()->isHidden());
            // While waiting, the strip keeps the cards of the step before: in the second step
            // still “API” alone, and none in the first.
            EXPECT_EQ(shownProjects(), before) << "built while the cards above them wait";
        }
        board.finish();
        EXPECT_FALSE(view.projects()->isHidden());
        std::vector<QString> names;
        for (const ActiveWorkProjectSummary& project : step.projects)
            names.push_back(project.name);
        EXPECT_EQ(shownProjects(), names);
        before = names;
    }
}

// The first turn builds what the window can show: a short window fewer cards, a tall one as
// many as fill it from where they stand, up to what a tall screen shows; the rest follows on
// later turns. None of them stands wholly below the window's bottom, questions above them or not;
// where the questions fill the window, the first turn builds none and the board still ends whole.
TEST(ActiveWorkBoardView, TheFirstTurnBuildsTheCardsThatFillTheWindow)
{
    struct Case {
        int height;
        int questionsAbove;
    };
    // The order matters: heights rise while there are no questions, so each can be compared with
    // the one before, and the cases with questions come after the plain case of the same height.
    const Case cases[] = {{300, 0}, {900, 0}, {2400, 0}, {900, 3}, {300, 3}};
    std::map<int, std::int64_t> builtAt;  // for each height, without questions
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " high, " << c.questionsAbove << " questions above");
        LargeBoard board;
        for (int i = 0; i < c.questionsAbove; ++i)
            board.inputs.questions.push_back(
                NeedsYouItem{.id = u"q%1"_s.arg(i), .question = u"Ship the fix?"_s, .askedBy = u"worker"_s});
        board.area.resize(640, c.height);
        // Lets the area take its new size before the first render, which goes by the height it
        // finds.
        QCoreApplication::processEvents();
        board.view->setInputs(board.inputs);
        const std::vector<ActiveWorkRowCard*>& cards = board.view->stoppedSection()->cards();
        const ActiveWorkCardColumn* column = board.view->stoppedSection()->column();
        int filled = 0;
        int last = 0;
        // Adds up each card with its gap of 8 and leaves the last card's share in last: two cards
        // 60 high give 136 and 68. This has to be done before finish, while the section holds just
        // the cards of the first turn.
        for (const ActiveWorkRowCard* card : cards)
            filled += last = card->heightForWidth(column->width()) + 8;
        const std::int64_t built = board.view->cardsBuilt();
        // The limit for one turn, however tall the window is.
        EXPECT_LE(built, 24);
        if (c.questionsAbove == 0) {
            if (!builtAt.empty()) {
                EXPECT_GT(built, builtAt.rbegin()->second);
            }
            builtAt[c.height] = built;
        } else {
            // Questions take room above the cards, so fewer cards fit than at the same height
            // without them.
            EXPECT_LT(built, builtAt.at(c.height));
        }
        board.finish();
        EXPECT_EQ(board.view->cardsBuilt(), std::int64_t(board.rows()));
        EXPECT_FALSE(board.view->stoppedSection()->isHidden());
        // What stands above the cards is laid out by now, and did not change meanwhile.
        const int top = column->mapTo(&board.area, QPoint(0, 0)).y();
        // At the limit of 24 the window may be left unfilled, so the check applies below it. With
        // a height of 900, a top at 100 and cards of 68 with their gap, twelve cards reach 916 and
        // fill the window.
        if (built < 24) {
            EXPECT_GE(top + filled, c.height);
            // Without its last card the same example ends at 848, above the bottom, so the twelfth
            // was needed. With no cards built there is none to take away, and the check above
            // already shows that the top lies at or below the window's bottom.
            if (built > 0) {
                EXPECT_LT(top + filled - last, c.height) << "cards built beyond the window";
            }
        }
    }
}

TEST(ActiveWorkBoardView, ACardThatGrowsOrShrinksMovesTheCardsBelowIt)
{
    LargeBoard board;
    board.view->setInputs(board.inputs);
    board.finish();
    ActiveWorkBoardView& view = *board.view;

    struct Case {
        const char* what;
        QString title;
    };
    const Case cases[] = {
        {"a title that wraps onto more lines", u"Make the importer resume after a dropped connection, "_s.repeated(6)},
        {"back to one line", u"Fix it"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third card of forty, so both the cards above it, which must stay, and those below
        // it, which must move, are checked.
        board.inputs.board.inProgress[2].card.title = c.title;
        view.setInputs(board.inputs);
        // A second turn, because a layout request handled in the first can raise another one
        // further up.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.inProgressSection()->cards()[2]->titleText()->text(), c.title);
        expectStacked(view.inProgressSection(), board.inputs.board.inProgress);
    }

    // Narrower, every card is measured again.
    board.area.resize(420, 600);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    expectStacked(view.inProgressSection(), board.inputs.board.inProgress);
    // The cards really took the narrower width; at the old one, expectStacked could pass without
    // anything having been measured again.
    EXPECT_LT(view.inProgressSection()->cards()[0]->width(), 420);
}

// Shown again after another place, the board places its cards again only where something changed
// while it was away; the cards stand as the rows say either way.
TEST(ActiveWorkBoardView, ShownAgainItPlacesOnlyTheColumnsThatChangedWhileHidden)
{
    struct Case {
        const char* what;
        std::function<void(LargeBoard&)> whileHidden;
        // How many placings showing the board may cost, as an exact number: a column placed
        // needlessly fails the test as much as one left as it was.
        std::int64_t placings;
    };
    const Case cases[] = {
        {"nothing changed", [](LargeBoard&) {}, 0},
        {"the same inputs again", [](LargeBoard& board) { board.view->setInputs(board.inputs); }, 0},
        {"a title that wraps onto more lines, on a card within reach",
         [](LargeBoard& board) {
             // The third stopped card stands near the top, within reach, so it is visible when the
             // board comes back; the next case changes a card that is not.
             board.inputs.board.stopped[2].card.title = u"Make the importer resume after a dropped connection, "_s.repeated(6);
             board.view->setInputs(board.inputs);
         },
         2},
        {"a title that wraps onto more lines, on a card far below, hidden",
         [](LargeBoard& board) {
             board.inputs.board.finished[30].card.title = u"Make the importer resume after a dropped connection, "_s.repeated(6);
             board.view->setInputs(board.inputs);
         },
         1},
        {"a narrower window", [](LargeBoard& board) { board.area.resize(420, 600); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LargeBoard board;
        board.view->setInputs(board.inputs);
        board.finish();
        board.area.hide();
        c.whileHidden(board);
        // One turn while still hidden, so that whatever the board does about the change out of
        // sight happens before the counter is read.
        QCoreApplication::processEvents();
        const std::int64_t before = board.view->cardPlacings();
        board.area.show();
        // Shown, each level of the board lays itself out and asks the one above it, a level a pass,
        // and a card that changed asks its column once it is laid out itself.
        for (int level = 0; level < 12; ++level)
            QCoreApplication::processEvents();
        // The turns above are more than the layouts need, so the number also shows that the
        // placings come to rest.
        EXPECT_EQ(board.view->cardPlacings() - before, c.placings);
        expectStacked(board.view->stoppedSection(), board.inputs.board.stopped);
        expectStacked(board.view->inProgressSection(), board.inputs.board.inProgress);
        expectStacked(board.view->finishedSection(), board.inputs.board.finished);
    }
}

TEST(ActiveWorkBoardView, TheUnfinishedButtonShowsItsCountEvenAtZero)
{
    int shown = 0;
    ActiveWorkBoardCallbacks callbacks;
    callbacks.showUnfinished = [&] { ++shown; };
    ActiveWorkBoardView view(callbacks);
    // unfinishedCount is left as boardInputs has it, and that means no button. A count that is
    // set, even to 0, is something to show.
    ActiveWorkBoardInputs inputs = boardInputs();
    view.setInputs(inputs);
    EXPECT_EQ(view.unfinishedButton(), nullptr);
    inputs.unfinishedCount = 0;
    view.setInputs(inputs);
    ASSERT_NE(view.unfinishedButton(), nullptr);
    EXPECT_EQ(view.unfinishedButton()->text(), u"Unfinished (0)"_s);
    EXPECT_EQ(view.unfinishedButton()->objectName(), u"work.unfinished.open"_s);
    QTest::mouseClick(view.unfinishedButton(), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
}

TEST(ActiveWorkBoardView, TheSessionBandFoldsAndEveryLinkReachesItsCallback)
{
    std::vector<QString> sessions;
    std::vector<QString> projects;
    int questionLists = 0;
    int projectLists = 0;
    ActiveWorkBoardCallbacks callbacks;
    callbacks.openSession = [&](const QString& id) { sessions.push_back(id); };
    callbacks.openProject = [&](const QString& id) { projects.push_back(id); };
    callbacks.openQuestions = [&] { ++questionLists; };
    callbacks.openProjects = [&] { ++projectLists; };
    ActiveWorkBoardView view(callbacks);
    ActiveWorkBoardInputs inputs = boardInputs();
    view.setInputs(inputs);
    EXPECT_TRUE(view.sessionsSection()->isHidden());
    EXPECT_TRUE(view.projects()->isHidden());
    // The text depends on the sessions as well: with none running it invites the user to start
    // one, and with some it says only that no task is running.
    EXPECT_EQ(view.inProgressSection()->emptyText()->text(), u"Nothing is running. Start a session in Work."_s);

    // Six sessions, one more than the folded band shows.
    for (int i = 0; i < 6; ++i)
        inputs.runningSessions.push_back({u"s%1"_s.arg(i), u"Session %1"_s.arg(i), std::nullopt, u"Codex"_s, {}});
    inputs.board.projects = {{u"api"_s, u"API"_s, 2, 1}};
    view.setInputs(inputs);
    EXPECT_FALSE(view.sessionsSection()->isHidden());
    EXPECT_EQ(view.inProgressSection()->emptyText()->text(), u"No task is running."_s);
    // Counts the rows by name among the direct children only. Buttons inside a row, such as
    // work.session.open.s5, begin with the same prefix and would be counted as well in a deeper
    // search.
    const auto shownSessions = [&] {
        int shown = 0;
        for (QWidget* row : view.sessionsSection()->extraPlace()->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly))
            shown += row->objectName().startsWith(u"work.session."_s) ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(shownSessions(), 5);
    DeskLinkButton* more = view.sessionsSection()->moreButton();
    EXPECT_EQ(more->objectName(), u"work.sessions.more"_s);
    EXPECT_EQ(more->text(), u"Show all 6"_s);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(shownSessions(), 6);
    EXPECT_EQ(more->text(), u"Show fewer"_s);

    // The sixth session has its row only since the band was unfolded.
    QTest::mouseClick(view.findChild<QAbstractButton*>(u"work.session.open.s5"_s), Qt::LeftButton);
    EXPECT_EQ(sessions, std::vector<QString>{u"s5"_s});
    QTest::mouseClick(view.questionsButton(), Qt::LeftButton);
    EXPECT_EQ(questionLists, 1);
    QTest::mouseClick(view.findChild<QPushButton*>(u"work.projects.open"_s), Qt::LeftButton);
    EXPECT_EQ(projectLists, 1);
    ASSERT_FALSE(view.projects()->isHidden());
    ASSERT_EQ(view.projectStrip()->cards().size(), 1u);
    view.projectStrip()->cards()[0]->button()->click();
    EXPECT_EQ(projects, std::vector<QString>{u"api"_s});

    // The folds keep their state when the list shrinks and grows again.
    inputs.runningSessions.resize(2);
    view.setInputs(inputs);
    EXPECT_TRUE(more->isHidden());
    // The five new entries start as copies of the first, and the loop then gives them ids of their
    // own, t2 to t6, because the rows are told apart by id.
    inputs.runningSessions.resize(7, inputs.runningSessions[0]);
    for (int i = 2; i < 7; ++i)
        inputs.runningSessions[static_cast<std::size_t>(i)].id = u"t%1"_s.arg(i);
    view.setInputs(inputs);
    // The band is still unfolded after its link was hidden and most sessions were replaced, so the
    // fold belongs to the section and not to the sessions in it.
    EXPECT_EQ(more->text(), u"Show fewer"_s);
}

TEST(ActiveWorkRowCard, ShowsWhatTheComputerSentAsPlainText)
{
    ActiveWorkRow row = boardRow(u"f1"_s, S::done, u"<b>Bold</b> title"_s);
    // One entry looks like markup and one is ordinary text; both have to reach the user as
    // written.
    row.card.evidence = std::vector<QString>{u"<img src=\"https://tracker.example/x.png\">"_s, u"PR #3 merged"_s};
    ActiveWorkBoardInputs inputs = boardInputs();
    inputs.board.finished = {row};
    // No callbacks are set, so this test may press only what the card handles by itself, such as
    // the disclosure.
    ActiveWorkBoardView view({});
    view.setInputs(inputs);
    ActiveWorkRowCard* card = view.card(row.id());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->titleText()->text(), u"<b>Bold</b> title"_s);
    ASSERT_NE(card->disclosure(), nullptr);
    EXPECT_EQ(card->disclosure()->text(), u"Evidence"_s);
    EXPECT_FALSE(card->disclosure()->toolTip().contains(u"<img"_s));
    // Qt takes a tooltip that looks like markup for rich text, so the entries have to be escaped
    // there; setting the plain text format on a label does nothing for its tooltip.
    EXPECT_TRUE(card->disclosure()->toolTip().contains(u"&lt;img"_s));
    // isHidden tells whether the entries are folded away; isVisible would be false in both states,
    // as the view is not shown.
    EXPECT_TRUE(card->disclosureEntries()->isHidden());
    card->disclosure()->click();
    EXPECT_FALSE(card->disclosureEntries()->isHidden());
}

} // namespace
} // namespace pelorin
