/*
 * Tests the find bar of a terminal view against a history action that answers only when told to,
 * which makes the time between request and answer visible. The view passes a query, a direction
 * and a cancellation token to the action; the script records them as a call and suspends. An
 * answer resumes that call, and the view then updates its feedback and starts the request that was
 * waiting, if there is one. One request runs at a time and at most one waits behind it. Calls are
 * numbered from 0 in the order they start, so a waiting request has no number yet.
 */
#include "client/core/async/Waiters.h"
#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalHistorySearchView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {
namespace {

using Outcome = TerminalHistorySearchView::HistoryOutcome;

// One request the view sent to its history action, answered when the test says so.
struct HistoryCall {
    // No value means a return to live output, which asked() shows as "<live>". It is not the same
    // as an empty string.
    std::optional<QString> query;
    bool forward = false;
    CancellationToken cancel;
    std::optional<Outcome> answer;
    // Set once the request has passed its wait, so that finishAll() does not answer it again.
    bool finished = false;
    detail::Waiters gate;
};

// A history action whose every request waits until the test answers it.
class ScriptedHistory {
public:
    // The returned function keeps a pointer to this object, so the object must still be there
    // whenever a view calls it.
    TerminalHistorySearchView::HistoryAction action()
    {
        return [this](std::optional<QString> query, bool forward, CancellationToken cancel) {
            auto call = std::make_shared<HistoryCall>();
            call->query = std::move(query);
            call->forward = forward;
            call->cancel = std::move(cancel);
            // Recorded before the wait begins, so a test can find the call while it is still
            // running.
            calls.push_back(call);
            return wait(call);
        };
    }

    // Lets every call still waiting end, so no suspended request outlives the test.
    void finishAll()
    {
        // Goes by index and reads the size each round, because an answer can make the view start
        // its waiting request, which appends to calls. Iterators would not survive that, and the
        // new call needs an answer too.
        for (std::size_t index = 0; index < calls.size(); ++index) {
            if (!calls[index]->finished)
                answer(index, TerminalHistorySearchResult::closed);
        }
    }

    void answer(std::size_t index, Outcome outcome)
    {
        ASSERT_LT(index, calls.size());
        // The answer is stored before the gate opens, since the resumed request checks for it and
        // would otherwise go back to waiting. The view has handled the outcome by the time this
        // returns, so tests check the feedback straight afterwards.
        calls[index]->answer = std::move(outcome);
        calls[index]->gate.resumeAll();
    }

    // What was asked, in order: the query, or "<live>" for a return to live output.
    std::vector<QString> asked() const
    {
        std::vector<QString> out;
        for (const auto& call : calls)
            out.push_back(call->query.value_or(QStringLiteral("<live>")));
        return out;
    }

    std::vector<std::shared_ptr<HistoryCall>> calls;

private:
    // Takes the shared pointer by value, so the suspended coroutine holds its own share of the
    // call and does not depend on the list.
    static QCoro::Task<Outcome> wait(std::shared_ptr<HistoryCall> call)
    {
        // A loop, so that being woken without an answer only means waiting again, and a call
        // already answered does not suspend.
        while (!call->answer)
            co_await call->gate.wait();
        call->finished = true;
        co_return *call->answer;
    }
};

// The waiting request of a return to live output.
const std::optional<std::optional<QString>> liveOutput{std::in_place};

Outcome failure(TerminalOwnershipError::Kind kind)
{
    return Unexpected{TerminalHistorySearchFailure{TerminalOwnershipError::of(kind)}};
}

// Connects one view to a scripted history, a find pasteboard and a list of the messages about
// failed returns to live output.
class HistorySearchViewTest : public ::testing::Test {
protected:
    HistorySearchViewTest()
    {
        view.setFindPasteboard(pasteboard);
        view.setHistoryAction(history.action());
        view.setHistoryCancelFailed([this](const QString& message) { cancelFailures.push_back(message); });
        view.resize(640, 400);
    }

    ~HistorySearchViewTest() override
    {
        // Cancelling first drops the waiting request, so the answers given next do not start
        // another one.
        view.cancelHistoryActions();
        history.finishAll();
    }

    void showBarWith(const QString& text)
    {
        // The bar is shown first because showing it can fill the field; the text set afterwards
        // replaces that.
        view.performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
        view.searchField()->setText(text);
    }

