/*
 * Drives a session window by a clock the test moves and by replies the test sets, then checks what
 * the window read, drew and sent. A window test fills in the replies, calls open(), moves the
 * clock and reads the view, with redraw() where a check depends on fresh drawing. Reads come 3 s
 * apart, so clock.advance(3s) is how a changed reply gets in. The approval tests follow the
 * keyboard focus while answers are sent and requests expire. The transcript tests need no clock:
 * they build the scrolling list directly and check row counts, scroll position and pixels.
 */
#include "desktop/sessions/views/MacManagedApprovalCard.h"
#include "desktop/sessions/views/MacManagedTranscriptView.h"
#include "tests/desktop/sessions/ManagedWindowFixture.h"

#include "design/DesktopEmpty.h"
#include "design/PelorinText.h"

#include <QApplication>
#include <QHideEvent>
#include <QImage>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// Adds lookups by object name, so a test can reach a control that the view has no accessor for.
class MacManagedSessionViewTest : public ManagedWindowFixture {
protected:
    // Searches the whole tree below the view. The result is null when the name is absent or
    // belongs to a widget that is not a W, so a test has to know the widget is there before using
    // it.
    template <class W>
    W* named(const QString& name) const
    {
        return view->findChild<W*>(name);
    }
    // Asks whether the widget would be visible if the view were, so the answer does not depend on
    // the view itself being on screen. A missing widget counts as not shown.
    bool shown(const QString& name) const
    {
        const QWidget* widget = named<QWidget>(name);
        return widget && widget->isVisibleTo(view.get());
    }
};

// With the opening at 0, the count is still 1 at 2900 ms, 2 at 3000 ms and 3 at 6000 ms.
TEST_F(MacManagedSessionViewTest, PollsAtOnceThenEveryThreeSecondsAfterTheCycleEnded)
{
    open();
    EXPECT_EQ(managed().historyReads, 1);
    EXPECT_TRUE(view->isPolling());
    clock.advance(2900ms);
    EXPECT_EQ(managed().historyReads, 1);
    clock.advance(100ms);
    EXPECT_EQ(managed().historyReads, 2);
    clock.advance(3s);
    EXPECT_EQ(managed().historyReads, 3);
}

TEST_F(MacManagedSessionViewTest, HiddenDeskWindowsStopThePollAndAVisibleOneRefreshesAtOnce)
{
    open();
    const int before = managed().historyReads;
    // The flag is set before placeLoopsChanged(), because that call is the view's cue to look at
    // it again.
    loops = false;
    view->placeLoopsChanged();
    // At 3 s spacing 30 s would hold ten reads, so an unchanged count means the poll has stopped
    // and not merely slowed.
    clock.advance(30s);
    EXPECT_EQ(managed().historyReads, before);
    EXPECT_FALSE(view->isPolling());

    loops = true;
    view->placeLoopsChanged();
    // The clock is settled and not advanced: the read has to come from the notification itself,
    // not from a 3 s wait. One read more, exactly, also rules out a restart that polls twice.
    clock.settle();
    EXPECT_EQ(managed().historyReads, before + 1);
    // Hidden desk windows pause the view and leave its store in use, unlike hide() in the next
    // test.
    EXPECT_FALSE(view->store().retired());
}

TEST_F(MacManagedSessionViewTest, AWindowNoLongerCurrentStopsPollingAndOneTakenOffScreenRetires)
{
    open();
    // The view is not told of this change, so a read already due may still go out. One more is
    // therefore allowed, and the strict check counts from the number reached after the first 10 s.
    showing = false;
    const int before = managed().historyReads;
    clock.advance(10s);
    EXPECT_LE(managed().historyReads, before + 1);
    const int after = managed().historyReads;
    clock.advance(10s);
    EXPECT_EQ(managed().historyReads, after);

    // Put back before hide(), so that the retirement can come from hide() alone.
    showing = true;
    view->hide();
    EXPECT_TRUE(view->store().retired());
    view->redraw();
    EXPECT_FALSE(view->composer()->isEnabled());
    // Retirement outlasts the hiding: 10 s on screen again would hold three reads, and none is
    // made.
    view->show();
    clock.advance(10s);
    EXPECT_EQ(managed().historyReads, after);
}

