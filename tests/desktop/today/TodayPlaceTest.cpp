// Today in the desk: the place the window shell gets for Today, over a real coordinator, inbox and
// question workspace reading one page on the test's clock.

#include "client/core/async/VirtualClock.h"
#include "client/store/RuntimeStore.h"
#include "design/PelorinText.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/DeskUnfinishedSummary.h"
#include "desktop/today/views/DashboardView.h"
#include "desktop/today/views/TodayViewBinder.h"
#include "design/PelorinNotice.h"
#include "tests/desktop/today/TodayInboxDashboard.h"
#include "desktop/today/views/TodayPlaceView.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/OneAttentionPage.h"
#include "tests/desktop/today/TodayCoordinator.h"
#include "tests/desktop/today/TodayFixtures.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// The app's stores with the real inbox over a page the test sets, and the question workspace over
// the inbox and the advice store.
class TodayStores : public DeskLiveStores {
public:
    // The stores keep only a reference to the clock, so the clock must outlive them; the fixture
    // declares it ahead of them for that.
    explicit TodayStores(VirtualClock& clock) : clock_(clock) {}

    DeskInboxHandout makeInbox(DeskRuntimeFeed& runtime) override
    {
        // The serving lambda copies the shared pointer, not the page behind it, so rows a test
        // adds later through the stores are in the very page the inbox reads. It ignores the host
        // it is given: every computer would answer with this one page.
        auto made = std::make_unique<DeskDecisionInbox>(
            *runtime.runtimeStore(),
            [page = page](const Host&) -> std::shared_ptr<AttentionServing> { return page; }, clock_.wall(),
            clock_.continuous());
        // The raw pointer is taken before ownership moves to the caller. It stays usable only
        // while the receiver keeps the inbox alive.
        inbox = made.get();
        return made;
    }

    // The workspace needs the concrete inbox and advice stores. If either handout holds another
    // type, a plain store is handed out and `workspace` stays null, which the first test checks
    // before it uses the pointer.
    DeskQuestionsHandout makeQuestions(const DeskInboxHandout& feed, const DeskAdviceHandout& advice) override
    {
        DeskDecisionInbox* desk = feed.as<DeskDecisionInbox>();
        DeskDecisionAdvice* adviceStore = advice.as<DeskDecisionAdvice>();
        if (!desk || !adviceStore)
            return std::make_unique<DeskStore>();
        auto made = std::make_unique<QuestionWorkspace>(desk->store(), adviceStore->store(), clock_.wall());
        workspace = made.get();
        return made;
    }

    std::shared_ptr<OneAttentionPage> page = std::make_shared<OneAttentionPage>();
    DeskDecisionInbox* inbox = nullptr;
    QuestionWorkspace* workspace = nullptr;

private:
    VirtualClock& clock_;
};

class TodayPlaceTest : public testing::Test {
protected:
    TodayPlaceTest()
    {
        // The coordinator is given the stores and the shell is built on the coordinator, so this
        // order is fixed. The settle lets work begun during construction run before a test body
        // looks at anything.
        coordinator = todayCoordinator({todayTower}, defaults, state.path(), clock, stores);
        shell = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        clock.settle();
    }

    ~TodayPlaceTest() override
    {
        // Reverse declaration order alone would destroy these three in the same sequence.
        // Resetting them by hand makes room for a last settle while the clock, the stores and the
        // state directory still exist.
        window.reset();
        shell.reset();
        coordinator.reset();
        clock.settle();
    }

    // Adds one row to the shared page and stamps the page's own fields again. Six calls give one
    // page with six rows, not six pages. The inbox learns of them only at the next `readInbox()`.
    void waitingQuestion(const QString& id)
    {
        AttentionRow row = todayRow(id);
        row.replyKind = u"managed"_s;
        // The observation is stamped with the clock's present time, and the creation time five
        // minutes before it. The first is what lapses when a test advances the clock; the second
        // gives the card its "5 min ago".
        row.provenance = AttentionProvenance{u"live-session"_s, todayMs(clock.wall().now()), u"process-bound-hook"_s};
        row.createdAt = todayMs(clock.wall().now() - 5min);
        stores->page->page.protocolVersion = 1;
        stores->page->page.hostId = u"tower"_s;
        stores->page->page.fetchedAt = todayMs(clock.wall().now());
        stores->page->page.completeSources = {u"codex"_s};
        stores->page->page.items.push_back(row);
    }

