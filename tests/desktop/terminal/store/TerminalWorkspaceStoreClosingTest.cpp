/*
 * Checks what happens to a terminal session when its pane is closed, reopened, ended or replaced.
 * Closing takes the pane out of its tab and leaves the tmux session running, while ending kills
 * the session after its receipt has been matched. Replacing closes the old pane first and then
 * creates a session with the same title and folder. The first group talks to tmux over the store's
 * socket, so its tests call ready() and then attached() before acting. The second group writes
 * records straight into the store and reads the scripted journal's saved copies.
 */
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

using namespace Qt::StringLiterals;

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;
using ClosingSeam = TerminalWorkspaceStoreTestSeam;

class StoreClosingTest : public StoreSessionsTest {
protected:
    // Looks the name up among the sessions on the socket, not in the store's record, so a test can
    // tell a session that is alive from one the store merely believes in.
    bool running(const QUuid& pane) const { return sessionNames(store->socketPath()).contains(session(pane).name); }
    void killOutside(const QUuid& pane) const
    {
        // The leading "=" makes tmux match the whole name; without it a target may also match as a
        // prefix and kill another session. The store isn't told, so its record still says
        // confirmed afterwards. A failed assertion here leaves only this helper, not the calling
        // test.
        ASSERT_EQ(runTmux(store->socketPath(), {u"kill-session"_s, u"-t"_s, u'=' + session(pane).name}), 0);
    }
};

TEST_F(StoreClosingTest, ClosingKeepsTheSessionRunningAndListsIt)
{
    ready();
    const QUuid pane = attached(u"Build"_s);
    int stopped = 0;
    store->setDetachHandler(pane, [&stopped] { ++stopped; });
    // Taken after the setup has done its own saves, so the later check counts just the one save
    // made by closing.
    const int saves = journal->saves;

    store->closePane(pane);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(store->record().tabs.empty());
    EXPECT_FALSE(store->selectedTabID());
    EXPECT_FALSE(store->paneStates().contains(pane));
    EXPECT_EQ(session(pane).intent, TerminalSessionIntent::confirmed);
    EXPECT_EQ(session(pane).closedFromWorkspace, true);
    EXPECT_EQ(journal->saves, saves + 1);
    EXPECT_EQ(journal->stored->sessions.back().closedFromWorkspace, true);
    ASSERT_EQ(store->closedRunningSessions().size(), 1u);
    EXPECT_EQ(store->closedRunningSessions().front().id, pane);
    EXPECT_TRUE(running(pane));
    EXPECT_EQ(runner->count(u"kill-session"_s), 0);
}

TEST_F(StoreClosingTest, ReopeningAddsOneTabAndAttachesTheSameSession)
{
    ready();
    const QUuid kept = attached(u"Kept"_s);
    const QUuid pane = attached(u"Build"_s);
    const QString name = session(pane).name;
    store->closePane(pane);
    clients.pop_back();  // the desk stopped the client

    awaitTask(store->reopenClosedSession(pane));
    ASSERT_EQ(store->record().tabs.size(), 2u);
    const TerminalTabRecord& tab = store->record().tabs.back();
    EXPECT_EQ(tab.title, u"Build"_s);
    EXPECT_EQ(tab.panes, std::vector<QUuid>{pane});
    EXPECT_EQ(store->selectedTabID(), tab.id);
    EXPECT_EQ(session(pane).closedFromWorkspace, false);
    EXPECT_TRUE(store->closedRunningSessions().empty());
    // Reopening gets no further than attaching. The pane becomes attached once its launch has been
    // taken and clientDidLaunch reports back with that launch's id.
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::attaching));

    TerminalLaunchSpec spec;
    launch(pane, &spec);
    EXPECT_EQ(spec.purpose, TerminalLaunchSpec::Purpose::attach);
    EXPECT_TRUE(spec.arguments.contains(u"attach-session"_s));
    awaitTask(store->clientDidLaunch(pane, spec.id));
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::attached));
    EXPECT_EQ(session(pane).name, name);
    EXPECT_EQ(runner->count(u"new-session"_s), 0);

    // Reopening one that is shown only selects its tab.
    store->selectTab(store->record().tabs.front().id, false);
    // The other tab was selected just before, so the selection check below can't pass by leftover
    // state. The pane is still attached, hence no second launch request.
    awaitTask(store->reopenClosedSession(pane));
    EXPECT_EQ(store->record().tabs.size(), 2u);
    EXPECT_EQ(store->selectedTabID(), tab.id);
    EXPECT_TRUE(store->launchRequests().empty());
    EXPECT_TRUE(running(kept));
}

