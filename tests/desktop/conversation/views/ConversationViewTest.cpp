/*
 * Checks the conversation pane at two levels. The first tests fill a transcript and the inputs by
 * hand, call ConversationViewState::make and compare the fields it returns, without creating a
 * store or a widget. The later ones put a ConversationView over a LeadConversationStore in a shown
 * window, then set what the store and the view know against the real scroll bar and row widgets.
 * They depend on order: a history answer is queued before the read that takes it, and posted or
 * delayed work runs when the test advances the virtual clock or processes events.
 */
#include "desktop/conversation/views/ConversationView.h"

#include "desktop/conversation/views/ConversationLayoutDelivery.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/ConversationScrollBridge.h"
#include "tests/desktop/conversation/LeadConversationViewportFixture.h"

#include "design/DesktopEmpty.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using Older = ConversationViewState::Older;
using Empty = ConversationViewState::Empty;

// Numbers the messages from 1, so a caller that adds more continues at count + 1, as the held
// messages of the follow cases do. A count of 0 gives a transcript without messages.
LeadTranscript transcriptOfMessages(qsizetype count)
{
    LeadTranscript transcript;
    for (qsizetype i = 1; i <= count; ++i)
        transcript.messages.push_back(historyMessage(i));
    return transcript;
}

// The four fields after the name are what the transcript and the inputs are set to; the last three
// are what make must return for them.
struct OlderCase {
    const char* name;
    qsizetype messages;
    bool olderCursor;
    bool reachedStart;
    bool loadingOlder;
    Older older;
    // Read as UTF-8, because the loading title ends in an ellipsis character outside ASCII.
    const char* title;
    bool enabled;
};

class ConversationOlderControl : public testing::TestWithParam<OlderCase> {};

TEST_P(ConversationOlderControl, FollowsTheCursorTheCountAndTheLoad)
{
    const OlderCase& c = GetParam();
    LeadTranscript transcript = transcriptOfMessages(c.messages);
    // The cases vary only whether there is a cursor; its text is the same wherever one is set.
    if (c.olderCursor)
        transcript.olderCursor = QStringLiteral("c1");
    transcript.reachedStart = c.reachedStart;
    ConversationViewState::Inputs in;
    // The inputs take the transcript by address, so it has to stay alive until make has returned.
    in.transcript = &transcript;
    in.loadingOlder = c.loadingOlder;
    const ConversationViewState state = ConversationViewState::make(in);
    EXPECT_EQ(state.older, c.older);
    // Compared in every case, also where no button is due: the title stays "Load earlier messages"
    // unless a load is running.
    EXPECT_EQ(state.olderTitle, QString::fromUtf8(c.title));
    EXPECT_EQ(state.olderEnabled, c.enabled);
}