    void pressInField(int key, bool autoRepeat = false)
    {
        // sendEvent delivers the key at once and straight to the field, so the view need not be
        // shown or have focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(view.searchField(), &press);
    }

    // The view is declared last and so destroyed first, while the pasteboard, the history and the
    // list that it was given still exist.
    FindPasteboard pasteboard;
    ScriptedHistory history;
    std::vector<QString> cancelFailures;
    TerminalHistorySearchView view;
};

TEST_F(HistorySearchViewTest, HoldingReturnSearchesOnceWhileTheButtonSearchesEveryClick)
{
    showBarWith(QStringLiteral("error"));
    pressInField(Qt::Key_Return);
    // These are the repeats of a key held down. None of them may start a search or leave one
    // waiting, which is why the pending query is checked as well as the calls.
    for (int repeat = 0; repeat < 5; ++repeat)
        pressInField(Qt::Key_Return, true);
    EXPECT_EQ(history.asked(), std::vector<QString>{QStringLiteral("error")});
    EXPECT_FALSE(history.calls[0]->forward);
    EXPECT_FALSE(view.pendingHistoryQuery());

    // The running search has to end before each click; otherwise the click would only wait its
    // turn. One key press and two clicks make the three calls, and the destructor answers the
    // last.
    history.answer(0, TerminalHistorySearchResult::match);
    auto* previous = view.findChild<QToolButton*>(QStringLiteral("terminal.findPrevious"));
    ASSERT_NE(previous, nullptr);
    previous->click();
    history.answer(1, TerminalHistorySearchResult::match);
    previous->click();
    EXPECT_EQ(history.asked().size(), 3u);
}

TEST_F(HistorySearchViewTest, TabMovesAroundTheBarNotIntoTheTerminal)
{
    QWidget window;
    view.setParent(&window);
    window.show();
    // Keyboard focus needs an active window, and without it focusWidget() would not report the
    // field.
    QApplication::setActiveWindow(&window);
    view.performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
    ASSERT_EQ(QApplication::focusWidget(), view.searchField());

    // Starts after the field, which has the focus already, so the fourth Tab has to come back to
    // it and close the circle.
    const std::vector<QString> order{QStringLiteral("terminal.findPrevious"), QStringLiteral("terminal.findNext"),
                                     QStringLiteral("terminal.findClose"), QStringLiteral("terminal.findField")};
    for (const QString& expected : order) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), expected);
    }
    // The view is a member of the fixture, so it is taken out of the window before the window is
    // destroyed and deletes its children.
    view.setParent(nullptr);
}

TEST_F(HistorySearchViewTest, EscDuringASearchReturnsToLiveOutputOnceTheCancelledSearchHasEnded)
{
    showBarWith(QStringLiteral("build"));
    pressInField(Qt::Key_Return);
    ASSERT_EQ(history.calls.size(), 1u);

    pressInField(Qt::Key_Escape);
    EXPECT_FALSE(view.isFindBarVisible());
    // The search is told to stop but has not ended: it still counts as running until call 0 is
    // answered.
    EXPECT_TRUE(history.calls[0]->cancel.isCancelled());
    // Queued behind the running search, not started beside it.
    EXPECT_EQ(history.calls.size(), 1u);
    // Two levels: the outer optional says that something waits, the inner empty one that it is a
    // return to live output and not a search.
    EXPECT_EQ(view.pendingHistoryQuery(), liveOutput);

    // A second Esc only hides the bar; a new search while the return waits is dropped, though
    // its text is kept for the next find.
    view.closeHistoryFind();
    showBarWith(QStringLiteral("later"));
    pressInField(Qt::Key_Return);
    EXPECT_EQ(view.pendingHistoryQuery(), liveOutput);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("later"));

    // Ending call 0 is what starts the return as call 1. "later" is missing from the list because
    // the waiting return was not replaced.
    history.answer(0, TerminalHistorySearchResult::noMatches);
    EXPECT_EQ(history.asked(), (std::vector<QString>{QStringLiteral("build"), QStringLiteral("<live>")}));
    // The cancelled search says nothing.
    EXPECT_EQ(view.feedbackText(), TerminalHistorySearchView::helpText());

    history.answer(1, TerminalHistorySearchResult::closed);
    EXPECT_FALSE(view.isHistoryRequestRunning());
    // Still two, so the dropped search was not started after the return either.
    EXPECT_EQ(history.calls.size(), 2u);
    EXPECT_TRUE(cancelFailures.empty());
}