TEST_F(StoreClosingTest, EndingKillsAConfirmedSessionWhoseReceiptMatches)
{
    ready();
    const QUuid other = attached(u"Other"_s);
    const QUuid pane = attached(u"Build"_s);
    store->setDetachHandler(pane, [] {});
    store->setPendingEndConfirmation(pane);

    awaitTask(store->endSession(pane));
    EXPECT_FALSE(store->pendingEndConfirmation());
    EXPECT_FALSE(running(pane));
    // A second live session shows that the kill hit its one target and did not take down the whole
    // tmux server.
    EXPECT_TRUE(running(other));
    EXPECT_EQ(session(pane).intent, TerminalSessionIntent::ended);
    EXPECT_EQ(session(pane).endedReason, u"ended-by-user"_s);
    EXPECT_TRUE(session(pane).endedAt);
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::ended));
    EXPECT_EQ(status(), u"Session \"Build\" ended."_s);
    EXPECT_EQ(journal->stored->sessions.back().intent, TerminalSessionIntent::ended);
    // The pane stays in its tab until the owner closes or replaces it.
    EXPECT_TRUE(store->record().tab(pane));
}

TEST_F(StoreClosingTest, EndingRefusesASessionWhoseReceiptDoesNotMatch)
{
    ready();
    const QUuid pane = attached(u"Build"_s);
    auto& record = ClosingSeam::record(*store);
    // Only the creation time is changed; the tmux session ID still matches. tmux numbers sessions
    // afresh when its server restarts, so an ID alone could point at a different session.
    std::ranges::find(record.sessions, pane, &TerminalSessionRecord::id)->receipt->sessionCreatedEpoch -= 7;
    // A copy made after the receipt was altered, so the comparison below shows that the refusal
    // wrote nothing to the record.
    const TerminalSessionRecord before = session(pane);

    awaitTask(store->endSession(pane));
    const QString mismatch = TerminalWorkspaceTexts::describeOwnershipFailure(
        TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionIdentityMismatch));
    EXPECT_EQ(paneState(pane), TerminalPaneState::unavailable(mismatch));
    EXPECT_EQ(status(), mismatch);
    EXPECT_EQ(session(pane), before);
    EXPECT_TRUE(running(pane));
    EXPECT_EQ(runner->count(u"kill-session"_s), 0);
}

TEST_F(StoreClosingTest, EndingAnUnconfirmedSessionRunsNothing)
{
    ready();
    // Launched but never reconciled: still awaiting confirmation, with no receipt.
    const auto pane = create(u"Build"_s);
    ASSERT_TRUE(pane);
    launch(*pane);
    // Launching may already have run commands, so the test compares against this count instead of
    // zero.
    const std::size_t commands = runner->commands.size();

    awaitTask(store->endSession(*pane));
    EXPECT_EQ(paneState(*pane),
              TerminalPaneState::unavailable(u"This session was never confirmed; ending it is not allowed."_s));
    EXPECT_EQ(status(), TerminalWorkspaceTexts::describeOwnershipFailure(
                            TerminalOwnershipError::of(TerminalOwnershipError::Kind::receiptRequired)));
    EXPECT_EQ(runner->commands.size(), commands);
    EXPECT_TRUE(running(*pane));
    EXPECT_EQ(session(*pane).intent, TerminalSessionIntent::intended);
}

TEST_F(StoreClosingTest, EndingASessionKilledOutsideMarksItLostAndMissing)
{
    ready();
    const QUuid pane = attached(u"Build"_s);
    killOutside(pane);

    awaitTask(store->endSession(pane));
    EXPECT_EQ(paneState(pane), TerminalPaneState::of(Kind::missing));
    EXPECT_EQ(status(), u"The session was already gone; its record now shows missing."_s);
    // The intent stays confirmed for a lost session; the reason and end time are what mark it as
    // over. Code that looks at the intent alone would take it for a live one.
    EXPECT_EQ(session(pane).intent, TerminalSessionIntent::confirmed);
    EXPECT_EQ(session(pane).endedReason, u"lost"_s);
    EXPECT_TRUE(session(pane).endedAt);
    EXPECT_EQ(runner->count(u"new-session"_s), 0);
}

TEST_F(StoreClosingTest, EndingAnUnknownSessionOnlyClosesTheConfirmation)
{
    ready();
    const QUuid pane = attached(u"Build"_s);
    store->setPendingEndConfirmation(pane);
    const auto states = store->paneStates();
    const std::size_t commands = runner->commands.size();

    awaitTask(store->endSession(QUuid::createUuid()));
    EXPECT_FALSE(store->pendingEndConfirmation());
    EXPECT_EQ(store->paneStates(), states);
    EXPECT_EQ(runner->commands.size(), commands);
    EXPECT_TRUE(running(pane));
}

TEST_F(StoreClosingTest, ReplacingASplitPaneSplitsItsTabAgain)
{
    ready();
    const QUuid kept = attached(u"Kept"_s);
    const QUuid tab = store->record().tabs.front().id;
    // Passing the tab puts this pane beside the first one instead of in a tab of its own.
    const QUuid lost = attached(u"Build"_s, nullptr, tab);
    const QString oldName = session(lost).name;
    killOutside(lost);

    const auto replacement = awaitTask(store->createReplacement(lost));
    ASSERT_TRUE(replacement) << status().toStdString();
    EXPECT_EQ(session(lost).endedReason, u"lost"_s);
    ASSERT_EQ(store->record().tabs.size(), 1u);
    const TerminalTabRecord& shown = store->record().tabs.front();
    EXPECT_EQ(shown.id, tab);
    // The lost pane's leaf is gone and the new one stands after the kept pane, in a single flat
    // split with no nesting left behind.
    EXPECT_EQ(shown.layout, TerminalSplitNode::horizontal({TerminalSplitNode::pane(kept),
                                                           TerminalSplitNode::pane(*replacement)}));
    EXPECT_EQ(session(*replacement).title, u"Build"_s);
    EXPECT_EQ(session(*replacement).workingDirectory, session(lost).workingDirectory);
    EXPECT_NE(session(*replacement).name, oldName);
    EXPECT_TRUE(running(kept));
}

