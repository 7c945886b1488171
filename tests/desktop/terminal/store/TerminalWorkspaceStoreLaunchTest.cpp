#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;

class StoreLaunchTest : public StoreSessionsTest {
protected:
    // A created pane whose creation was seen through once, so the next may start.
    QUuid pane(const QString& title = QStringLiteral("Build"))
    {
        ready();
        return created(title);
    }
};

TEST_F(StoreLaunchTest, ASpecIsHandedOutOnce)
{
    const QUuid p = pane();
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(store->rendererGeneration(unknown), unknown);

    const auto spec = store->takeLaunchSpec(p);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->id, store->rendererGeneration(p));
    EXPECT_EQ(store->takeLaunchSpec(p), std::nullopt);
    EXPECT_FALSE(store->launchRequests().contains(p));
    EXPECT_EQ(store->takeLaunchSpec(unknown), std::nullopt);
}

TEST_F(StoreLaunchTest, ReportsOfAnotherGenerationChangeNothing)
{
    const QUuid p = pane();
    const auto states = store->paneStates();
    const auto launches = store->launchRequests();
    const std::size_t commands = runner->commands.size();
    const QUuid stale = QUuid::createUuid();

    awaitTask(store->clientDidExit(p, stale));
    store->clientDidDetach(p, stale);
    awaitTask(store->clientDidLaunch(p, stale));
    // The right generation before its launch was taken is no launch either.
    awaitTask(store->clientDidLaunch(p, store->rendererGeneration(p)));

    EXPECT_EQ(store->paneStates(), states);
    EXPECT_EQ(store->launchRequests(), launches);
    EXPECT_EQ(runner->commands.size(), commands);
}

TEST_F(StoreLaunchTest, AnExitBeforeTheLaunchSettlesTheGenerationAndTheLateLaunchIsDropped)
{
    const QUuid p = pane();
    const auto spec = store->takeLaunchSpec(p);
    ASSERT_TRUE(spec);

    awaitTask(store->clientDidExit(p, spec->id));
    EXPECT_EQ(paneState(p), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));
    const int probes = runner->count(QStringLiteral("list-sessions"));

    // The generation became current without ever being active: the launch report finds nothing
    // pending, so the pane never counts as attached.
    awaitTask(store->clientDidLaunch(p, spec->id));
    EXPECT_EQ(paneState(p), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));
    EXPECT_EQ(runner->count(QStringLiteral("list-sessions")), probes);
    // A second exit of the same client is still its own.
    awaitTask(store->clientDidExit(p, spec->id));
    EXPECT_EQ(runner->count(QStringLiteral("list-sessions")), probes + 1);
}

TEST_F(StoreLaunchTest, ALaunchedClientIsActiveThenCurrentAfterItDetachesAndExits)
{
    const QUuid p = pane();
    TerminalLaunchSpec spec;
    launch(p, &spec);

    awaitTask(store->clientDidLaunch(p, spec.id));
    EXPECT_EQ(paneState(p), TerminalPaneState::of(Kind::attached));
    EXPECT_EQ(session(p).intent, TerminalSessionIntent::confirmed);

    // The desk stopped the client: the confirmed session runs on, no tmux command needed.
    const std::size_t commands = runner->commands.size();
    store->clientDidDetach(p, spec.id);
    awaitTask(store->reconcile(p));
    EXPECT_EQ(paneState(p), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
    EXPECT_EQ(runner->commands.size(), commands);

    // The same client's exit after its detach is still accepted; this time tmux is asked.
    awaitTask(store->clientDidExit(p, spec.id));
    EXPECT_EQ(paneState(p), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
    EXPECT_GT(runner->commands.size(), commands);

    // A report of another client is dropped.
    const std::size_t after = runner->commands.size();
    awaitTask(store->clientDidExit(p, QUuid::createUuid()));
    EXPECT_EQ(runner->commands.size(), after);
}

TEST_F(StoreLaunchTest, DetachingRunsTheHandlerAndKeepsIt)
{
    const QUuid p = pane();
    int runs = 0;
    store->setDetachHandler(p, [&runs] { ++runs; });
    store->detachClient(p);
    store->detachClient(p);
    EXPECT_EQ(runs, 2);
    // Without a handler there is nothing to stop.
    store->detachClient(QUuid::createUuid());
    EXPECT_EQ(runs, 2);
}

TEST_F(StoreLaunchTest, ClosingAPaneForgetsItsGenerations)
{
    const QUuid p = pane();
    TerminalLaunchSpec spec;
    launch(p, &spec);
    awaitTask(store->clientDidLaunch(p, spec.id));
    int runs = 0;
    store->setDetachHandler(p, [&runs] { ++runs; });

    store->closePane(p);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(store->rendererGeneration(p), p);
    EXPECT_FALSE(store->launchRequests().contains(p));
    // Reports of the stopped client arrive later and are dropped.
    const std::size_t commands = runner->commands.size();
    store->clientDidDetach(p, spec.id);
    awaitTask(store->clientDidExit(p, spec.id));
    EXPECT_EQ(runner->commands.size(), commands);
    EXPECT_FALSE(paneState(p));
    store->closePane(p);
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace pelorin::test::terminalsessions
