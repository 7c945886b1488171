// The detail pane's widgets given states: new states in place (the answer keeps its text and focus,
// the heading its expanded flag until the step or question changes), the send key, and the parts
// of each phase.

#include "design/DesktopEmpty.h"
#include "design/DesktopNotice.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/questions/views/QuestionDetailGallery.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionOptionView.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
namespace S = gallery::QuestionDetailSamples;

// Feeds a real QuestionDetailPane with states and checks what its widgets show and which signals
// they send. Facts are turned into a state by QuestionDetailState::make(), setState() applies it
// to the pane, and a test then changes the facts and repeats this on the same pane. The pane is
// not given the facts: clicks and keys come back as signals, and the test plays the workspace by
// putting their result into the next state. This helper fixes the time at nowMs, so no expiry
// depends on the real clock.
QuestionDetailState stateOf(const QuestionDetailFacts& facts)
{
    return QuestionDetailState::make(facts, S::nowMs);
}

class QuestionDetailPaneTest : public testing::Test {
protected:
    // The window has to be on screen before a test body runs, because isVisible() is true only
    // when the ancestors are shown too, and keyboard focus needs a shown window. If the wait
    // fails, the assertion in SetUp() keeps the body from running.
    void SetUp() override
    {
        window.resize(760, 900);
        // The window owns the pane as its child and deletes it, so the fixture holds a plain
        // pointer. The window has no layout to size the child, hence the explicit resize below.
        pane = new QuestionDetailPane(&window);
        pane->resize(760, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QuestionDetailPane* pane = nullptr;
};

TEST_F(QuestionDetailPaneTest, CtrlReturnSendsOnlyWhileSendIsEnabledAndReturnIsANewLine)
{
    // Both spies listen before the first state is set. An edit sent by setState() itself would
    // therefore be counted as well and break the 0 expected after Ctrl+Return.
    QSignalSpy sent(pane, &QuestionDetailPane::sendRequested);
    QSignalSpy edited(pane, &QuestionDetailPane::answerEdited);
    QuestionDetailFacts facts = S::openFacts();
    facts.canSend = true;
    pane->setState(stateOf(facts));
    // Guards the premise: with Send disabled, the first Ctrl+Return would prove nothing.
    ASSERT_TRUE(pane->sendButton()->isEnabled());

    pane->answerEditor()->setFocus();
    QTest::keyClick(pane->answerEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(edited.size(), 0);  // no line break went in

    QTest::keyClick(pane->answerEditor(), Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1);
    ASSERT_EQ(edited.size(), 1);
    // The signal carries the text of the whole editor, which here is just the line break.
    EXPECT_EQ(edited[0][0].toString(), u"\n"_s);

    // The shortcut has to obey the same state as the button, so the key and the click are both
    // tried. The count stays at the 1 from before.
    facts.canSend = false;
    pane->setState(stateOf(facts));
    EXPECT_FALSE(pane->sendButton()->isEnabled());
    pane->answerEditor()->setFocus();
    QTest::keyClick(pane->answerEditor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(pane->sendButton(), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(QuestionDetailPaneTest, TheAnswerKeepsItsTextAndFocusAcrossNewStates)
{
    QuestionDetailFacts facts = S::openFacts();
    pane->setState(stateOf(facts));
    pane->answerEditor()->setFocus();
    QTest::keyClicks(pane->answerEditor(), u"Use SQLite"_s);
    // The workspace took the text as its draft; its next state carries it back.
    facts.draft.text[u"q-1"_s] = u"Use SQLite"_s;
    pane->setState(stateOf(facts));
    EXPECT_EQ(pane->answerEditor()->toPlainText(), u"Use SQLite"_s);
    EXPECT_TRUE(pane->answerEditor()->hasFocus());
    // "Use SQLite" has ten characters, so 10 is the end of what was typed. Setting the same text
    // again with setPlainText() would move the cursor to the start; this shows that an equal text
    // is left alone.
    EXPECT_EQ(pane->answerEditor()->textCursor().position(), 10);

    // A text from elsewhere (a suggestion chosen, another question) replaces it.
    facts.draft.text[u"q-1"_s] = u"Use the shared Postgres."_s;
    pane->setState(stateOf(facts));
    EXPECT_EQ(pane->answerEditor()->toPlainText(), u"Use the shared Postgres."_s);
}

TEST_F(QuestionDetailPaneTest, AFreeTextWriteIsImpossibleWhileTheDetailIsNotCurrent)
{
    QSignalSpy edited(pane, &QuestionDetailPane::answerEdited);
    QuestionDetailFacts facts = S::openFacts();
    facts.current = false;
    pane->setState(stateOf(facts));
    pane->answerEditor()->setFocus();
    // The editor has the focus and still takes nothing. Text that showed here without an edit
    // being reported would be an answer the workspace does not know of.
    QTest::keyClicks(pane->answerEditor(), u"late"_s);
    EXPECT_EQ(edited.size(), 0);
    EXPECT_EQ(pane->answerEditor()->toPlainText(), QString());
}

TEST_F(QuestionDetailPaneTest, TheHeadingStaysExpandedUntilTheStepOrQuestionChanges)
{
    AttentionQuestion first = S::choiceQuestion("q-1");
    // One line of 130 characters, over the 120 up to which a heading is shown in full.
    first.prompt = QString(130, u'w');
    AttentionQuestion second = S::choiceQuestion("q-2");
    // Both questions share one prompt, so the fold after the step change cannot come from a
    // changed heading text.
    second.prompt = first.prompt;
    QuestionDetailFacts facts = S::openFacts();
    facts.detail = S::detail({first, second});
    facts.question = first;
    facts.questionHeading = first.prompt;
    pane->setState(stateOf(facts));
    ASSERT_FALSE(pane->headingToggle()->isHidden());
    EXPECT_EQ(pane->headingToggle()->text(), u"Show all"_s);
    EXPECT_EQ(pane->headingToggle()->objectName(), u"question.heading.toggle"_s);
    // The folded height depends on the font, so it is remembered and compared instead of being
    // written as a number.
    const int cut = pane->heading()->maximumHeight();

    QTest::mouseClick(pane->headingToggle(), Qt::LeftButton);
    EXPECT_TRUE(pane->headingExpanded());
    EXPECT_EQ(pane->headingToggle()->text(), u"Show less"_s);
    EXPECT_GT(pane->heading()->maximumHeight(), cut);

    // A new state of the same step (a draft edit, a tick) keeps it.
    facts.draft.choices[u"q-1"_s] = {u"choice-0"_s};
    pane->setState(stateOf(facts));
    EXPECT_TRUE(pane->headingExpanded());

    facts.step = 1;
    facts.question = second;
    pane->setState(stateOf(facts));
    EXPECT_FALSE(pane->headingExpanded());
    EXPECT_EQ(pane->headingToggle()->text(), u"Show all"_s);

    // Opened again first, so that there is something to fold. This time the step stays at 1 and
    // only the selected id changes.
    QTest::mouseClick(pane->headingToggle(), Qt::LeftButton);
    facts.selectedID = u"another"_s;
    pane->setState(stateOf(facts));
    EXPECT_FALSE(pane->headingExpanded());
}

TEST_F(QuestionDetailPaneTest, APrivateQuestionHasAMaskedFieldAndNoAnswerEditor)
{
    AttentionQuestion secret = S::choiceQuestion();
    secret.isSecret = true;
    // Without choices the written answer is the only way to reply, and it has to go into the
    // masked field.
    secret.choices = {};
    QuestionDetailFacts facts = S::openFacts();
    facts.detail = S::detail({secret});
    facts.question = secret;
    pane->setState(stateOf(facts));

    QLineEdit* field = pane->privateAnswer();
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), u"Private answer"_s);
    // The hints ask the input method not to store the text and not to offer predictions from it.
    EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    // The search by name finds hidden widgets too, so hiding the plain editor is not enough:
    // nothing in the window may carry this name while the private field is in use.
    EXPECT_EQ(window.findChildren<QWidget*>(u"question.answer"_s).size(), 0);

    // Return in it does nothing; what is typed is an edit of the answer.
    QSignalSpy sent(pane, &QuestionDetailPane::sendRequested);
    QSignalSpy edited(pane, &QuestionDetailPane::answerEdited);
    field->setFocus();
    QTest::keyClicks(field, u"tok"_s);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sent.size(), 0);
    // Three characters give three edits, the last with the whole text. Return adds no edit and no
    // send.
    ASSERT_EQ(edited.size(), 3);
    EXPECT_EQ(edited.back()[0].toString(), u"tok"_s);

    // A plain question shows the editor under its name again, without the private text.
    facts = S::openFacts();
    pane->setState(stateOf(facts));
    EXPECT_TRUE(field->isHidden() || !field->isVisible());
    // The field is emptied and not merely hidden; otherwise the private text would stay in the
    // widget and could show up again with a later private question.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(window.findChildren<QWidget*>(u"question.answer"_s).size(), 1);
    EXPECT_EQ(pane->answerEditor()->accessibleName(), u"Another answer"_s);
    EXPECT_EQ(pane->answerEditor()->accessibleDescription(), u"Return starts a new line. Ctrl+Return sends."_s);
}

TEST_F(QuestionDetailPaneTest, WhileSendingEveryRowRefreshAndSendAreDisabled)
{
    QuestionDetailFacts facts = S::openFacts();
    facts.sending = true;
    facts.message.reset();
    pane->setState(stateOf(facts));
    EXPECT_EQ(pane->sendButton()->text(), u"Sending answer\u2026"_s);
    EXPECT_FALSE(pane->sendButton()->isEnabled());
    EXPECT_FALSE(pane->refreshButton()->isEnabled());
    // The sample question has three choices. The count is asserted first because the loop would
    // pass without checking anything if there were no rows, and the click below needs the first
    // one.
    ASSERT_EQ(pane->optionRows().size(), 3u);
    for (QuestionOptionView* row : pane->optionRows())
        EXPECT_FALSE(row->isEnabled());
    EXPECT_TRUE(pane->answerEditor()->isReadOnly());

    QSignalSpy chosen(pane, &QuestionDetailPane::optionChosen);
    // The row is not just drawn as disabled: a click on it must send no choice.
    QTest::mouseClick(pane->optionRows()[0], Qt::LeftButton);
    EXPECT_EQ(chosen.size(), 0);
}

TEST_F(QuestionDetailPaneTest, OptionRowsAreKeptByIdAndReportTheirChoice)
{
    QSignalSpy chosen(pane, &QuestionDetailPane::optionChosen);
    QuestionDetailFacts facts = S::openFacts();
    pane->setState(stateOf(facts));
    // Kept to compare identity. The next state has to update this same widget, since a row that
    // was deleted and built anew would lose the keyboard focus.
    QuestionOptionView* second = pane->optionRows()[1];
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), u"choice-1"_s);

    // The click only reported the choice. The test puts it into the draft, in the workspace's
    // place, and the following state shows it as selected.
    facts.draft.choices[u"q-1"_s] = {u"choice-1"_s};
    pane->setState(stateOf(facts));
    EXPECT_EQ(pane->optionRows()[1], second);
    EXPECT_TRUE(second->state().selected);
    EXPECT_EQ(second->objectName(), u"question.option.choice-1"_s);
}

TEST_F(QuestionDetailPaneTest, EachPhaseShowsItsOwnParts)
{
    // One pane goes through gone, verifying, couldNotOpen and open in turn, so a part left over
    // from the phase before would be noticed.
    QuestionDetailFacts facts = S::openFacts();
    facts.row.reset();
    pane->setState(stateOf(facts));
    EXPECT_TRUE(pane->gone()->isVisible());
    EXPECT_EQ(pane->gone()->titleText()->text(), u"The queue has changed"_s);
    EXPECT_FALSE(pane->origin()->isVisible());
    EXPECT_FALSE(pane->actionBar()->isVisible());

    facts = S::openFacts();
    facts.detail.reset();
    facts.question.reset();
    facts.current = false;
    // No detail and a read in progress make the verifying phase. The origin can already show
    // because it is taken from the row, while the stale notice waits for the read to end.
    facts.loading = true;
    pane->setState(stateOf(facts));
    EXPECT_TRUE(pane->verifying()->isVisible());
    EXPECT_EQ(pane->origin()->text(), u"Mobile App / Studio"_s);
    EXPECT_FALSE(pane->staleNotice()->isVisible());
    EXPECT_FALSE(pane->gone()->isVisible());
    EXPECT_FALSE(pane->actionBar()->isVisible());

    // The detail is still absent; the end of the read alone turns verifying into couldNotOpen.
    facts.loading = false;
    facts.message = u"The current question could not be verified."_s;
    pane->setState(stateOf(facts));
    EXPECT_TRUE(pane->couldNotOpen()->isVisible());
    EXPECT_EQ(pane->couldNotOpen()->titleText()->text(), u"Couldn\u2019t open this question"_s);
    EXPECT_TRUE(pane->staleNotice()->isVisible());
    // Null when the state has no message, as in the open phase below, so it is checked before use.
    ASSERT_NE(pane->statusNotice(), nullptr);
    EXPECT_EQ(pane->statusNotice()->objectName(), u"question.status"_s);
    EXPECT_EQ(pane->statusNotice()->message(), u"The current question could not be verified."_s);
    // There is no question to take a prompt from, so the heading is the row's own headline.
    EXPECT_EQ(pane->heading()->text(), u"Which database should the sync service use?"_s);
    EXPECT_FALSE(pane->actionBar()->isVisible());
    QSignalSpy reload(pane, &QuestionDetailPane::reloadRequested);
    auto* tryAgain = pane->couldNotOpen()->findChild<QPushButton*>(u"question.tryAgain"_s);
    ASSERT_NE(tryAgain, nullptr);
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    EXPECT_EQ(reload.size(), 1);

    facts = S::openFacts();
    // The saved answer is what brings up the delivery card. Even with a completed receipt its
    // check button still asks.
    facts.operation = S::savedAnswer(RuntimeOperationState::completed);
    pane->setState(stateOf(facts));
    EXPECT_FALSE(pane->couldNotOpen()->isVisible());
    EXPECT_EQ(pane->statusNotice(), nullptr);
    EXPECT_TRUE(pane->actionBar()->isVisible());
    EXPECT_TRUE(pane->deliveryCard()->isVisible());
    EXPECT_EQ(pane->deliveryTitle()->text(), u"Completed"_s);
    EXPECT_EQ(pane->deliverySymbol()->symbolName(), u"checkmark.circle"_s);
    QSignalSpy check(pane, &QuestionDetailPane::deliveryCheckRequested);
    QTest::mouseClick(pane->deliveryCheck(), Qt::LeftButton);
    EXPECT_EQ(check.size(), 1);
    EXPECT_EQ(pane->heading()->objectName(), u"question.detail.prompt"_s);
    // The sample request has a single question, so there are no steps to walk through and no
    // separate headline for the request.
    EXPECT_FALSE(pane->steps()->isVisible());
    EXPECT_FALSE(pane->requestHeadline()->isVisible());
}

TEST_F(QuestionDetailPaneTest, EachButtonAsksOnce)
{
    // A second question is needed for the step buttons: at step 0 of two, next is enabled and
    // previous is not.
    AttentionQuestion second = S::choiceQuestion("q-2");
    QuestionDetailFacts facts = S::openFacts();
    facts.detail = S::detail({S::choiceQuestion("q-1"), second});
    pane->setState(stateOf(facts));

    // The buttons only ask. The pane stays on its state until it is given another, so the click on
    // next does not move the step, and previous is still disabled when it is clicked afterwards.
    QSignalSpy reload(pane, &QuestionDetailPane::reloadRequested);
    QSignalSpy advice(pane, &QuestionDetailPane::adviceRequested);
    QSignalSpy previous(pane, &QuestionDetailPane::previousRequested);
    QSignalSpy next(pane, &QuestionDetailPane::nextRequested);
    QTest::mouseClick(pane->refreshButton(), Qt::LeftButton);
    QTest::mouseClick(pane->adviceButton(), Qt::LeftButton);
    QTest::mouseClick(pane->nextButton(), Qt::LeftButton);
    QTest::mouseClick(pane->previousButton(), Qt::LeftButton);  // disabled at the first step
    EXPECT_EQ(reload.size(), 1);
    EXPECT_EQ(advice.size(), 1);
    EXPECT_EQ(next.size(), 1);
    EXPECT_EQ(previous.size(), 0);

    // A request in flight elsewhere holds "Get a recommendation" back; the latest request's words show.
    facts.adviceBusy = true;
    // Filled in to belong to the question shown. With another base URL, revision or question id
    // its message would not count.
    SavedDecisionAdvice saved;
    saved.hostID = S::studio().id;
    saved.baseURL = S::studio().baseURL;
    saved.itemID = u"att-42"_s;
    saved.request = DecisionAdviceRequest{u"rev-3"_s, u"q-1"_s, u"A-1"_s};
    saved.message = u"Another recommendation is in progress. Try again shortly."_s;
    facts.adviceRequests = {saved};
    pane->setState(stateOf(facts));
    EXPECT_FALSE(pane->adviceButton()->isEnabled());
    EXPECT_EQ(pane->adviceMessage()->text(), *saved.message);
    QTest::mouseClick(pane->adviceButton(), Qt::LeftButton);
    EXPECT_EQ(advice.size(), 1);

    // The original request opens on demand and closes for another question.
    EXPECT_FALSE(pane->originalText()->isVisible());
    QTest::mouseClick(pane->originalToggle(), Qt::LeftButton);
    EXPECT_TRUE(pane->originalText()->isVisible());
    EXPECT_EQ(pane->originalText()->text(), facts.detail->originalDetails.text);
    // The detail and its text stay the same; the new selected id alone closes the original
    // request.
    facts.selectedID = u"another"_s;
    pane->setState(stateOf(facts));
    EXPECT_FALSE(pane->originalText()->isVisible());
}

} // namespace
} // namespace pelorin::test
