// The detail pane over the real workspace, inbox and advice store on a virtual clock: it redraws
// just after the moments that change it, edits the draft only while it may, sends once, and in
// the questions sheet keeps the keyboard while its answer is sent.

#include "client/core/async/VirtualClock.h"
#include "client/store/DecisionAdviceStore.h"
#include "client/store/DecisionInboxStore.h"
#include "design/DesktopNotice.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/QuestionDetailGallery.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionDetailView.h"
#include "desktop/questions/views/QuestionOptionView.h"
#include "desktop/questions/views/QuestionQueueView.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/InboxStoresOverTls.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace S = gallery::QuestionDetailSamples;

// One computer's questions in memory: the feed and details the test sets; each answer post
// waits `answerDelay` on the virtual clock before the computer accepts it, or refuses it.
class DetailTestComputer final : public AttentionServing, public DecisionAdviceServing {
public:
    // The fixture and the computer share this through one shared_ptr, so a test can change a field
    // at any time and the next call sees it, although the serving methods are const.
    struct State {
        std::vector<AttentionRow> items;
        // Keyed by the item's id. An item that is in the feed but has no entry here can be listed,
        // yet reading its detail gets a 404.
        std::map<QString, AttentionDetail> details;
        // At zero the answer is given without touching the clock, so settling is enough to finish
        // a send. A positive delay holds the send open until the test advances the clock by that
        // much.
        std::chrono::milliseconds answerDelay{0};
        // How the computer takes an answer: completes it, refuses it, or only accepts it for now.
        RuntimeOperationState answerState = RuntimeOperationState::completed;
        // Filled as each post arrives, before its delay, so the size counts posts made and not
        // answers accepted.
        std::vector<AttentionAnswer> answers;
        int advicePosts = 0;
        // The receipt a recommendation post is answered with; none refuses it as busy.
        std::optional<DecisionAdviceReceipt> adviceReceipt;
    };

    // The clock is held by reference and must outlive the computer. The fixture sees to this by
    // declaring its clock before everything that uses it.
    DetailTestComputer(std::shared_ptr<State> state, VirtualClock& clock) : state_(std::move(state)), clock_(clock) {}

    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString>,
                                                                   CancellationToken) const override
    {
        AttentionFeed feed;
        feed.protocolVersion = 1;
        feed.hostId = u"studio-gateway"_s;
        // Milliseconds since the epoch as a double, the unit the samples' times are in. Taking it
        // from the virtual wall clock makes a feed read at the start of a test date from exactly
        // S::nowMs.
        feed.fetchedAt = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    clock_.wall().now().time_since_epoch())
                                    .count());
        feed.items = state_->items;
        feed.completeSources = {u"managed"_s, u"codex"_s, u"owner"_s};
        co_return feed;
    }

    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString id, QString,
                                                                           CancellationToken) const override
    {
        const auto found = state_->details.find(id);
        if (found == state_->details.end())
            co_return Unexpected{RavlinAPIError::http(404, u"{}"_s)};
        // Hands out a copy, so the map keeps the detail for later reads.
        co_return AttentionDetail(found->second);
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString id, AttentionAnswer answer,
                                                                          CancellationToken cancel) const override
    {
        // The coroutine's own share of the state. After the wait only this local and the
        // parameters are read, so the state stays valid even if the computer object is gone by
        // then.
        const std::shared_ptr<State> state = state_;
        // Recorded before the wait so that a second post is counted even while the first is still
        // pending.
        state->answers.push_back(answer);
        if (state->answerDelay.count() > 0) {
            const auto delay = state->answerDelay;
            co_await clock_.monotonic().sleepFor(delay, cancel);
        }
        RuntimeReceipt receipt;
        // The receipt repeats the answer's own operation id, host and revision, so it speaks of
        // the very operation that was sent.
        receipt.id = answer.operationId;
        receipt.target = RuntimeIdentity{answer.hostId, u"attention"_s, id, answer.revision};
        receipt.action = u"attention.answer"_s;
        // Read after the delay, so what counts is the state set when the wait ends, not when the
        // post came in.
        receipt.state = state->answerState;
        if (state->answerState == RuntimeOperationState::rejected)
            receipt.reason = u"stale_revision"_s;
        co_return receipt;
    }

    QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> requestDecisionAdvice(
        QString itemID, DecisionAdviceRequest request, CancellationToken) const override
    {
        // Counted before the refusal below, so a post refused as busy counts as one too.
        ++state_->advicePosts;
        if (!state_->adviceReceipt)
            co_return Unexpected{RavlinAPIError::http(409, uR"({"error":"advice_busy"})"_s)};
        // The test's receipt serves as a template. Request id, item, revision and question are
        // overwritten from the request, so a test fills in only the outcome and its texts, and the
        // receipt still matches whatever the store asked.
        DecisionAdviceReceipt receipt = *state_->adviceReceipt;
        receipt.requestId = request.requestId;
        receipt.itemId = itemID;
        receipt.revision = request.revision;
        receipt.questionId = request.questionId;
        co_return receipt;
    }

    QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> decisionAdvice(QString, QString,
                                                                                CancellationToken) const override
    {
        // There is nothing to read back later: in these tests advice comes from the answer to the
        // post itself.
        co_return Unexpected{RavlinAPIError::http(404, u"{}"_s)};
    }

