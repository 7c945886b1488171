#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;

class StoreTeardownTest : public StoreSessionsTest {
protected:
    // The store times its deadlines on the test's virtual clock.
    TerminalWorkspaceStore& readyOnVirtualTime()
    {
        store = std::make_unique<TerminalWorkspaceStore>(journal, runner, sockets, environment, false, clock.wall(),
                                                         clock.continuous(), [] { return QStringList{}; });
        awaitTask(store->restore());
        EXPECT_TRUE(store->canCreateSessions());
        return *store;
    }

    // Two running panes, the second left in copy mode by a search; each has a detach handler.
    void twoPanesOneSearched()
    {
        readyOnVirtualTime();
        plain = attached(u"Plain"_s);
        searched = attached(u"Searched"_s, &searchedSpec);
        ASSERT_TRUE(typeLine(searched, u"printf 'm%sk\\n' ar"_s, u"mark"_s));
        const auto found = awaitTask(store->searchHistory(searched, searchedSpec.id, u"mark"_s, false));
        ASSERT_TRUE(found && *found == TerminalHistorySearchResult::match);
        ASSERT_TRUE(inMode(searched));
        for (const QUuid& pane : {plain, searched})
            store->setDetachHandler(pane, [this, pane] { stopped.push_back(pane); });
    }

    QUuid plain;
    QUuid searched;
    TerminalLaunchSpec searchedSpec;
    std::vector<QUuid> stopped;
};

TEST_F(StoreTeardownTest, LeavesCopyModeStopsEveryClientAndEndsNoSession)
{
    twoPanesOneSearched();
    const TerminalWorkspaceRecord before = store->record();
    const QStringList names = sessionNames(store->socketPath());

    store->presentationTeardown();
    EXPECT_EQ(stopped.size(), 2u);
    EXPECT_TRUE(store->launchRequests().empty());
    EXPECT_EQ(store->rendererGeneration(searched), searched);
    clock.settle();
    clients.clear();
    awaitTask(store->reconcile(searched));

    EXPECT_FALSE(inMode(searched));
    EXPECT_FALSE(store->historyPanes().contains(searched));
    EXPECT_EQ(clock.sleepers(), 0u);  // the deadline's timer went with the finished clean-up
    EXPECT_EQ(sessionNames(store->socketPath()), names);
    EXPECT_EQ(store->record(), before);
    EXPECT_EQ(runner->count(u"kill-session"_s), 0);
    EXPECT_EQ(paneState(searched), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));

    // Nothing is left to stop a second time.
    store->presentationTeardown();
    EXPECT_EQ(stopped.size(), 2u);
}

TEST_F(StoreTeardownTest, AStuckCleanupIsCancelledAfterOneSecond)
{
    twoPanesOneSearched();
    const QStringList names = sessionNames(store->socketPath());
    runner->holding = true;
    const std::size_t commands = runner->commands.size();

    store->presentationTeardown();
    ASSERT_EQ(runner->held, 1);
    clock.advance(999ms);
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(clock.sleepers(), 0u);
    runner->release();
    clock.settle();

    // The held ownership check was the clean-up's last command: tmux was never asked for the mode.
    EXPECT_EQ(runner->commands.size(), commands + 1);
    EXPECT_EQ(runner->count(u"#{pane_in_mode}"_s), 0);
    EXPECT_TRUE(inMode(searched));
    EXPECT_EQ(sessionNames(store->socketPath()), names);
    EXPECT_EQ(names.size(), 2);
}

TEST_F(StoreTeardownTest, ACleanupOvertakenByANewViewSendsNoCancel)
{
    twoPanesOneSearched();
    runner->holding = true;
    store->presentationTeardown();
    ASSERT_EQ(runner->held, 1);
    // A window came back and reconnected the pane before tmux answered.
    clients.clear();
    runner->release();
    awaitTask(store->reconnect(searched));
    clock.settle();

    EXPECT_EQ(runner->count(u"cancel"_s), 1);  // the reconnect's own, none of the clean-up's
    EXPECT_TRUE(store->launchRequests().contains(searched));
}

TEST_F(StoreTeardownTest, APaneThatNeverSearchedStartsNoCleanup)
{
    readyOnVirtualTime();
    const QUuid pane = attached(u"Plain"_s);
    store->setDetachHandler(pane, [] {});
    const std::size_t commands = runner->commands.size();
    store->presentationTeardown();
    clock.settle();
    EXPECT_EQ(runner->commands.size(), commands);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(StoreTeardownTest, ATeardownDuringAReconciliationQueuesOneMorePass)
{
    readyOnVirtualTime();
    TerminalLaunchSpec spec;
    const QUuid pane = attached(u"Plain"_s, &spec);
    store->setDetachHandler(pane, [] {});
    // The client's exit makes reconciliation ask tmux; the teardown comes while it waits.
    runner->holding = true;
    auto reconciling = store->clientDidExit(pane, spec.id);
    ASSERT_EQ(runner->held, 1);
    const int probes = runner->count(u"list-sessions"_s) + runner->count(u"show-environment"_s);

    store->presentationTeardown();
    clock.settle();
    // No second pass started beside the waiting one.
    EXPECT_EQ(runner->held, 1);
    runner->release();
    awaitTask(std::move(reconciling));
    clock.settle();
    // The waiting pass finished its look; the queued one found the client detached and asked
    // tmux nothing more.
    EXPECT_EQ(runner->count(u"list-sessions"_s) + runner->count(u"show-environment"_s), probes + 1);
    EXPECT_EQ(paneState(pane), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
}

} // namespace
} // namespace pelorin::test::terminalsessions