TEST_F(MacManagedSessionViewTest, ThePlaceholderSaysLoadingThenEmptyOrWhyTheConversationCouldNotBeLoaded)
{
    // Set before open(), so the very first read fails and there is no loaded conversation to show
    // in place of the placeholder.
    managed().failure = QStringLiteral("This computer did not answer.");
    open();
    EXPECT_EQ(view->state().placeholder, MacManagedSessionViewState::Placeholder::failed);
    auto* title = named<PelorinText>(QStringLiteral("managed.session.failed.title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("The conversation could not be loaded"));

    // The next read, 3 s on, succeeds without messages. The placeholder has to change from failed
    // to empty, and the earlier failure may leave no notice behind.
    managed().failure.reset();
    clock.advance(3s);
    view->redraw();
    EXPECT_EQ(view->state().placeholder, MacManagedSessionViewState::Placeholder::empty);
    ASSERT_TRUE(named<PelorinText>(QStringLiteral("managed.session.empty.title")));
    EXPECT_TRUE(view->state().notices.empty());
}

TEST_F(MacManagedSessionViewTest, TheFirstMessagesScrollToTheNewestAndAnEarlierPageKeepsTheViewStill)
{
    // Pages are keyed by the message the reading starts before, with no key for the newest page.
    // The window first gets m101 to m200, then asks with 101, its oldest, and gets m1 to m100. The
    // flag tells whether earlier messages remain, and the earlier button follows it.
    managed().pages[std::nullopt] = panePage(paneMessages(101, 200), true);
    managed().pages[101] = panePage(paneMessages(1, 100), false);
    open();
    MacManagedTranscriptView* transcript = view->transcript();
    ASSERT_EQ(transcript->count(), 100);
    EXPECT_EQ(transcript->bottomMessageID(), QStringLiteral("m200"));
    EXPECT_TRUE(view->follow().followsLatest);
    ASSERT_TRUE(shown(QStringLiteral("managed.session.earlier")));

    // Reading further up.
    transcript->scrollToBottomOf(QStringLiteral("m150"));
    EXPECT_EQ(transcript->bottomMessageID(), QStringLiteral("m150"));
    // Scrolling up from m200 has to end the following, or the rows loaded next could pull the view
    // back to the bottom.
    EXPECT_FALSE(view->follow().followsLatest);

    named<QPushButton>(QStringLiteral("managed.session.earlier"))->click();
    clock.settle();
    view->redraw();
    EXPECT_EQ(transcript->count(), 200);
    // A hundred rows now stand above the old ones, so the scroll offset has to change for m150 to
    // stay at the bottom edge. The added rows are older, which is why newerBelow stays false.
    EXPECT_EQ(transcript->bottomMessageID(), QStringLiteral("m150"));
    EXPECT_FALSE(view->follow().newerBelow);
    EXPECT_FALSE(shown(QStringLiteral("managed.session.earlier")));
}

TEST_F(MacManagedSessionViewTest, ANewMessageWhileReadingUpRaisesNewMessagesWhichGoesToTheNewest)
{
    managed().pages[std::nullopt] = panePage(paneMessages(1, 40), false);
    open();
    MacManagedTranscriptView* transcript = view->transcript();
    transcript->scrollToBottomOf(QStringLiteral("m10"));

    // The reply holds the same messages plus m41, and the read 3 s later finds it below the
    // reader's place at m10.
    managed().pages[std::nullopt] = panePage(paneMessages(1, 41), false);
    clock.advance(3s);
    view->redraw();
    EXPECT_EQ(transcript->bottomMessageID(), QStringLiteral("m10"));
    EXPECT_TRUE(view->follow().newerBelow);
    auto* latest = named<QPushButton>(QStringLiteral("managed.session.latest"));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isVisibleTo(view.get()));

    latest->click();
    // Nothing is settled or redrawn after the click, so the click itself has to scroll to m41,
    // hide the button and turn following on again.
    EXPECT_EQ(transcript->bottomMessageID(), QStringLiteral("m41"));
    EXPECT_FALSE(latest->isVisibleTo(view.get()));
    EXPECT_TRUE(view->follow().followsLatest);
}

TEST_F(MacManagedSessionViewTest, ReturnInTheComposerIsANewLineAndCtrlReturnSendsNothingWhileSendIsOff)
{
    open();
    QPlainTextEdit* composer = view->composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->objectName(), QStringLiteral("managed.session.draft"));
    EXPECT_EQ(view->sendButton()->toolTip(), QStringLiteral("Send (Ctrl+Return)"));
    composer->setFocus();
    QTest::keyClicks(composer, QStringLiteral("hello"));
    QTest::keyClick(composer, Qt::Key_Return);
    // Lets work started by the key run to its end, so that an empty list of posts really means
    // Return sent nothing.
    clock.settle();
    EXPECT_EQ(view->store().session().current()->turnId, QStringLiteral("turn-1"));
    EXPECT_TRUE(remote->state->posts.empty());
    // The tooltip gives Ctrl+Return as the key that sends, so it is tried only while the store
    // refuses the draft.
    if (!view->store().canSendDraft()) {
        QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
        clock.settle();
        EXPECT_TRUE(remote->state->posts.empty());
    }
}