private:
    std::shared_ptr<State> state_;
    VirtualClock& clock_;
};

// Holds the stores in the order they depend on each other: the runtime, the inbox over it, the
// advice store, then the workspace over both. Members are declared in that order too, with the
// clock first, so it is the last of them to be destroyed.
class QuestionDetailViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The samples' moment is the clock's.
        clock.setWall(std::chrono::system_clock::time_point(std::chrono::milliseconds(qint64(S::nowMs))));
        // The same host id that the computer puts in its feed.
        service->state->status.hostId = u"studio-gateway"_s;
        runtime = std::make_unique<RuntimeStore>(
            persistence, [service = service](const Host&) -> std::shared_ptr<RuntimeServing> { return service; },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        // One object answers for both questions and advice, so both stores work against the same
        // state.
        auto computer = std::make_shared<DetailTestComputer>(state, clock);
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [computer](const Host&) -> std::shared_ptr<AttentionServing> { return computer; }, clock.wall(),
            clock.continuous());
        advice = std::make_unique<DecisionAdviceStore>(
            std::make_shared<AdviceJournalInMemory>(),
            [computer](const Host&) -> std::shared_ptr<DecisionAdviceServing> { return computer; }, clock.wall());
        workspace = std::make_unique<QuestionWorkspace>(*inbox, *advice, clock.wall());
    }

    // Takes things down in the reverse of their building. The view goes first because it was built
    // on the workspace, and the workspace goes before the stores it refers to. The runtime's
    // pending writes are flushed while it and the clock still exist. A test that never called
    // open() leaves the view null, which delete accepts.
    void TearDown() override
    {
        delete view;
        workspace.reset();
        advice.reset();
        inbox.reset();
        if (runtime) {
            run(runtime->flushPersistence());
            runtime.reset();
        }
    }

    // Runs a task to its end without moving time. A task that still waits for a later moment is
    // not done after settling and fails the expectation, so work with a delay has to be driven
    // with clock.advance() instead.
    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }

    // The sample question on the feed, read, chosen and shown.
    void open(const AttentionDetail& detail)
    {
        // Replaces the whole feed, so the inbox holds one row and front() below is sure to be this
        // question.
        state->items = {detail.item};
        state->details[detail.item.id] = detail;
        run(inbox->refresh({S::studio()}));
        ASSERT_EQ(inbox->rows().size(), 1u);
        view = new QuestionDetailView(*workspace, announcer);
        view->resize(760, 900);
        // Shown before the question is chosen, because isVisible() on a child is true only while
        // its parents are visible too, and the tests ask that of many controls.
        view->show();
        run(workspace->select(inbox->rows().front().id()));
        clock.settle();
        ASSERT_EQ(pane()->state().phase, QuestionDetailState::Phase::open);
    }

    // Usable only after open(), since the view is null until then.
    QuestionDetailPane* pane() const { return view->pane(); }

    VirtualClock clock;
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
    std::shared_ptr<DetailTestComputer::State> state = std::make_shared<DetailTestComputer::State>();
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<DecisionAdviceStore> advice;
    std::unique_ptr<QuestionWorkspace> workspace;
    RecordingAnnouncer announcer;
    // A plain pointer that open() sets and TearDown() deletes, so open() is meant to be called
    // once in a test.
    QuestionDetailView* view = nullptr;
};