    void readInbox()
    {
        // The refresh is only started here and finishes during the settle. A failed assertion
        // leaves this helper but not the test that called it.
        const auto done = started(stores->inbox->store().refresh({todayTower}));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    // Declared first so that it is destroyed last: the stores and the coordinator below are made
    // with it.
    VirtualClock clock{todayNow};
    std::shared_ptr<TodayStores> stores = std::make_shared<TodayStores>(clock);
    QTemporaryDir state;
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    std::unique_ptr<DesktopCoordinator> coordinator;
    std::unique_ptr<DesktopCoordinatorShell> shell;
    // Parent of the views the tests create with `new`; resetting it deletes those still attached.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

TEST_F(TodayPlaceTest, ShowsTheInboxAndOpensAQuestionOnTheSheet)
{
    ASSERT_NE(stores->inbox, nullptr);
    ASSERT_NE(stores->workspace, nullptr);
    // The place over the inbox alone.
    auto* place = new TodayPlaceView(*coordinator, makeTodayInboxDashboard, window.get());
    auto* dashboard = qobject_cast<TodayInboxDashboard*>(place->content());
    ASSERT_NE(dashboard, nullptr);
    // Nothing has been read yet, and the headline says so instead of claiming that there are no
    // questions.
    EXPECT_EQ(dashboard->status()->headline()->text(), u"Checking for questions…"_s);

    // A read of the inbox reaches Today within a turn, with no prompt from the test.
    waitingQuestion(u"q1"_s);
    readInbox();
    // `section(u' ', 2)` drops the first two space-separated words, so "A b 1 question needs you."
    // would compare as "1 question needs you.". What stands before the count is not checked.
    EXPECT_EQ(dashboard->status()->headline()->text().section(u' ', 2), u"1 question needs you."_s);
    ASSERT_EQ(dashboard->list()->cards().size(), 1u);
    // Copied by value, so its id can still be compared after the click, whatever has become of the
    // card.
    const NeedsYouItem item = dashboard->list()->cards().front()->item();
    EXPECT_EQ(item.id, stores->inbox->store().confirmedDecisions().front().id());
    EXPECT_EQ(dashboard->list()->cards().front()->detail()->text(), u"Codex · 5 min ago"_s);

    // A project destination is set beforehand so that the click has something to clear; otherwise
    // the `nullopt` check below would prove nothing.
    stores->workspace->setProjectDestination(ProjectQuestionsDestination{todayTower, u"app"_s});
    dashboard->list()->cards().front()->answerButton()->click();
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::questions);
    EXPECT_EQ(coordinator->place(), DeskPlace::today);
    EXPECT_EQ(stores->workspace->projectDestination(), std::nullopt);
    // The sheet and the destination are checked straight after the click, but the selection only
    // after pending work has run.
    clock.settle();
    EXPECT_EQ(stores->workspace->selectedID(), item.id);

    // The question's live proof lapses: the inbox says so and the card goes, with no read.
    clock.advance(31s);
    // The page still holds the row and nobody has read it again. The card leaves only because the
    // observation stamped above is now 31 s old.
    EXPECT_TRUE(dashboard->list()->cards().empty());
    EXPECT_EQ(dashboard->status()->headline()->text(), u"Nothing needs you right now."_s);
    EXPECT_EQ(dashboard->emptyLine()->text(), u"No questions waiting."_s);
}

TEST_F(TodayPlaceTest, TheShellsTodayHoldsTheDashboard)
{
    DesktopScreens screens;
    auto* place = qobject_cast<TodayPlaceView*>(screens.today(*shell, window.get()));
    ASSERT_NE(place, nullptr);
    EXPECT_NE(qobject_cast<DashboardView*>(place->content()), nullptr);
}

TEST_F(TodayPlaceTest, TheDashboardOpensTheUnfinishedListWhenAskedWhileShown)
{
    DeskUnfinishedSummary summary;
    auto* view = new DashboardView(&clock.continuous(), window.get());
    auto* binder = new TodayViewBinder(*view, *coordinator, {}, {}, &summary);
    // Asked while no Today screen shows: the list waits for the screen.
    summary.setOpenRequested(true);
    clock.settle();
    // The request is not used up while the window is hidden; showing the window opens the list and
    // clears the flag.
    EXPECT_FALSE(binder->showingUnfinished());
    window->show();
    clock.settle();
    EXPECT_TRUE(binder->showingUnfinished());
    EXPECT_FALSE(summary.openRequested());
    // The fixture reads nothing, and says so.
    ASSERT_NE(view->placeholderNotice(), nullptr);
    EXPECT_EQ(view->placeholderNotice()->message(), u"Offline fixture: no computer readings are made."_s);

    // Closed first, so that the second request has a closed list to open.
    binder->setShowingUnfinished(false);
    clock.settle();
    EXPECT_FALSE(binder->showingUnfinished());
    // Asked while shown: at once.
    summary.setOpenRequested(true);
    // There is no settle between the request and this check: a visible screen must answer within
    // the call itself.
    EXPECT_TRUE(binder->showingUnfinished());
    EXPECT_FALSE(summary.openRequested());
    // The binder was given a pointer to the local summary, while the window would keep the view
    // until teardown, after the summary is gone. Deleting the view here ends it first.
    delete view;
}

TEST_F(TodayPlaceTest, TheDashboardOpensAProjectInTheWorkPlace)
{
    auto* view = new DashboardView(&clock.continuous(), window.get());
    DeskUnfinishedSummary summary;
    auto* binder = new TodayViewBinder(*view, *coordinator, {}, {}, &summary);
    // Opens the questions sheet first, so the `nullopt` check below shows that opening a project
    // also closes the sheet.
    coordinator->go(TodayDashboard::questionsSheet());
    binder->openProject(u"mobile-app"_s);
    EXPECT_EQ(coordinator->portfolioProjectRequest(), u"mobile-app"_s);
    EXPECT_EQ(coordinator->workPane(), DeskWorkPane::portfolio);
    EXPECT_EQ(coordinator->place(), DeskPlace::work);
    EXPECT_EQ(coordinator->deskSheet(), std::nullopt);
    delete view;
}

TEST_F(TodayPlaceTest, ShowAllOpensTheSheet)
{
    for (int i = 0; i < 6; ++i)
        waitingQuestion(u"q"_s + QString::number(i));
    // The read comes before the place is built, so the place must show what the inbox already
    // holds, without a further change to prompt it.
    readInbox();
    // The place over the inbox alone.
    auto* place = new TodayPlaceView(*coordinator, makeTodayInboxDashboard, window.get());
    auto* dashboard = qobject_cast<TodayInboxDashboard*>(place->content());
    ASSERT_NE(dashboard, nullptr);
    // Six questions wait, but the list stops at five cards; the button's label counts all six, not
    // the one left over.
    EXPECT_EQ(dashboard->list()->cards().size(), 5u);
    EXPECT_EQ(dashboard->list()->showAllButton()->text(), u"Show all 6"_s);
    dashboard->list()->showAllButton()->click();
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::questions);
}

} // namespace
} // namespace pelorin::test