// ---- the keyboard on an answer ------------------------------------------------------------------

// Requests of the session, one card under the other, in a window the keyboard is in.
class ManagedAnswerKeysFixture : public ManagedWindowFixture {
protected:
    // Builds a tool request, or a question when asks is true; a question cannot be allowed for the
    // session. The default expiry counts from startMs and not from the clock's present time, so a
    // test that has moved the clock may need to pass its own.
    static ManagedApproval request(const QString& aid, bool asks = false, double expiresAt = startMs + 60'000)
    {
        ManagedApproval approval;
        approval.aid = aid;
        approval.sessionId = QStringLiteral("runtime:") + paneTarget().id();
        approval.turnId = QStringLiteral("turn-1");
        approval.tool = asks ? QStringLiteral("AskUserQuestion") : QStringLiteral("Bash");
        approval.toolUseId = QStringLiteral("tu-") + aid;
        approval.expiresAt = expiresAt;
        approval.canAllowForSession = !asks;
        approval.sessionGrant = ManagedSessionGrant{{QStringLiteral("Run make")}, {}, std::nullopt, std::nullopt};
        return approval;
    }

    // The session waits on these requests, in this order.
    void waitOn(const std::vector<ManagedApproval>& approvals)
    {
        // Starts from a fresh record(), so a second call replaces the list of requests instead of
        // adding to it. Details stored for an earlier request stay in managed().details.
        RuntimeSession session = record();
        JSONValue::Object metadata = *session.metadata.object();
        metadata[QStringLiteral("state")] = JSONValue(QStringLiteral("waiting-on-user"));
        // The same string that request() writes as sessionId, so the approvals name this session.
        metadata[QStringLiteral("aliases")] =
            JSONValue(JSONValue::Array{JSONValue(QStringLiteral("runtime:") + paneTarget().id())});
        const auto encoded = encode(approvals);
        // A fatal assertion leaves this helper alone. The test body runs on until its
        // HasFatalFailure() check after focusFirstCard(), which covers both helpers.
        ASSERT_TRUE(encoded);
        metadata[QStringLiteral("approvals")] = JSONValue::fromQt(*encoded);
        session.metadata = JSONValue(std::move(metadata));
        remote->state->sessions = {session};
        const auto option = [](const char* label) { return JSONValue::objectOf({{QStringLiteral("label"), label}}); };
        const JSONValue question = JSONValue::objectOf(
            {{QStringLiteral("questions"),
              JSONValue::Array{JSONValue::objectOf({{QStringLiteral("question"), "Which?"},
                                                    {QStringLiteral("options"),
                                                     JSONValue::Array{option("A"), option("B")}}})}}});
        // The details repeat the approval and add the tool's input: a question with options A and
        // B for AskUserQuestion, a make command for the rest.
        for (const ManagedApproval& approval : approvals)
            managed().details[approval.aid] = ManagedApprovalDetails{
                paneTarget(), QStringLiteral("turn-1"), approval,
                approval.tool == QStringLiteral("AskUserQuestion")
                    ? question
                    : JSONValue::objectOf({{QStringLiteral("command"), QStringLiteral("make")}})};
    }

    // Opens the window with the keyboard in it, on the first card's control of this name.
    void focusFirstCard(const QString& control)
    {
        // The window is opened here, so waitOn() has to come first, and with two requests, since
        // two cards are asserted below.
        open();
        view->activateWindow();
        // Qt has no focus widget while none of the application's windows is active, and keyboard()
        // would then answer "nothing" whatever the cards did.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ASSERT_EQ(view->cards().size(), 2u);
        auto* button = view->cards()[0]->findChild<QPushButton*>(control);
        ASSERT_TRUE(button && button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
    }

    // Where the keyboard is, by the control's name and its card.
    std::string keyboard() const
    {
        const QWidget* focused = QApplication::focusWidget();
        if (!focused)
            return "nothing";
        const std::string where = focused->objectName().isEmpty() ? focused->metaObject()->className()
                                                                  : focused->objectName().toStdString();
        // The card is compared with the focus widget as well, because isAncestorOf() is false for
        // the widget it is called on. Numbers follow the present order: once the first card is
        // gone, the former card 2 is reported as card 1.
        const std::vector<MacManagedApprovalCard*> cards = view->cards();
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (cards[i] == focused || cards[i]->isAncestorOf(focused))
                return where + " of card " + std::to_string(i + 1);
        return where;
    }
};

// A press on the first of two requests, and what the computer makes of the answer.
struct AnswerKeysRow {
    // Becomes the last part of the test's name in GoogleTest, so it has to be unique and made of
    // letters and digits.
    const char* name;
    const char* pressed;
    // The state the computer returns for the posted answer: completed takes it, rejected refuses
    // it.
    RuntimeOperationState taken;
    bool requestGoes;   // the computer's next record no longer lists the request
    bool belowAsks;     // the request below is a question
    const char* after;  // where the keyboard is once the computer has answered
};

// GoogleTest finds this overload through the row's namespace and prints the name on failure, where
// it would otherwise dump the struct's bytes.
void PrintTo(const AnswerKeysRow& row, std::ostream* out) { *out << row.name; }

class MacManagedSessionAnswerKeysTest : public ManagedAnswerKeysFixture,
                                        public testing::WithParamInterface<AnswerKeysRow> {};

// A card whose buttons turn off while its answer is sent keeps the keyboard, so the next key never
// presses a control of the request below it. Once its buttons can be pressed again the keyboard
// is back on the one it pressed; a card gone with its request takes the keyboard with it.
TEST_P(MacManagedSessionAnswerKeysTest, TheKeyboardStaysWithTheAnsweredCardWhileItsAnswerIsSent)
{
    const AnswerKeysRow& row = GetParam();
    waitOn({request(QStringLiteral("a-1")), request(QStringLiteral("a-2"), row.belowAsks)});
    remote->state->postState = row.taken;
    if (row.taken == RuntimeOperationState::rejected)
        remote->state->postReason = QStringLiteral("busy");
    focusFirstCard(QString::fromLatin1(row.pressed));
    if (HasFatalFailure())
        return;

    // The list shrinks after both cards are drawn and before the key is pressed, so the window
    // still has card 1 to press and learns of the change at a later read.
    if (row.requestGoes)
        waitOn({request(QStringLiteral("a-2"), row.belowAsks)});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The window draws the answer on its way on the loop's next turn.
    QCoreApplication::sendPostedEvents();
    // The clock has not moved yet, so the answer is caught on its way. Qt passes the focus on when
    // the focused button is disabled; unless the card takes it, it could land on a control of the
    // next request.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->cards()[0]->state().live) << "no answer on its way";
    EXPECT_EQ(keyboard(), "managed.approval.card of card 1") << "while the answer is sent";

    ASSERT_TRUE(clock.settle());
    ASSERT_TRUE(clock.advance(3s));  // the window's next read of the session
    EXPECT_EQ(keyboard(), row.after) << "once the computer answered";
}

// Where the answer is taken and the request goes, the expected place is "nothing", although the
// other card is still there and has become card 1. Where it is refused, the card stays and the
// focus returns to the very button that was pressed, also with a question below.
INSTANTIATE_TEST_SUITE_P(
    Answers, MacManagedSessionAnswerKeysTest,
    testing::Values(AnswerKeysRow{"AllowOnceTakenAndTheRequestGoes", "managed.approval.allow",
                                  RuntimeOperationState::completed, true, false, "nothing"},
                    AnswerKeysRow{"AllowForThisSessionRefused", "managed.approval.allowSession",
                                  RuntimeOperationState::rejected, false, false,
                                  "managed.approval.allowSession of card 1"},
                    AnswerKeysRow{"DenyRefused", "managed.approval.deny", RuntimeOperationState::rejected, false,
                                  false, "managed.approval.deny of card 1"},
                    AnswerKeysRow{"DenyAboveAQuestionRefused", "managed.approval.deny",
                                  RuntimeOperationState::rejected, false, true, "managed.approval.deny of card 1"},
                    AnswerKeysRow{"AllowOnceAboveAQuestionTakenAndTheRequestGoes", "managed.approval.allow",
                                  RuntimeOperationState::completed, true, true, "nothing"}),
    [](const testing::TestParamInfo<AnswerKeysRow>& info) { return std::string(info.param.name); });

// A request that runs out under the keyboard turns its card off on the card's own clock; the
// keyboard stays with the card until the window's next read takes the card away.
TEST_F(ManagedAnswerKeysFixture, TheKeyboardStaysWithACardWhoseRequestRunsOut)
{
    const struct {
        const char* name;
        bool asks;
        const char* control;  // the first card's control with the keyboard, by its name
    } rows[] = {
        {"on Allow Once of a tool request", false, "managed.approval.allow"},
        {"on an option of a question", true, "managed.approval.option"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Read again in each pass, since the pass before has moved the clock by 13.5 s. The expiry
        // is a count of milliseconds since the epoch, so the clock's time is turned into one.
        const double now = double(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
        waitOn({request(QStringLiteral("a-1"), row.asks, now + 10'000), request(QStringLiteral("a-2"))});
        focusFirstCard(QString::fromLatin1(row.control));
        if (HasFatalFailure())
            return;

        // Half a second past the expiry at 10 s. With reads at 3, 6, 9 and 12 s this falls between
        // two of them, so both cards are still there and the first has turned itself off.
        ASSERT_TRUE(clock.advance(10'500ms));
        ASSERT_EQ(view->cards().size(), 2u);
        EXPECT_FALSE(view->cards()[0]->state().current);
        EXPECT_EQ(keyboard(), "managed.approval.card of card 1") << "once the request ran out";
        // Moves on to 13.5 s, past the read at 12 s. The computer's list still names a-1, so its
        // card goes because the request has expired.
        ASSERT_TRUE(clock.advance(3s));
        ASSERT_EQ(view->cards().size(), 1u);
        EXPECT_EQ(keyboard(), "nothing") << "once the card went";

        // The next pass opens a window of its own, so this one is destroyed first and the work it
        // left behind is run out.
        view.reset();
        clock.settle();
    }
}

// The transcript's own cost: only the rows in view are measured and drawn, whatever its length.
TEST(MacManagedTranscriptViewTest, TwentyThousandMessagesCostWhatAHundredDoToDrawAndToExtend)
{
    struct Cost {
        int measured = 0;
        int drawn = 0;
        // Rows measured for one added message, taken as a difference because rowsMeasured() keeps
        // counting over the view's life.
        int measuredByAppend = 0;
    };
    // The checks inside are of the EXPECT kind, as a fatal assertion cannot be used in a lambda
    // that returns a value.
    const auto costOf = [](int count) {
        MacManagedTranscriptView transcript;
        transcript.resize(700, 500);
        transcript.show();
        transcript.setMessages(paneMessages(1, count));
        transcript.scrollToBottomOf(QStringLiteral("m%1").arg(count));
        // Forces a paint, without which there might be no drawn rows to count.
        transcript.grab();
        Cost cost;
        cost.measured = transcript.rowsMeasured();
        cost.drawn = transcript.rowsDrawn();
        transcript.setMessages(paneMessages(1, count + 1));
        transcript.scrollToBottomOf(QStringLiteral("m%1").arg(count + 1));
        cost.measuredByAppend = transcript.rowsMeasured() - cost.measured;
        EXPECT_EQ(transcript.bottomMessageID(), QStringLiteral("m%1").arg(count + 1));
        return cost;
    };
    const Cost hundred = costOf(100);
    const Cost many = costOf(20000);
    // Guards the comparisons below, which would hold trivially if nothing had been drawn.
    EXPECT_GT(hundred.drawn, 0);
    EXPECT_LE(many.drawn, hundred.drawn + 1);
    EXPECT_LE(many.measured, hundred.measured + 2);
    EXPECT_LE(many.measuredByAppend, hundred.measuredByAppend + 2);
    // An absolute bound beside the relative ones: if both lengths measured 90 rows the comparisons
    // above would pass, and this one would fail.
    EXPECT_LT(many.measured, 40);
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

TEST(MacManagedTranscriptViewTest, AShortTranscriptInATallerPaneStartsAtItsFirstMessage)
{
    MacManagedTranscriptView transcript;
    transcript.resize(700, 200);
    transcript.show();
    std::vector<ManagedMessage> messages = paneMessages(1, 4);
    // One long run without a space, so m2 has to wrap inside the word and the four rows outgrow
    // the 200 pixel pane.
    messages[1].text = QString(600, QLatin1Char('x'));
    transcript.setMessages(messages);
    transcript.scrollToBottomOf(QStringLiteral("m4"));
    transcript.resize(700, 900);
    transcript.grab();
    // The offset that held m4 at the bottom of the low pane has to be dropped once everything fits
    // in 900 pixels, or the first message would stand above the top edge.
    EXPECT_EQ(transcript.verticalScrollBar()->value(), 0);
    EXPECT_EQ(transcript.bottomMessageID(), QStringLiteral("m4"));
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

TEST(MacManagedTranscriptViewTest, MessagesGivenWhileHiddenShowFromTheFirstOnceShown)
{
    QStackedWidget stack;
    auto* placeholder = new QWidget(&stack);
    auto* transcript = new MacManagedTranscriptView(&stack);
    stack.addWidget(transcript);
    stack.addWidget(placeholder);
    // A stacked widget lays out its current page, so the transcript receives its messages and its
    // scroll request before it has the size it will be shown at. What it worked out by then may
    // not survive the switch.
    stack.setCurrentWidget(placeholder);
    stack.resize(700, 800);
    stack.show();
    std::vector<ManagedMessage> messages = paneMessages(1, 4);
    messages[1].text = QString(300, QLatin1Char('x'));
    transcript->setMessages(messages);
    transcript->scrollToBottomOf(QStringLiteral("m4"));
    stack.setCurrentWidget(transcript);
    stack.grab();
    EXPECT_EQ(transcript->verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

// Whether the message's row is drawn where the transcript says it stands, in a picture of the
// whole window as in one of the viewport alone; its bubble is opaque, so the two agree inside it.
bool drawnInPlace(QWidget& window, MacManagedTranscriptView& transcript, const QString& id)
{
    const std::optional<QRect> row = transcript.rowArea(id);
    if (!row)
        return false;
    // Cut 12 pixels in on each side to stay inside the bubble, then clipped to the viewport,
    // because a row can reach beyond the visible part.
    const QRect inside = row->adjusted(12, 12, -12, -12) & transcript.viewport()->rect();
    // Both pictures get the same format, since images of different formats do not compare as
    // equal.
    const QImage alone = transcript.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = transcript.viewport()->mapTo(&window, QPoint());
    // The empty check comes first: copy() with a null rectangle takes the whole picture, which
    // would compare something other than the row.
    return !inside.isEmpty() && alone.copy(inside) == whole.copy(inside.translated(at));
}

// A transcript read at its newest message stays there, that message's row ending at the bottom
// margin, however the window is resized: rows measured at the new width move the end. The rows
// are drawn where they stand although the transcript sits below other parts of its window.
TEST(MacManagedTranscriptViewTest, ATranscriptAtItsBottomStaysAtItsBottomWhenTheWindowIsResized)
{
    struct Case {
        const char* name;
        QSize to;
    };
    const Case cases[] = {
        {"taller", {700, 900}},    {"shorter", {700, 400}},       {"wider", {1100, 560}},
        {"narrower", {420, 560}}, {"both smaller", {380, 380}}, {"both larger", {1200, 1000}},
    };
    std::vector<ManagedMessage> messages = paneMessages(1, 40);
    // Every third message grows with its index, from 30 words at m1 to 420 at m40. The last row is
    // thus among those whose height changes with the width.
    for (std::size_t i = 0; i < messages.size(); i += 3)
        messages[i].text = QStringLiteral("word ").repeated(qsizetype(30 + 10 * i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* header = new QWidget(&window);
        // Puts the viewport's origin 140 pixels below the window's, so a row painted at the wrong
        // offset shows up in drawnInPlace().
        header->setFixedHeight(140);
        column->addWidget(header);
        auto* transcript = new MacManagedTranscriptView(&window);
        column->addWidget(transcript, 1);
        window.resize(700, 560);
        window.show();
        transcript->setMessages(messages);
        transcript->scrollToBottomOf(QStringLiteral("m40"));
        // Lays out and paints at the first size, so the resize meets rows already measured at the
        // old width.
        window.grab();
        window.resize(c.to);
        window.grab();
        const std::optional<QRect> last = transcript->rowArea(QStringLiteral("m40"));
        ASSERT_TRUE(last);
        // QRect::bottom() is the last row of pixels inside, hence the 1: a row at top 300 with
        // height 100 has its bottom at 399 and ends at 400.
        EXPECT_EQ(last->bottom() + 1 + MacManagedTranscriptView::endMargin, transcript->viewport()->height());
        EXPECT_EQ(transcript->bottomMessageID(), QStringLiteral("m40"));
        EXPECT_TRUE(drawnInPlace(window, *transcript, QStringLiteral("m40")));
        // Resized back, it is still at its bottom.
        window.resize(700, 560);
        window.grab();
        EXPECT_EQ(transcript->rowArea(QStringLiteral("m40"))->bottom() + 1 + MacManagedTranscriptView::endMargin,
                  transcript->viewport()->height());
        EXPECT_TRUE(drawnInPlace(window, *transcript, QStringLiteral("m40")));
    }
}

} // namespace
} // namespace pelorin::test