TEST_F(QuestionDetailViewTest, RedrawsHalfASecondAfterTheItemExpires)
{
    AttentionDetail detail = S::detail({S::choiceQuestion()});
    // Expiry at 5000 ms puts the redraw at 5500 ms: at 5400 the notice is still missing, and 100
    // ms later it is there. Both moments lie well before the fifteen-second backstop and the
    // thirty-second live proof, so neither of those can be what draws it.
    detail.item.expiresAt = S::nowMs + 5000;
    open(detail);
    EXPECT_EQ(pane()->expiryNotice(), nullptr);

    // Nothing changes in any store at the moment itself; only the pane's own schedule redraws it.
    clock.advance(5400ms);
    EXPECT_EQ(pane()->expiryNotice(), nullptr);
    clock.advance(100ms);
    ASSERT_NE(pane()->expiryNotice(), nullptr);
    EXPECT_EQ(pane()->expiryNotice()->message(), QString::fromUtf8(QuestionDetailText::expiredNotice));
    EXPECT_FALSE(pane()->sendButton()->isEnabled());
}

TEST_F(QuestionDetailViewTest, RedrawsHalfASecondAfterTheLiveProofLapses)
{
    open(S::detail({S::choiceQuestion()}));
    // The stale notice is a standing widget that is shown and hidden, so it is asked for its
    // visibility. The expiry notice is absent until needed, so it is compared with null.
    EXPECT_FALSE(pane()->staleNotice()->isVisible());

    // At the proof's last millisecond the question is still live; half a second on it is not.
    clock.advance(30s);
    EXPECT_FALSE(pane()->staleNotice()->isVisible());
    EXPECT_TRUE(pane()->sendButton()->isVisible());
    // The total is now 30.5 s, which is no multiple of the backstop's fifteen seconds, so the
    // redraw has to come from the proof's own deadline.
    clock.advance(500ms);
    EXPECT_TRUE(pane()->staleNotice()->isVisible());
    for (QuestionOptionView* row : pane()->optionRows())
        EXPECT_FALSE(row->isEnabled());
}