// 1999 and 2000 messages stand on either side of the limit: with a cursor, the first still gives
// the button and the second gives the notice. A reached start is told only when there is a message
// to stand under it, so 1 message gives beginning and 0 gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationOlderControl,
    testing::Values(OlderCase{"cursorBelowTheLimit", 1999, true, false, false, Older::button, "Load earlier messages", true},
                    OlderCase{"cursorAtTheLimit", 2000, true, false, false, Older::limitNotice, "Load earlier messages", true},
                    OlderCase{"loading", 3, true, false, true, Older::button, "Loading earlier messages…", false},
                    OlderCase{"startReached", 1, false, true, false, Older::beginning, "Load earlier messages", true},
                    OlderCase{"startReachedEmpty", 0, false, true, false, Older::none, "Load earlier messages", true},
                    OlderCase{"neither", 4, false, false, false, Older::none, "Load earlier messages", true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ConversationViewStateTest, TheLimitNoticeNamesTheLimit)
{
    // The number in this text is the limit the cases above test with 2000 messages, so a change of
    // the limit has to reach both.
    EXPECT_EQ(ConversationViewState::limitNotice(),
              QStringLiteral("The earliest 2000 loaded messages are shown. Open the conversation on that computer to "
                             "read further back."));
}

struct FollowCase {
    const char* name;
    bool follows;
    bool unseen;
    qsizetype held;
    bool resume;
    // No value means that no title may be there at all, which the comparison keeps apart from an
    // empty title.
    std::optional<const char*> title;
};

class ConversationFollowControls : public testing::TestWithParam<FollowCase> {};

TEST_P(ConversationFollowControls, ShowExactlyWhileTheStoreSaysSo)
{
    const FollowCase& c = GetParam();
    LeadTranscript transcript = transcriptOfMessages(2);
    // The transcript shows messages 1 and 2, so the held ones start at 3: three held are messages
    // 3, 4 and 5.
    for (qsizetype i = 0; i < c.held; ++i)
        transcript.pendingLatest.push_back(historyMessage(3 + i));
    ConversationViewState::Inputs in;
    in.transcript = &transcript;
    in.follows = c.follows;
    in.hasUnseenMessages = c.unseen;
    const ConversationViewState state = ConversationViewState::make(in);
    EXPECT_EQ(state.showsResumeFollowing, c.resume);
    EXPECT_EQ(state.newMessagesTitle, c.title ? std::optional(QString::fromUtf8(*c.title)) : std::nullopt);
}

// Unseen messages alone give the bare title, and a count is added once some are held: 3 held gives
// "New messages · 3 held". The way back to following is offered in every case that does not
// follow, with or without new messages.
INSTANTIATE_TEST_SUITE_P(Cases, ConversationFollowControls,
                         testing::Values(FollowCase{"following", true, false, 0, false, std::nullopt},
                                         FollowCase{"readingBack", false, false, 0, true, std::nullopt},
                                         FollowCase{"unseen", false, true, 0, true, "New messages"},
                                         FollowCase{"threeHeld", false, true, 3, true, "New messages · 3 held"},
                                         FollowCase{"thousandsHeld", false, true, 500, true, "New messages · 500 held"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The texts are compared as whole vectors, so the notices must come in the order of the gaps, with
// nothing extra between them.
TEST(ConversationViewStateTest, EveryListedGapHasTheTextOfItsKindAndTheBudgetGapIsLeftToTheMessage)
{
    using K = LeadHistoryGapKind;
    LeadTranscript transcript = transcriptOfMessages(2);
    const std::vector<std::pair<K, QString>> cases{
        {K::recordTooLarge, "One stored message was too large to read here."},
        {K::unparsableRecord, "One stored record could not be read."},
        {K::incompleteRecord, "One record was still being written when it was read."},
        {K::sourceReplaced, "The stored conversation was replaced while it was being read."},
        {K::localBoundReached, "That computer reported reaching a local reading limit."},
        {K::unknown, "Part of the stored conversation could not be read."},
    };
    // Gives each gap a place of its own: the six kinds with a text take 0 to 5, and
    // windowExhausted takes 6.
    double offset = 0;
    for (const auto& [kind, text] : cases)
        transcript.gaps.push_back({kind, offset++});
    // Has no entry among the expected texts, so a notice made for it would fail the comparison.
    transcript.gaps.push_back({K::windowExhausted, offset++});
    // Counts gaps that are not in the list. Seven gaps are listed and six of them give a notice;
    // this count adds one closing notice, which makes seven texts in all.
    transcript.unlistedGaps = 4;
    ConversationViewState::Inputs in;
    in.transcript = &transcript;
    const ConversationViewState state = ConversationViewState::make(in);

    std::vector<QString> texts;
    for (const ConversationTranscriptNotice& notice : state.notices)
        texts.push_back(notice.text);
    std::vector<QString> expected;
    for (const auto& [kind, text] : cases)
        expected.push_back(text);
    expected.push_back(QStringLiteral(
        "At least 4 further places in the stored conversation could not be read and are not listed here."));
    EXPECT_EQ(texts, expected);
}

// The three fields after the name are inputs, the last two the expected result.
struct EmptyCase {
    const char* name;
    qsizetype messages;
    bool unavailable;
    bool loading;
    Empty empty;
    bool retryEnabled;
};

class ConversationEmptyState : public testing::TestWithParam<EmptyCase> {};

TEST_P(ConversationEmptyState, TakesTheFirstMatch)
{
    const EmptyCase& c = GetParam();
    const LeadTranscript transcript = transcriptOfMessages(c.messages);
    ConversationViewState::Inputs in;
    in.transcript = &transcript;
    in.historyUnavailable = c.unavailable;
    in.loadingLatest = c.loading;
    in.emptyTitle = QStringLiteral("No conversation yet");
    const ConversationViewState state = ConversationViewState::make(in);
    EXPECT_EQ(state.empty, c.empty);
    // With messages there is no empty block, so its retry and title are not compared; the
    // retryEnabled of the "messages" case has no effect.
    if (c.empty != Empty::none) {
        EXPECT_EQ(state.retryEnabled, c.retryEnabled);
        EXPECT_EQ(state.emptyTitle, QStringLiteral("No conversation yet"));
    }
}

// The order of precedence shows where flags are set together: one message wins over both
// unavailable and loading, and unavailable wins over loading, which then shows only as a disabled
// retry.
INSTANTIATE_TEST_SUITE_P(Cases, ConversationEmptyState,
                         testing::Values(EmptyCase{"unavailable", 0, true, false, Empty::unavailable, true},
                                         EmptyCase{"unavailableWhileLoading", 0, true, true, Empty::unavailable, false},
                                         EmptyCase{"loading", 0, false, true, Empty::loading, false},
                                         EmptyCase{"nothingYet", 0, false, false, Empty::plain, true},
                                         EmptyCase{"messages", 1, true, true, Empty::none, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// The real pane over a real store, in a window on the offscreen platform; time is the virtual
// clock's, and the store's history is read from the fixture's double.
class ConversationPane : public ViewportFixture {
protected:
    QWidget window;
    // Null until SetUp has built it. GoogleTest runs TearDown even after a failed SetUp, and
    // deleting a null pointer does nothing.
    ConversationView* view = nullptr;

    // The answer for the pane's read is queued before the view is shown. A failed assertion here
    // keeps the test body from running, so the tests can rely on a shown pane that has settled.
    void SetUp() override
    {
        ViewportFixture::SetUp();
        showFiveMessages();
        history->answers.push_back(historyPage("acct", "t1", 5, 5));  // the pane's own read on show
        ConversationView::Environment environment;
        environment.monotonic = &clock.monotonic();
        environment.continuous = &clock.continuous();
        environment.placeLoopsRun = [] { return false; };
        view = new ConversationView(*store, std::move(environment), &window);
        (new QVBoxLayout(&window))->addWidget(view);
        window.resize(360, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // One virtual second is far more than the 34 ms a new layout stays pending, so the first
        // layout has been delivered before a test starts.
        clock.advance(1s);
        ASSERT_TRUE(view->scrollController().isPrecise());
        // Without overflow the maximum would be 0 and equal to the value at any time, and every
        // check for standing at the end would pass without proving anything.
        ASSERT_GT(bar()->maximum(), 0) << "the five rows must overflow the pane";
    }

    void TearDown() override
    {
        // The view refers to the store and the fixture's clocks, so it goes before the base class
        // takes its part down. Deleting it also removes it from the window's children, so the
        // window does not delete it again.
        delete view;
        ViewportFixture::TearDown();
    }

    QScrollBar* bar() const { return view->scrollArea()->verticalScrollBar(); }
    // Gives null when no button has the name, so callers assert the result before using it.
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(QString::fromUtf8(name)); }

    // Turns the wheel one step back over the newest row, as a user would. The assertion inside
    // returns from this helper only; the test that called it goes on.
    void wheelUp()
    {
        QWidget* const target = view->row(QStringLiteral("m5"));
        ASSERT_TRUE(target);
        const QPointF at(10, 10);
        // An angle of 120 is one notch of a common wheel, and a positive one scrolls towards the
        // start. The pixel delta is left empty, as it is for a wheel without fine steps.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Makes spontaneous() true, as for input that comes from the window system; an event made
        // by a program reports false.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // Called directly, because sendEvent would clear the spontaneous mark again. notify also
        // offers a wheel event that the row does not accept to its parents, which is how it gets
        // to the scroll area.
        QApplication::instance()->notify(target, &wheel);
    }
};

TEST_F(ConversationPane, StartsAtTheNewestMessageWithOneCommandPerformedOnce)
{
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_TRUE(store->isFollowingLatest());
    EXPECT_EQ(store->performedScrollCommands(), 1);
    EXPECT_FALSE(store->hasUndeliveredScrollCommand());
    EXPECT_EQ(view->scrollArea()->objectName(), QStringLiteral("conversation.scroll"));
    EXPECT_EQ(view->scrollArea()->widget()->objectName(), QStringLiteral("conversation.content"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("conversation.bottom")));

    // Further updates with nothing new perform nothing again.
    view->update();
    clock.advance(1s);
    EXPECT_EQ(store->performedScrollCommands(), 1);
}

TEST_F(ConversationPane, AppendingWhileFollowingStaysAtTheEndAndKeepsEveryRowWidget)
{
    // Kept to compare addresses later: the rows must be the same widgets after the append, not
    // equal ones built anew.
    QWidget* const first = view->row(QStringLiteral("m1"));
    QWidget* const last = view->row(QStringLiteral("m5"));
    ASSERT_TRUE(first && last);
    const int before = bar()->maximum();

    history->answers.push_back(historyPage("acct", "t1", 6, 6));
    refresh(true);
    clock.advance(1s);

    EXPECT_EQ(view->row(QStringLiteral("m1")), first);
    EXPECT_EQ(view->row(QStringLiteral("m5")), last);
    ASSERT_TRUE(view->row(QStringLiteral("m6")));
    EXPECT_GT(bar()->maximum(), before);
    // The maximum has grown by now, so a bar left at its old value would fail here.
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_TRUE(store->isFollowingLatest());
}

TEST_F(ConversationPane, AWheelStepUpShowsJumpToLatestWhichReturns)
{
    QPushButton* const jump = button("conversation.resumeFollowing");
    ASSERT_TRUE(jump);
    EXPECT_FALSE(jump->isVisible());

    wheelUp();
    clock.advance(1s);
    EXPECT_FALSE(store->isFollowingLatest());
    EXPECT_LT(bar()->value(), bar()->maximum());
    EXPECT_TRUE(jump->isVisible());

    // Taken after the wheel step has settled, so that only commands caused by the click count
    // below.
    const qint64 performed = store->performedScrollCommands();
    jump->click();
    clock.advance(1s);
    EXPECT_TRUE(store->isFollowingLatest());
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_GT(store->performedScrollCommands(), performed);
    EXPECT_FALSE(store->hasUndeliveredScrollCommand());
    EXPECT_FALSE(jump->isVisible());
}

TEST_F(ConversationPane, ChoosingAllActivityGoesThroughTheStore)
{
    auto* const filter = view->findChild<QWidget*>(QStringLiteral("conversation.activityFilter"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->accessibleName(), QStringLiteral("Conversation view"));
    const auto segments = filter->findChildren<QPushButton*>();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[1]->text(), QStringLiteral("All activity"));
    segments[1]->click();
    // The store changes during the click itself; the segment's checked mark is looked at after the
    // clock has moved and the view has caught up.
    EXPECT_TRUE(store->showsActivity());
    clock.advance(1s);
    EXPECT_TRUE(segments[1]->isChecked());
    segments[0]->click();
    EXPECT_FALSE(store->showsActivity());
}

TEST_F(ConversationPane, AnEpochChangeDropsTheLayoutMeasuredBefore)
{
    QWidget* const last = view->row(QStringLiteral("m5"));
    ASSERT_TRUE(last);
    last->setMinimumHeight(last->height() + 300);  // a new layout, pending for 34 ms
    // Gives the layout request a few turns to arrive. The virtual clock stands still meanwhile, so
    // the 34 ms cannot run out and deliver the layout before the epoch changes.
    for (int turn = 0; turn < 4 && !view->layoutDelivery().hasPending(); ++turn)
        QCoreApplication::processEvents();
    // Needed for the end of the test to mean something: with nothing pending, the last two checks
    // would hold anyway.
    ASSERT_TRUE(view->layoutDelivery().hasPending());

    const QUuid before = store->epoch();
    setRows({});  // the lead goes: another conversation, another epoch
    store->synchronize();
    ASSERT_NE(store->epoch(), before);
    view->update();
    // The clock has not moved since the layout became pending, so it is gone because the update
    // dropped it, not because its time came.
    EXPECT_FALSE(view->layoutDelivery().hasPending());
    EXPECT_FALSE(view->layoutDelivery().isScheduled());
}

TEST_F(ConversationPane, EveryAppearanceAsksTheComposerForFocus)
{
    ASSERT_TRUE(store->composerFocusRequest());
    int asked = 0;
    // Connected after SetUp has shown the pane, so the first appearance is not counted and hiding
    // and showing it adds exactly one.
    QObject::connect(view, &ConversationView::composerFocusRequested, [&asked] { ++asked; });
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
}

// The view's own top of a row, against the transcript's viewport.
int topInViewport(const ConversationView& view, const QWidget& row)
{
    // 0 is the upper edge of the viewport and negative values lie above it. A row is wholly out of
    // sight above when this plus its height is at most 0: a top of -140 with a height of 60 ends
    // at -80.
    return row.mapTo(view.scrollArea()->viewport(), QPoint(0, 0)).y();
}

TEST_F(ConversationPane, AStaleScrollRequestRunsNothing)
{
    QWidget* const first = view->row(QStringLiteral("m1"));
    ASSERT_TRUE(first);
    wheelUp();
    clock.advance(1s);
    ASSERT_FALSE(store->isFollowingLatest());
    const qint64 performed = store->performedScrollCommands();
    std::vector<int> moves;
    // Records moves only from here on; those of the wheel step are already over.
    QObject::connect(bar(), &QScrollBar::valueChanged, [&moves](int value) { moves.push_back(value); });

    // The view posts a move to the newest message for a later turn; by then the store has replaced
    // it with an alignment of m1.
    store->setPreciseScrolling(false);
    store->jumpToLatest();
    // A copy, since the store's own request is about to be replaced and this one is handed back to
    // it at the end.
    const ConversationScrollRequest stale = *store->scrollRequest();
    ASSERT_EQ(stale.target, ConversationScrollTarget::latest());
    view->update();
    store->restore(ConversationReadingAnchor{QStringLiteral("m1"), 0});
    // The restore publishes its command only once a measurement arrives. No row frames are passed,
    // just the content height, the offset and the viewport height.
    measure(view->scrollArea()->widget()->height(), bar()->value(), {}, view->scrollArea()->viewport()->height());
    ASSERT_TRUE(store->scrollRequest());
    const ConversationScrollRequest current = *store->scrollRequest();
    ASSERT_EQ(current.target, ConversationScrollTarget::message(QStringLiteral("m1")));
    clock.advance(1s);

    // One more, not two: the withdrawn move to the newest message must not be counted as
    // performed.
    EXPECT_EQ(store->performedScrollCommands(), performed + 1);
    EXPECT_EQ(store->performedScrollCommand(), current.id);
    ASSERT_EQ(moves.size(), 1u) << "one move, the current command's";
    // The stale command would have moved the bar to its maximum, so this tells whose move the
    // single one was.
    EXPECT_NE(moves.front(), bar()->maximum());
    EXPECT_EQ(topInViewport(*view, *first), 0);
    // The store itself turns the old request down too, so the view's posted turn is not the only
    // place where it is stopped.
    EXPECT_FALSE(store->beginScrollCommandDelivery(stale));
}

TEST_F(ConversationPane, AStaleScrollRequestWithNoneCurrentLeavesThePlace)
{
    wheelUp();
    clock.advance(1s);
    const int reading = bar()->value();
    const qint64 performed = store->performedScrollCommands();

    // A restore withdraws the posted command and publishes none until it is measured.
    store->jumpToLatest();
    view->update();
    store->restore(ConversationReadingAnchor{QStringLiteral("m2"), 0});
    ASSERT_FALSE(store->scrollRequest());
    // Runs the turn the update posted. The command it was posted for is gone, so neither the bar
    // nor the count may change.
    QCoreApplication::processEvents();

    EXPECT_EQ(bar()->value(), reading);
    EXPECT_EQ(store->performedScrollCommands(), performed);
}

TEST_F(ConversationPane, AMessageTargetBringsThatRowToTheTop)
{
    QWidget* const first = view->row(QStringLiteral("m1"));
    ASSERT_TRUE(first);
    ASSERT_LE(topInViewport(*view, *first) + first->height(), 0) << "m1 starts above the viewport";

    // The reader has scrolled a little; without precise scrolling the store aligns the row it
    // restores instead of shifting by points.
    wheelUp();
    clock.advance(1s);
    // Checked again because the wheel step moved the content: m1 must still be out of sight for
    // the alignment to be what brings it in.
    ASSERT_LE(topInViewport(*view, *first) + first->height(), 0);
    store->setPreciseScrolling(false);
    store->restore(ConversationReadingAnchor{QStringLiteral("m1"), 0});
    measure(view->scrollArea()->widget()->height(), bar()->value(), {}, view->scrollArea()->viewport()->height());
    ASSERT_TRUE(store->scrollRequest());
    const ConversationScrollRequest align = *store->scrollRequest();
    ASSERT_EQ(align.target, ConversationScrollTarget::message(QStringLiteral("m1")));
    clock.advance(1s);

    EXPECT_EQ(store->performedScrollCommand(), align.id);
    EXPECT_EQ(topInViewport(*view, *first), 0);
    // A hidden widget can have the right position as well; its visible region would be empty.
    EXPECT_TRUE(first->visibleRegion().boundingRect().height() > 0);
}

TEST_F(ConversationPane, AShiftWithoutAScrollAreaDoesNothing)
{
    wheelUp();
    clock.advance(1s);
    const int reading = bar()->value();
    // The row frames are in content coordinates, which is why the offset is added: with the bar at
    // 200, m2 is reported at 340, 140 below the viewport's top.
    store->restore(ConversationReadingAnchor{QStringLiteral("m2"), 0});
    // m2 measured 140 points below the top of the viewport: a precise view is told to shift.
    measure(view->scrollArea()->widget()->height(), reading, {{"m2", reading + 140.0, 60}},
            view->scrollArea()->viewport()->height());
    ASSERT_TRUE(store->scrollRequest());
    const ConversationScrollRequest shift = *store->scrollRequest();
    ASSERT_EQ(shift.target.kind, ConversationScrollTarget::Kind::shift);

    // The transcript's scroll area is gone before the view gets to the command.
    view->scrollController().detach();
    ASSERT_FALSE(view->scrollController().scrollArea());
    // The view gets to the shift now and finds no area. It must not report the command as
    // performed, and the store ends up without precise scrolling.
    clock.advance(1s);

    EXPECT_EQ(bar()->value(), reading);
    EXPECT_NE(store->performedScrollCommand(), shift.id);
    EXPECT_FALSE(store->preciseScrolling());
}

// A readiness the test sets, whatever the computers report.
class FixedReadiness final : public AssistantReadinessEvaluating {
public:
    explicit FixedReadiness(AssistantReadiness readiness) : readiness_(readiness) {}
    // Both arguments are ignored, so a case decides the readiness whatever sessions its store
    // knows.
    AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>&, const std::set<QUuid>&) const override
    {
        return readiness_;
    }

private:
    AssistantReadiness readiness_;
};

struct ChecklistCase {
    const char* name;
    AssistantReadiness readiness;
    // Three kinds of slot: one that returns a label, one that is set but returns null, and none
    // set at all.
    enum class Slot { widget, nothing, absent } slot;
    bool leadResolves;
    bool checklistShown;
    bool plainEmpty;  // the usual empty block instead
};

class ConversationPaneChecklist : public LeadConversationFixture, public testing::WithParamInterface<ChecklistCase> {};

TEST_P(ConversationPaneChecklist, ShowsTheSlotsWidgetOnlyWhenComputersReportAndNoneCanRun)
{
    const ChecklistCase& c = GetParam();
    // Readiness is handed over in the constructor, so each case builds its own store before
    // anything is synchronized or shown.
    store = std::make_unique<LeadConversationStore>(
        *runtime, *inbox, *inventory, [this] { return wallNow(); },
        [this](const Host&) -> std::shared_ptr<LeadHistoryServing> { return history; }, nullptr,
        LeadConversationStore::MakeOwnerRequestAPI{}, std::make_shared<FixedReadiness>(c.readiness));
    store->setMonotonicClock(clock.monotonic());
    if (c.leadResolves) {
        // Two empty pages, queued before the lead appears, so that a second read finds an answer
        // as well.
        for (int read = 0; read < 2; ++read)
            history->answers.push_back(historyPage("acct", "t1", 0, 0));
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", leadMetadata))});
    }
    store->synchronize();

    int asked = 0;
    ConversationView::Environment environment;
    environment.monotonic = &clock.monotonic();
    environment.continuous = &clock.continuous();
    environment.placeLoopsRun = [] { return false; };
    if (c.slot != ChecklistCase::Slot::absent) {
        const bool gives = c.slot == ChecklistCase::Slot::widget;
        // asked is captured by reference because the test reads it later, while gives is copied:
        // it ends with this block, long before the view calls the slot.
        environment.paneSlots.checklist = [&asked, gives](LeadConversationStore&, QWidget* parent) -> QWidget* {
            ++asked;
            if (!gives)
                return nullptr;
            auto* checklist = new QLabel(QStringLiteral("What this computer needs"), parent);
            checklist->setObjectName(QStringLiteral("assistant.checklist"));
            return checklist;
        };
    }
    QWidget window;
    auto* const view = new ConversationView(*store, std::move(environment), &window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(360, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    clock.advance(1s);

    auto* const checklist = view->findChild<QWidget*>(QStringLiteral("assistant.checklist"));
    // A label that was never made and one that is hidden both count as not shown.
    EXPECT_EQ(checklist && checklist->isVisible(), c.checklistShown);
    // The state does not depend on the slot: it is checklist even when the slot returns null or is
    // absent, and then neither the label nor the plain block is visible.
    EXPECT_EQ(view->state().empty == ConversationViewState::Empty::checklist,
              c.readiness.reported && !c.readiness.canRun && !c.leadResolves);
    if (view->state().empty != ConversationViewState::Empty::checklist) {
        EXPECT_EQ(asked, 0) << "the slot is asked only for the checklist";
    }
    bool plain = false;
    for (const DesktopEmpty* empty : view->findChildren<DesktopEmpty*>())
        plain = plain || empty->isVisible();
    EXPECT_EQ(plain, c.plainEmpty);
    // Goes while the store, the clocks and asked are still alive. If an assertion returns earlier,
    // the window deletes the view as its child.
    delete view;
}

using Slot = ChecklistCase::Slot;
AssistantReadiness paneReadiness(bool canRun, bool reported)
{
    AssistantReadiness readiness;
    readiness.canRun = canRun;
    readiness.reported = reported;
    return readiness;
}

// The checklist needs all three: something reported, nothing that can run, and no lead. The last
// three cases each change one of these from the first case and get the plain block instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationPaneChecklist,
    testing::Values(ChecklistCase{"reportedNoneCanRun", paneReadiness(false, true), Slot::widget, false, true, false},
                    ChecklistCase{"reportedNoneCanRunSlotGivesNothing", paneReadiness(false, true), Slot::nothing, false, false, false},
                    ChecklistCase{"reportedNoneCanRunNoSlot", paneReadiness(false, true), Slot::absent, false, false, false},
                    ChecklistCase{"reportedOneCanRun", paneReadiness(true, true), Slot::widget, false, false, true},
                    ChecklistCase{"nothingReported", paneReadiness(false, false), Slot::widget, false, false, true},
                    ChecklistCase{"aLeadResolves", paneReadiness(false, true), Slot::widget, true, false, true}),
    [](const auto& test) { return std::string(test.param.name); });


class ConversationPaneUnread : public ViewportFixture {};

TEST_F(ConversationPaneUnread, AFailedReadOffersTryAgainWhichReadsAgain)
{
    // The computer says no assistant is set up there, for this read and the pane's own.
    const GatewayFailure refused{400, QStringLiteral(R"({"code":"lead_source_unavailable"})"), "refused"};
    // One failure for the read made by bindAndRead and one for the read the pane makes when shown,
    // so the history is still unavailable when the button is looked for.
    history->answers.push_back(Unexpected{refused});
    history->answers.push_back(Unexpected{refused});
    bindAndRead();
    ASSERT_TRUE(store->historyUnavailable());
    QWidget window;
    ConversationView::Environment environment;
    environment.monotonic = &clock.monotonic();
    environment.placeLoopsRun = [] { return false; };
    auto* const view = new ConversationView(*store, std::move(environment), &window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(360, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    clock.advance(1s);
    EXPECT_EQ(view->state().empty, ConversationViewState::Empty::unavailable);
    QPushButton* again = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Try again"))
            again = button;
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->isEnabled());

    history->answers.push_back(historyPage("acct", "t1", 2, 2));
    // Counted just before the click, so the check below proves that one click causes exactly one
    // read.
    const size_t reads = history->reads.size();
    again->click();
    clock.advance(1s);
    EXPECT_EQ(history->reads.size(), reads + 1);
    // The answer brought a message, so the empty block has to give way to the row.
    EXPECT_EQ(view->state().empty, ConversationViewState::Empty::none);
    EXPECT_TRUE(view->row(QStringLiteral("m2")));
    delete view;
}

} // namespace
} // namespace pelorin::test
