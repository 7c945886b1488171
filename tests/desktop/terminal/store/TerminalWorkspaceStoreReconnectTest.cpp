/*
 * Drives the store's reconnect, and in one test endSession, then checks the pane state, the launch
 * requests and the tmux commands that follow. Three starting points are used: a confirmed session
 * whose client detached, a record still unconfirmed when the store is built again, and a record
 * put straight into a store that has not yet looked for tmux. A reconnect that finds its session
 * publishes an attach launch; a client takes that launch and reports back with its id. Several
 * tests count commands before a call and compare afterwards, so the order of those lines matters.
 */
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

using namespace Qt::StringLiterals;

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;

class StoreReconnectTest : public StoreSessionsTest {
protected:
    // A confirmed session whose client the desk stopped: the pane waits for a reconnect.
    QUuid detachedPane(const QString& title = u"Build"_s)
    {
        ready();
        TerminalLaunchSpec spec;
        const QUuid pane = attached(title, &spec);
        // The detach is reported with the id of the launch that attached() wrote into spec. The
        // store ties a pane to its current client by such an id, as rendererGeneration shows in
        // the next test.
        store->clientDidDetach(pane, spec.id);
        awaitTask(store->reconcile(pane));
        clients.clear();
        // EXPECT is used because a fatal ASSERT contains a bare return, which does not compile in
        // a function that returns a value.
        EXPECT_EQ(paneState(pane), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
        return pane;
    }
};

TEST_F(StoreReconnectTest, PublishesOneAttachLaunchUnderItsReservation)
{
    const QUuid pane = detachedPane();
    awaitTask(store->reconnect(pane));

    ASSERT_EQ(store->launchRequests().size(), 1u);
    const TerminalLaunchSpec& spec = store->launchRequests().at(pane);
    EXPECT_EQ(spec.purpose, TerminalLaunchSpec::Purpose::attach);
    EXPECT_TRUE(spec.arguments.contains(u"attach-session"_s));
    // The reservation and the launch share one id. The client later passes this same id to
    // clientDidLaunch.
    EXPECT_EQ(store->rendererGeneration(pane), spec.id);
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::attaching));
    EXPECT_FALSE(store->paneStatusMessages().contains(pane));

    // A launch on its way: a further reconnect changes nothing.
    const std::size_t commands = runner->commands.size();
    awaitTask(store->reconnect(pane));
    EXPECT_EQ(store->launchRequests().at(pane), spec);
    // An unchanged count shows that the second call stopped before asking tmux anything, not
    // merely that it came to the same answer.
    EXPECT_EQ(runner->commands.size(), commands);

    TerminalLaunchSpec taken;
    launch(pane, &taken);
    awaitTask(store->clientDidLaunch(pane, taken.id));
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::attached));
    // An attached client: nothing either.
    awaitTask(store->reconnect(pane));
    // launch() already took the first request, so an entry here could only come from the reconnect
    // just made.
    EXPECT_TRUE(store->launchRequests().empty());
    // The session exists although this count is zero: its client created it, not a command through
    // the runner. The store itself must not create one on the way to attaching.
    EXPECT_EQ(runner->count(u"new-session"_s), 0);
}

TEST_F(StoreReconnectTest, ASecondReconnectWhileTheFirstChecksPublishesNothing)
{
    const QUuid pane = detachedPane();
    // While holding is set the runner parks a command instead of answering it. A QCoro task starts
    // running when it is called, so reconnect() gets as far as its first command before it
    // returns, and held is 1 without any await.
    runner->holding = true;
    QCoro::Task<> first = store->reconnect(pane);
    ASSERT_EQ(runner->held, 1);
    const std::size_t commands = runner->commands.size();

    // This call has to finish while the first is still parked, so it must not wait for the first
    // one's answer.
    awaitTask(store->reconnect(pane));
    EXPECT_EQ(runner->commands.size(), commands);
    EXPECT_TRUE(store->launchRequests().empty());

    runner->release();
    awaitTask(std::move(first));
    ASSERT_EQ(store->launchRequests().size(), 1u);
    // The published id is still the pane's generation, so the second call did not replace the
    // reservation of the first.
    EXPECT_EQ(store->launchRequests().at(pane).id, store->rendererGeneration(pane));
}