TEST_F(QuestionDetailViewTest, TheBackstopRedrawsEveryFifteenSecondsWithoutDeadlines)
{
    // A saved project request whose owner direction is dated ten seconds ahead: it is trusted only
    // from then on, and nothing in the stores changes at that moment.
    AttentionDetail detail = S::detail({S::choiceQuestion("q-1"), S::choiceQuestion("q-2")});
    detail.item.source = u"owner"_s;
    detail.item.provenance.reset();
    AttentionDirection direction;
    direction.status = u"required"_s;
    direction.basis = u"source-review"_s;
    direction.question = u"Pick the sync store"_s;
    direction.why = u"The migration waits for it."_s;
    // The direction counts from 10 s on, but the headline still shows the item's summary at 14.9 s
    // and changes at 15 s. That gap shows the change was picked up by the backstop and not by a
    // deadline of its own.
    direction.reviewedAt = S::nowMs + 10'000;
    detail.item.direction = direction;
    // Times no date can hold are no deadlines, and break nothing.
    detail.item.expiresAt = 1e300;
    open(detail);
    EXPECT_EQ(pane()->requestHeadline()->text(), detail.item.summary);

    clock.advance(14'900ms);
    EXPECT_EQ(pane()->requestHeadline()->text(), detail.item.summary);
    clock.advance(100ms);
    EXPECT_EQ(pane()->requestHeadline()->text(), u"Pick the sync store"_s);
}

TEST_F(QuestionDetailViewTest, ChoosingWritingAndSuggestionsKeepOneKindOfAnswerPerQuestion)
{
    open(S::detail({S::choiceQuestion()}));
    QTest::mouseClick(pane()->optionRows()[1], Qt::LeftButton);
    clock.settle();
    // Option rows count from zero, as the sample's choice ids do: row 1 is choice-1.
    EXPECT_EQ(workspace->draft().choices.at(u"q-1"_s), std::set<QString>{u"choice-1"_s});
    EXPECT_TRUE(pane()->optionRows()[1]->state().selected);

    pane()->answerEditor()->setFocus();
    QTest::keyClicks(pane()->answerEditor(), u"Neither"_s);
    clock.settle();
    EXPECT_EQ(workspace->draft().text.at(u"q-1"_s), u"Neither"_s);
    // Writing leaves the question's entry in place with an empty set, so at() still finds it.
    // Choosing an option, further down, removes the text entry altogether, hence contains() there.
    EXPECT_TRUE(workspace->draft().choices.at(u"q-1"_s).empty());
    EXPECT_FALSE(pane()->optionRows()[1]->state().selected);
    // The redraws that typing causes must leave the keyboard in the editor, or the owner would
    // lose it in the middle of a word.
    EXPECT_TRUE(pane()->answerEditor()->hasFocus());

    QTest::mouseClick(pane()->optionRows()[0], Qt::LeftButton);
    clock.settle();
    EXPECT_FALSE(workspace->draft().text.contains(u"q-1"_s));
    EXPECT_EQ(pane()->answerEditor()->toPlainText(), QString());
}

TEST_F(QuestionDetailViewTest, SendingDisablesRowsRefreshAndWritesAndCtrlReturnSendsOnce)
{
    open(S::detail({S::choiceQuestion()}));
    // Keeps the answer on its way until the clock is advanced, so the sending state can be looked
    // at in between.
    state->answerDelay = 5s;
    QTest::mouseClick(pane()->optionRows()[0], Qt::LeftButton);
    clock.settle();
    ASSERT_TRUE(pane()->sendButton()->isEnabled());

    pane()->answerEditor()->setFocus();
    // Two presses within one turn: the second finds the send started.
    QTest::keyClick(pane()->answerEditor(), Qt::Key_Return, Qt::ControlModifier);
    // Nothing is settled between the presses, so this one arrives before the pane has had a turn
    // to redraw. What stops it must be the workspace's own state and not a control that has
    // already been turned off.
    QTest::keyClick(pane()->answerEditor(), Qt::Key_Return, Qt::ControlModifier);
    clock.settle();
    ASSERT_TRUE(workspace->sending());
    EXPECT_EQ(pane()->sendButton()->text(), u"Sending answer\u2026"_s);
    EXPECT_FALSE(pane()->sendButton()->isEnabled());
    EXPECT_FALSE(pane()->refreshButton()->isEnabled());
    for (QuestionOptionView* row : pane()->optionRows())
        EXPECT_FALSE(row->isEnabled());

    // A write that reaches the pane anyway changes nothing and is undone on screen.
    const AttentionDraft before = workspace->draft();
    // setPlainText() goes past a disabled or read-only editor, which key presses would not.
    pane()->answerEditor()->setPlainText(u"late"_s);
    clock.settle();
    EXPECT_EQ(workspace->draft(), before);
    // The draft holds a chosen option and no text, so undoing the write leaves the editor empty.
    EXPECT_EQ(pane()->answerEditor()->toPlainText(), QString());

    clock.advance(5s);
    EXPECT_FALSE(workspace->sending());
    // One recorded post for two presses of Ctrl+Return.
    EXPECT_EQ(state->answers.size(), 1u);
    ASSERT_NE(pane()->statusNotice(), nullptr);
    EXPECT_EQ(pane()->statusNotice()->message(), QString::fromUtf8(QuestionWorkspace::deliveredMessage));
    EXPECT_TRUE(pane()->deliveryCard()->isVisible());
    // The answer is on its way: the saved operation holds sending back.
    EXPECT_FALSE(pane()->sendButton()->isEnabled());
}

TEST_F(QuestionDetailViewTest, MovingThroughTheStepsAnnouncesEachMoveAndCollapsesTheHeading)
{
    AttentionQuestion first = S::choiceQuestion("q-1");
    // A long prompt, so that the heading has something to expand.
    first.prompt = QString(130, u'w');
    AttentionQuestion second = S::choiceQuestion("q-2");
    AttentionQuestion third = S::choiceQuestion("q-3");
    open(S::detail({first, second, third}));
    // Opening a question announces nothing; only the moves between steps do.
    EXPECT_TRUE(announcer.announced().isEmpty());
    EXPECT_FALSE(pane()->previousButton()->isEnabled());
    QTest::mouseClick(pane()->headingToggle(), Qt::LeftButton);
    ASSERT_TRUE(pane()->headingExpanded());

    QTest::mouseClick(pane()->nextButton(), Qt::LeftButton);
    clock.settle();
    // The step counts from zero while the text counts from one, so step 1 reads as question 2 of
    // 3.
    EXPECT_EQ(workspace->step(), 1);
    EXPECT_FALSE(pane()->headingExpanded());
    EXPECT_EQ(pane()->stepText()->text(), u"Question 2 of 3"_s);
    EXPECT_EQ(announcer.announced(), QStringList{u"Question 2 of 3"_s});

    QTest::mouseClick(pane()->nextButton(), Qt::LeftButton);
    clock.settle();
    EXPECT_FALSE(pane()->nextButton()->isEnabled());
    // A click on the disabled button does nothing: the step stays at 2 and no third announcement
    // is made.
    QTest::mouseClick(pane()->nextButton(), Qt::LeftButton);
    clock.settle();
    EXPECT_EQ(workspace->step(), 2);
    EXPECT_EQ(announcer.announced(), (QStringList{u"Question 2 of 3"_s, u"Question 3 of 3"_s}));
}

TEST_F(QuestionDetailViewTest, GetARecommendationShowsTheRefusalOfTheLatestRequest)
{
    // No advice receipt is set, so the computer refuses the post with a 409 and advice_busy, which
    // the pane turns into the sentence expected below.
    open(S::detail({S::choiceQuestion()}));
    ASSERT_TRUE(pane()->adviceBlock()->isVisible());
    ASSERT_TRUE(pane()->adviceButton()->isEnabled());
    QTest::mouseClick(pane()->adviceButton(), Qt::LeftButton);
    clock.settle();
    EXPECT_EQ(state->advicePosts, 1);
    EXPECT_TRUE(pane()->adviceMessage()->isVisible());
    EXPECT_EQ(pane()->adviceMessage()->text(), u"Another recommendation is in progress. Try again shortly."_s);
}

TEST_F(QuestionDetailViewTest, ASuggestedAnswerReplacesTheWrittenTextAndStaysChosenUntilEdited)
{
    DecisionAdviceReceipt receipt;
    receipt.state = u"completed"_s;
    // Recommends by id the second of the two suggestions, so row 1 is the one marked as
    // recommended.
    receipt.recommendation = DecisionRecommendation{u"suggestion-1"_s, u"Offline edits must survive."_s, u"velka"_s};
    receipt.summary = u"Two ways to keep offline edits."_s;
    receipt.suggestedAnswers = std::vector<DecisionSuggestedAnswer>{
        {u"suggestion-0"_s, u"Use Postgres"_s, u"Use the shared Postgres."_s, u"One source of truth."_s},
        {u"suggestion-1"_s, u"Use SQLite"_s, u"Use SQLite on the device."_s, u"Edits stay local until sync."_s}};
    state->adviceReceipt = receipt;
    AttentionQuestion open = S::choiceQuestion();
    // With no choices to pick from, writing is the only way to answer, and the text field is
    // titled as the answer itself.
    open.choices = {};
    // The local question named open hides the fixture's method, so the call needs this.
    this->open(S::detail({open}));
    EXPECT_EQ(pane()->freeTextTitle()->text(), u"Your answer"_s);

    QTest::mouseClick(pane()->adviceButton(), Qt::LeftButton);
    clock.settle();
    ASSERT_EQ(pane()->suggestionRows().size(), 2u);
    EXPECT_TRUE(pane()->recommendationCard()->isVisible());
    EXPECT_EQ(pane()->recommendationTitle()->text(), u"Recommended"_s);
    EXPECT_FALSE(pane()->adviceBlock()->isVisible());
    EXPECT_TRUE(pane()->suggestionRows()[1]->state().recommended);

    pane()->answerEditor()->setFocus();
    QTest::keyClicks(pane()->answerEditor(), u"Mine"_s);
    clock.settle();
    QTest::mouseClick(pane()->suggestionRows()[1], Qt::LeftButton);
    clock.settle();
    // What goes into the draft is the suggestion's full answer, not its title "Use SQLite", and it
    // replaces the "Mine" typed before.
    EXPECT_EQ(workspace->draft().text.at(u"q-1"_s), u"Use SQLite on the device."_s);
    // A chosen suggestion is kept as written text. It is marked selected in its row without being
    // entered among the question's choices.
    EXPECT_TRUE(workspace->draft().choices.at(u"q-1"_s).empty());
    EXPECT_EQ(pane()->answerEditor()->toPlainText(), u"Use SQLite on the device."_s);
    EXPECT_TRUE(pane()->suggestionRows()[1]->state().selected);
    EXPECT_FALSE(pane()->suggestionRows()[0]->state().selected);

    pane()->answerEditor()->setFocus();
    // A single Backspace is edit enough to end the suggestion's selection.
    QTest::keyClick(pane()->answerEditor(), Qt::Key_Backspace);
    clock.settle();
    EXPECT_FALSE(pane()->suggestionRows()[1]->state().selected);
}

TEST_F(QuestionDetailViewTest, AQuestionThatLeavesTheInboxShowsTheQueueHasChanged)
{
    open(S::detail({S::choiceQuestion()}));
    AttentionRow newer = state->items.front();
    // The item keeps its id and changes only its revision. The question that was opened belongs to
    // the earlier revision, so the pane treats it as gone rather than quietly showing the newer
    // one.
    newer.revision = u"rev-4"_s;
    state->items = {newer};
    run(inbox->refresh({S::studio()}));
    clock.settle();
    EXPECT_EQ(pane()->state().phase, QuestionDetailState::Phase::gone);
    EXPECT_TRUE(pane()->gone()->isVisible());
    EXPECT_FALSE(pane()->actionBar()->isVisible());
    EXPECT_TRUE(state->answers.empty());
}

// A press on the open question's pane in the questions sheet, and what the computer makes of the
// answer it sends.
struct PaneKeysRow {
    // Also becomes part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    const char* control;  // the pane's control with the keyboard, by its name
    bool ctrlReturn;      // the answer is sent with Ctrl+Return, else the control is pressed
    RuntimeOperationState taken;  // how the computer takes the answer
    const char* after;    // where the keyboard is once the computer has answered
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PaneKeysRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const PaneKeysRow& row, std::ostream* out) { *out << row.name; }

class QuestionDetailKeysTest : public QuestionDetailViewTest, public testing::WithParamInterface<PaneKeysRow> {
protected:
    // Names the widget that has the keyboard: its object name, its class name if it has none, or
    // "nothing". A failed comparison then tells where the keyboard went.
    static std::string keyboard()
    {
        const QWidget* focused = QApplication::focusWidget();
        if (!focused)
            return "nothing";
        return focused->objectName().isEmpty() ? focused->metaObject()->className()
                                               : focused->objectName().toStdString();
    }
};

// The pane whose control under the keyboard turns off while the answer is sent keeps the keyboard,
// so it never walks on to the queue beside it, where the next arrow opens another question. Once
// the control can be pressed again the keyboard is back on it; once the answer is delivered the
// queue takes it, where the owner chooses the next question; and while its delivery is not yet
// confirmed it is on the check of it.
TEST_P(QuestionDetailKeysTest, TheKeyboardStaysWithThePaneWhileItsAnswerIsSent)
{
    // Builds the whole questions sheet instead of calling open(), because the queue has to be
    // there for the keyboard to be able to stray into it. The fixture's own view stays null.
    const PaneKeysRow& row = GetParam();
    const AttentionDetail detail = S::detail({S::choiceQuestion()});
    AttentionRow other = detail.item;
    other.id = u"item-other"_s;
    other.summary = u"Which port should the preview server use?"_s;
    // The second item gives the queue another row to move to. It has no detail, since this test
    // never opens it.
    state->items = {detail.item, other};
    state->details[detail.item.id] = detail;
    state->answerDelay = 5s;
    state->answerState = row.taken;
    run(inbox->refresh({S::studio()}));
    QuestionQueueView::Environment environment;
    environment.announcer = std::make_shared<RecordingAnnouncer>();
    environment.alertsStatus = [](QWidget* place) { return new QWidget(place); };
    // Lives on the stack, so it is destroyed when the test body ends, before TearDown() resets the
    // workspace it was built on.
    QuestionQueueView sheet(*workspace, std::nullopt, nullptr, environment);
    sheet.resize(900, 700);
    sheet.show();
    // Looked up by item id, so the test does not depend on the order in which the inbox lists the
    // two rows.
    const auto asked = std::find_if(inbox->rows().begin(), inbox->rows().end(),
                                    [&](const HostedAttention& listed) { return listed.item.id == detail.item.id; });
    ASSERT_NE(asked, inbox->rows().end());
    run(workspace->select(asked->id()));
    auto* shown = qobject_cast<QuestionDetailView*>(sheet.content()->detailPane());
    ASSERT_TRUE(shown);
    QuestionDetailPane* pane = shown->pane();
    QTest::mouseClick(pane->optionRows()[1], Qt::LeftButton);
    clock.settle();
    ASSERT_TRUE(pane->sendButton()->isEnabled());
    sheet.activateWindow();
    // A widget reports focus only in the active window, so activation is awaited first. This wait
    // runs on real time, not on the virtual clock.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto* control = pane->findChild<QWidget*>(QString::fromLatin1(row.control));
    ASSERT_TRUE(control);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());

    if (row.ctrlReturn)
        QTest::keyClick(control, Qt::Key_Return, Qt::ControlModifier);
    else
        QTest::keyClick(control, Qt::Key_Space);
    // The pane draws the answer on its way on the loop's next turn.
    QCoreApplication::sendPostedEvents();
    // Lets the pane redraw without moving the virtual clock, so the post is still in its
    // five-second wait when the keyboard is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(workspace->sending());
    EXPECT_EQ(keyboard(), "question.detail") << "while the answer is sent";

    // Ends the wait, so the receipt arrives in the state this row asked for.
    ASSERT_TRUE(clock.advance(5s));
    ASSERT_FALSE(workspace->sending());
    EXPECT_EQ(keyboard(), row.after) << "once the computer answered";
}