TEST_F(StoreClosingTest, ReplacingAPaneAloneInItsTabOpensANewTab)
{
    ready();
    const QUuid lost = attached(u"Build"_s);
    const QUuid oldTab = store->record().tabs.front().id;
    killOutside(lost);

    const auto replacement = awaitTask(store->createReplacement(lost));
    ASSERT_TRUE(replacement) << status().toStdString();
    ASSERT_EQ(store->record().tabs.size(), 1u);
    // Closing the only pane removes its tab, so there is nothing left to split and the replacement
    // gets a tab with a new id.
    EXPECT_NE(store->record().tabs.front().id, oldTab);
    EXPECT_EQ(store->record().tabs.front().panes, std::vector<QUuid>{*replacement});
}

TEST_F(StoreClosingTest, ReplacingWhileACreationIsInFlightClosesTheOldPaneAndCreatesNothing)
{
    ready();
    const QUuid lost = attached(u"Build"_s);
    killOutside(lost);
    // Not yet reconciled, so its creation is still in flight.
    const auto inFlight = create(u"Next"_s);
    ASSERT_TRUE(inFlight);

    // The old pane is closed before the creation is refused, and the refusal does not bring it
    // back. A caller that gets no id must expect the pane to be gone.
    EXPECT_EQ(awaitTask(store->createReplacement(lost)), std::nullopt);
    EXPECT_EQ(status(), u"A terminal session is already being created; try again in a moment."_s);
    EXPECT_FALSE(store->record().tab(lost));
    EXPECT_TRUE(session(lost).isEnded());
    // The two are the lost session, whose record outlives its pane, and the one in flight.
    EXPECT_EQ(store->record().sessions.size(), 2u);
}

// Closing a tab, over records the store holds without tmux.
class StoreClosingTabs : public testing::Test {
protected:
    void SetUp() override
    {
        store = parts.make();
        // Writing to the record directly skips the journal, so the saves counted later come from
        // closing alone.
        auto& record = ClosingSeam::record(*store);
        std::vector<QUuid> panes;
        for (int i = 0; i < 4; ++i) {
            TerminalSessionRecord session = terminalSessionRecord(u"pel-shell-000"_s + QString::number(i),
                                                                  TerminalSessionIntent::confirmed,
                                                                  terminalReceipt(u"$"_s + QString::number(i), 1));
            panes.push_back(session.id);
            record.sessions.push_back(session);
        }
        // Pane 0 gets a tab to itself and panes 1 to 3 share the second, so one tab remains when
        // the other is closed.
        record.tabs = {terminalTabOf({panes[0]}), terminalTabOf({panes[1], panes[2], panes[3]})};
        // Copied, because closing takes the panes out of the tab while the test still needs their
        // order.
        three = record.tabs.back().panes;
    }

    // Must stay declared before the store: members are destroyed in reverse, so the store goes
    // first and the destructor here can then settle its cancelled work on the clock.
    TerminalStoreParts parts;
    std::unique_ptr<TerminalWorkspaceStore> store;
    std::vector<QUuid> three;
};

TEST_F(StoreClosingTabs, ClosesEachPaneInTurnAndJournalsAfterEach)
{
    const QUuid first = store->record().tabs.front().id;
    store->selectTab(first, false);
    std::vector<QUuid> stopped;
    for (const QUuid& pane : three)
        store->setDetachHandler(pane, [&stopped, pane] { stopped.push_back(pane); });

    store->closeTab(store->record().tabs.back().id);
    EXPECT_EQ(stopped, three);
    ASSERT_EQ(parts.journal->saved.size(), 3u);
    // The first save already lacks the first pane but keeps the other two; by the third save the
    // emptied tab is gone as well.
    EXPECT_EQ(parts.journal->saved[0].tabs.back().panes, (std::vector<QUuid>{three[1], three[2]}));
    EXPECT_EQ(parts.journal->saved[2].tabs.size(), 1u);
    EXPECT_EQ(store->record().tabs.size(), 1u);
    // The tab that went was not selected: the selection stays.
    EXPECT_EQ(store->selectedTabID(), first);
    // All four sessions are confirmed, but pane 0 is still shown in its tab, so it isn't listed.
    EXPECT_EQ(store->closedRunningSessions().size(), 3u);

    // An unknown tab: nothing.
    store->closeTab(QUuid::createUuid());
    EXPECT_EQ(parts.journal->saved.size(), 3u);
}

} // namespace
} // namespace pelorin::test::terminalsessions