TEST_F(StoreReconnectTest, APaneClosedDuringTheCheckPublishesNothing)
{
    const QUuid pane = detachedPane();
    runner->holding = true;
    QCoro::Task<> running = store->reconnect(pane);
    ASSERT_EQ(runner->held, 1);
    store->closePane(pane);
    // Cleared after closePane, so that a message found at the end could only have been written by
    // the resumed reconnect.
    store->setStatusMessage(std::nullopt);

    runner->release();
    awaitTask(std::move(running));
    EXPECT_TRUE(store->launchRequests().empty());
    EXPECT_FALSE(store->paneStates().contains(pane));
    // The session runs on, listed as closed; the run says nothing about it.
    EXPECT_FALSE(store->statusMessage());
    EXPECT_EQ(store->closedRunningSessions().size(), 1u);
    EXPECT_TRUE(sessionNames(store->socketPath()).contains(session(pane).name));
    // Its reservation went with it: reopening reconnects at once.
    awaitTask(store->reopenClosedSession(pane));
    EXPECT_EQ(store->launchRequests().size(), 1u);
}

TEST_F(StoreReconnectTest, ASessionKilledOutsideShowsMissingAndNothingIsCreated)
{
    const QUuid pane = detachedPane(u"Build"_s);
    // The leading = makes tmux match the whole session name; without it a name that merely begins
    // the same way could match. The store is not told of the kill and learns of it only through
    // its own check.
    ASSERT_EQ(runTmux(store->socketPath(), {u"kill-session"_s, u"-t"_s, u'=' + session(pane).name}), 0);

    awaitTask(store->reconnect(pane));
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::missing));
    EXPECT_EQ(status(),
              u"The session \"Build\" is no longer running on this computer. Nothing was created in its place."_s);
    // Missing is a state of the pane. The record is not ended by the check, which is why a second
    // reconnect below can look again.
    EXPECT_FALSE(session(pane).endedAt);
    EXPECT_TRUE(store->launchRequests().empty());
    EXPECT_EQ(runner->count(u"new-session"_s), 0);
    EXPECT_TRUE(sessionNames(store->socketPath()).isEmpty());
    // The reservation is gone: the owner may try again.
    awaitTask(store->reconnect(pane));
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::missing));
}

struct UnconfirmedCase {
    const char* name;
    bool clientRan;  // the creating client ran before the desk went
};

class StoreReconnectUnconfirmed : public StoreReconnectTest, public testing::WithParamInterface<UnconfirmedCase> {};