TEST_F(HistorySearchViewTest, ThreeQuickSearchesRunTheFirstAndTheLast)
{
    // "one" runs at once, "two" waits, and "three" takes the place of "two", which is never sent.
    // The find text follows the latest search even while that search is waiting.
    showBarWith(QStringLiteral("one"));
    pressInField(Qt::Key_Return);
    view.searchField()->setText(QStringLiteral("two"));
    pressInField(Qt::Key_Return);
    view.searchField()->setText(QStringLiteral("three"));
    view.findLater();
    EXPECT_EQ(history.asked(), std::vector<QString>{QStringLiteral("one")});
    EXPECT_EQ(view.pendingHistoryQuery(), std::optional<std::optional<QString>>(QStringLiteral("three")));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("three"));

    // The first's answer is not shown while another waits.
    history.answer(0, TerminalHistorySearchResult::noMatches);
    EXPECT_EQ(view.feedbackText(), TerminalHistorySearchView::helpText());
    ASSERT_EQ(history.asked(), (std::vector<QString>{QStringLiteral("one"), QStringLiteral("three")}));
    // The direction waits together with its query: findLater() searches forward, while Return in
    // the field searches backward.
    EXPECT_TRUE(history.calls[1]->forward);

    history.answer(1, TerminalHistorySearchResult::noMatches);
    EXPECT_EQ(view.feedbackText(), TerminalHistorySearchView::noMatchesText());
}

TEST_F(HistorySearchViewTest, EachOutcomeHasItsFeedback)
{
    struct Case {
        const char* name;
        Outcome outcome;
        QString feedback;
    };
    const std::vector<Case> cases{
        {"match", TerminalHistorySearchResult::match, TerminalHistorySearchView::helpText()},
        {"no matches", TerminalHistorySearchResult::noMatches, TerminalHistorySearchView::noMatchesText()},
        {"closed", TerminalHistorySearchResult::closed, TerminalHistorySearchView::helpText()},
        {"unavailable", TerminalHistorySearchResult::unavailable, TerminalHistorySearchView::unavailableText()},
        {"invalid query", Unexpected{TerminalHistorySearchFailure{TerminalHistorySearchError{}}},
         QStringLiteral("Enter a single line of text, up to 4,096 bytes.")},
        {"session missing", failure(TerminalOwnershipError::Kind::sessionMissing),
         TerminalWorkspaceTexts::describeOwnershipFailure(
             TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing))},
    };
    // In an order where each feedback differs from the one before, so every answer is seen to land.
    showBarWith(QStringLiteral("x"));
    // The index numbers both the case and its call. That holds because each search is answered
    // before the next begins, so none is left waiting or replaced.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        view.findLater();
        history.answer(index, cases[index].outcome);
        EXPECT_EQ(view.feedbackText(), cases[index].feedback);
    }
    // One call for each case shows that a failure does not keep the view from searching again.
    EXPECT_EQ(history.calls.size(), cases.size());
}

TEST_F(HistorySearchViewTest, AFailedReturnToLiveOutputGoesToThePaneNotTheBar)
{
    showBarWith(QStringLiteral("x"));
    // Nothing is running, so the return to live output starts at once and is call 0, although no
    // search was ever made.
    view.closeHistoryFind();
    history.answer(0, failure(TerminalOwnershipError::Kind::foreignServer));
    const QString sentence = TerminalWorkspaceTexts::describeOwnershipFailure(
        TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer));
    EXPECT_EQ(cancelFailures, std::vector<QString>{sentence});
    EXPECT_EQ(view.feedbackText(), TerminalHistorySearchView::helpText());
}