// From Send the three outcomes lead to three places: the queue when completed, the delivery check
// when only accepted, and Send itself when refused. From an option the keyboard returns to that
// option whether the answer is taken or refused, since the row can be pressed again either way.
INSTANTIATE_TEST_SUITE_P(
    Answers, QuestionDetailKeysTest,
    // A delivered answer holds Send back until its outcome is read.
    testing::Values(
        PaneKeysRow{"SendTaken", "question.send", false, RuntimeOperationState::completed, "questions.queue"},
        PaneKeysRow{"SendAcceptedOnly", "question.send", false, RuntimeOperationState::accepted,
                    "question.delivery.check"},
        PaneKeysRow{"SendRefused", "question.send", false, RuntimeOperationState::rejected, "question.send"},
        PaneKeysRow{"CtrlReturnOnSendTaken", "question.send", true, RuntimeOperationState::completed,
                    "questions.queue"},
        PaneKeysRow{"CtrlReturnOnAnOptionTaken", "question.option.choice-1", true, RuntimeOperationState::completed,
                    "question.option.choice-1"},
        PaneKeysRow{"CtrlReturnOnAnOptionRefused", "question.option.choice-1", true, RuntimeOperationState::rejected,
                    "question.option.choice-1"},
        PaneKeysRow{"CtrlReturnOnRefreshRefused", "question.refresh", true, RuntimeOperationState::rejected,
                    "question.refresh"}),
    [](const testing::TestParamInfo<PaneKeysRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelorin::test