// Found: the client ran, so tmux has the session and the reconnect turns the record from intended
// to confirmed and publishes an attach. NotFound: the launch was never taken, so the record stays
// intended and the pane becomes unavailable.
TEST_P(StoreReconnectUnconfirmed, IsConfirmedAndAttachedOnlyWhenTmuxHasIt)
{
    ready();
    const auto pane = create(u"Build"_s);
    ASSERT_TRUE(pane);
    if (GetParam().clientRan)
        launch(*pane);
    // The desk went before the session was confirmed; the next start finds the intention.
    store.reset();
    ready();
    // clientDidLaunch was not called in either case, so even the session that tmux already has is
    // still unconfirmed in the journal.
    ASSERT_TRUE(session(*pane).isAwaitingConfirmation());

    awaitTask(store->reconnect(*pane));
    if (GetParam().clientRan) {
        EXPECT_EQ(session(*pane).intent, TerminalSessionIntent::confirmed);
        ASSERT_TRUE(store->launchRequests().contains(*pane));
        EXPECT_EQ(store->launchRequests().at(*pane).purpose, TerminalLaunchSpec::Purpose::attach);
        EXPECT_EQ(paneState(*pane), TerminalPaneState::of(Kind::attaching));
    } else {
        EXPECT_EQ(session(*pane).intent, TerminalSessionIntent::intended);
        EXPECT_TRUE(store->launchRequests().empty());
        // No client of this desk is left to make it.
        EXPECT_EQ(paneState(*pane),
                  TerminalPaneState::unavailable(TerminalWorkspaceTexts::notFoundUnconfirmedMessage()));
    }
    EXPECT_EQ(runner->count(u"new-session"_s), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreReconnectUnconfirmed,
                         testing::Values(UnconfirmedCase{"Found", true}, UnconfirmedCase{"NotFound", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StoreReconnectTest, AnEndedRecordShowsEndedOutOfItsTabWithoutATmuxCommand)
{
    const QUuid pane = detachedPane();
    // Counted before the record is ended and its pane closed, so the comparison at the end covers
    // those two steps as well as the reconnect.
    const std::size_t commands = runner->commands.size();
    TerminalWorkspaceStoreTestSeam::markEnded(*store, pane, u"exited"_s);
    store->closePane(pane);
    // Not in any tab, and still shown as ended.
    awaitTask(store->reconnect(pane));
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::ended));
    EXPECT_EQ(runner->commands.size(), commands);
}

// Without a usable tmux nothing runs: the pane says why, and the next try is not blocked.
class StoreWithoutTmux : public testing::Test {
protected:
    void SetUp() override
    {
        // restore() is not called here, so the tmux dependency keeps its first value, checking.
        store = parts.make();
        TerminalSessionRecord record = terminalSessionRecord(u"pel-build-1a2b"_s, TerminalSessionIntent::confirmed,
                                                             terminalReceipt(u"$1"_s, 1'700'000'000));
        // A pane and its session share one id, so this value serves both for the tab below and for
        // the calls that name a pane.
        pane = record.id;
        TerminalWorkspaceStoreTestSeam::record(*store).sessions = {record};
        TerminalWorkspaceStoreTestSeam::record(*store).tabs = {terminalTabOf({pane})};
    }

    QString checkingText() const { return store->tmuxDependency().unavailableMessage().value_or(QString()); }

    // Declared before store and therefore destroyed after it, so the parts outlive the store made
    // from them.
    TerminalStoreParts parts;
    std::unique_ptr<TerminalWorkspaceStore> store;
    QUuid pane;
};

TEST_F(StoreWithoutTmux, ReconnectShowsTheSetupTextWhileTmuxIsChecked)
{
    ASSERT_EQ(store->tmuxDependency(), TerminalTmuxDependency::checking());
    // checkingText() falls back to an empty string when the dependency has no message; this rules
    // out a match on empty text below.
    ASSERT_FALSE(checkingText().isEmpty());
    for (int attempt = 0; attempt < 2; ++attempt) {
        awaitTask(store->reconnect(pane));
        EXPECT_EQ(store->paneStates().at(pane), TerminalPaneState::unavailable(checkingText()));
    }
    EXPECT_TRUE(store->launchRequests().empty());
    EXPECT_TRUE(parts.runner->calls.empty());
}

TEST_F(StoreWithoutTmux, EndingShowsTheSetupTextAndLeavesTheRecord)
{
    const TerminalWorkspaceRecord before = store->record();
    awaitTask(store->endSession(pane));
    EXPECT_EQ(store->paneStates().at(pane), TerminalPaneState::unavailable(checkingText()));
    // The reason is shown in the pane alone, and the status line stays unset.
    EXPECT_FALSE(store->statusMessage());
    EXPECT_EQ(store->record(), before);
    EXPECT_TRUE(parts.runner->calls.empty());
}

TEST_F(StoreWithoutTmux, ReconnectWaitsForAnOpenQuestion)
{
    store->setPendingEndConfirmation(pane);
    awaitTask(store->reconnect(pane));
    // The other tests here get an unavailable state from the same setup. No state at all means
    // that the open question is looked at before tmux is.
    EXPECT_FALSE(store->paneStates().contains(pane));
}

} // namespace
} // namespace pelorin::test::terminalsessions