TEST_F(HistorySearchViewTest, AnEmptyQueryDoesNothingAndAHiddenBarSearchesTheFindText)
{
    showBarWith(QString());
    // Set after the bar was shown, so it cannot have filled the field. Return on the empty field
    // must neither search nor overwrite this text.
    pasteboard.setText(QStringLiteral("kept"));
    pressInField(Qt::Key_Return);
    EXPECT_TRUE(history.calls.empty());
    EXPECT_EQ(pasteboard.text(), QStringLiteral("kept"));

    view.closeHistoryFind();
    // The return to live output has to end first, or the next search would wait behind it instead
    // of being sent.
    history.answer(0, TerminalHistorySearchResult::closed);
    // With the bar hidden, the query comes from the find text and not from the field, which is
    // empty here.
    view.performFindPanelAction(static_cast<int>(TerminalFindAction::next));
    EXPECT_EQ(history.asked(), (std::vector<QString>{QStringLiteral("<live>"), QStringLiteral("kept")}));

    // With the bar hidden and no find text there is nothing to search for, so no request is made.
    FindPasteboard empty;
    TerminalHistorySearchView fresh;
    fresh.setFindPasteboard(empty);
    ScriptedHistory none;
    fresh.setHistoryAction(none.action());
    fresh.performFindPanelAction(static_cast<int>(TerminalFindAction::previous));
    EXPECT_TRUE(none.calls.empty());
    EXPECT_TRUE(empty.text().isEmpty());
}

TEST_F(HistorySearchViewTest, ShowingTheBarPrefillsFromTheSelectionThenTheFindTextOnlyWhenHidden)
{
    pasteboard.setText(QStringLiteral("from the find text"));
    view.feed(QByteArrayLiteral("selected words\r\n"));
    view.selectAll();
    const QString selection = view.selectedText();
    ASSERT_FALSE(selection.isEmpty());

    // Both sources have text at this point, and the selection wins over the find text.
    view.performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
    EXPECT_EQ(view.searchField()->text(), selection);

    view.searchField()->setText(QStringLiteral("typed"));
    // The bar is already visible, so showing it again must keep what the user typed, although
    // there is still a selection.
    view.performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("typed"));

    // Use selection for find puts the selection in the field, even over typed text.
    view.performTextFinderAction(static_cast<int>(TerminalFindAction::setSearchString));
    EXPECT_EQ(view.searchField()->text(), selection);
    EXPECT_TRUE(view.isFindBarVisible());

    view.performTextFinderAction(static_cast<int>(TerminalFindAction::hideFindInterface));
    EXPECT_FALSE(view.isFindBarVisible());
    // Without a selection the find text is next in line. It is still the first text, because
    // "typed" was never searched for and taking the selection into the field did not change it.
    view.clearSelection();
    view.performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("from the find text"));
}

TEST_F(HistorySearchViewTest, AfterTheWorkIsCancelledARunningAnswerIsDroppedAndNothingWaits)
{
    // Leaves "x" running and "y" waiting, so the cancel below has one of each to deal with.
    showBarWith(QStringLiteral("x"));
    view.findLater();
    view.searchField()->setText(QStringLiteral("y"));
    view.findLater();

    view.cancelHistoryActions();
    EXPECT_TRUE(history.calls[0]->cancel.isCancelled());
    EXPECT_FALSE(view.pendingHistoryQuery());
    // A late answer to the cancelled search. It must not show "no matches", and it must not start
    // "y", so the count stays at one.
    history.answer(0, TerminalHistorySearchResult::noMatches);
    EXPECT_EQ(view.feedbackText(), TerminalHistorySearchView::helpText());
    EXPECT_EQ(history.calls.size(), 1u);

    // The client is gone: the view has no action any more and says so.
    view.setHistoryAction({});
    // Without an action the search cannot start, and the bar shows the same sentence as for a
    // missing session instead of staying silent.
    view.findLater();
    EXPECT_EQ(view.feedbackText(), TerminalWorkspaceTexts::describeOwnershipFailure(
                                       TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing)));
}

TEST_F(HistorySearchViewTest, TheBarFollowsTheTerminalsScheme)
{
    view.performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
    const auto* feedback = view.findChild<QLabel*>(QStringLiteral("terminal.findFeedback"));
    ASSERT_NE(feedback, nullptr);
    // Two schemes in turn, so at least one step is a real change whichever the view started with.
    // The scheme is set on the view and read from the label inside it.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        setColorScheme(&view, scheme);
        EXPECT_EQ(feedback->palette().color(QPalette::WindowText), PelorinColors::textSecondary(scheme));
    }
}

} // namespace
} // namespace pelorin
