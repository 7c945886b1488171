// What the workspace says after the computer restarted (the private server gone with its socket
// folder) or the desk died mid-creation, and the owner's road out of each: every session shown
// as it is, and every record the owner can clear.

#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;

const QString foreignServerText = TerminalWorkspaceTexts::describeOwnershipFailure(
    TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer));
const QString alreadyGoneText = u"The session was already gone; its record now shows missing."_s;

QString noLongerRunningText(const QString& title)
{
    return u"The session \""_s + title + u"\" is no longer running on this computer. Nothing was created in its place."_s;
}

class StoreRestartTest : public StoreSessionsTest {
protected:
    // The desk goes; the journal stays.
    void restartDesk()
    {
        clients.clear();
        store.reset();
        ready();
    }

    // The computer restarts: the private server ends and the socket folder goes with it.
    void restartComputer()
    {
        clients.clear();
        const QString socket = store->socketPath();
        store.reset();
        runTmux(socket, {u"kill-server"_s});
        ASSERT_TRUE(QDir(sockets).removeRecursively());
        ready();
    }

    // An intention the desk journaled before it died, its pane's client never started.
    QUuid diedBeforeTheClientRan(const QString& title)
    {
        ready();
        const auto pane = create(title);
        EXPECT_TRUE(pane);
        return pane.value_or(QUuid());
    }

    QString paneText(const QUuid& pane) const
    {
        const auto state = paneState(pane);
        return state ? state->message : QString();
    }

    void expectNothingBlamedOnAnotherServer(const std::vector<QUuid>& panes) const
    {
        EXPECT_NE(status(), foreignServerText);
        for (const QUuid& pane : panes)
            EXPECT_NE(paneText(pane), foreignServerText);
    }
};

TEST_F(StoreRestartTest, AfterARestartOfTheComputerEverySessionIsMissingAndEveryRoadClearsIt)
{
    ready();
    const QUuid shown = attached(u"Build"_s);
    const QUuid ending = attached(u"Tests"_s);
    const QUuid reopened = attached(u"Logs"_s);
    const QUuid endedFromTheBar = attached(u"Watch"_s);
    store->closePane(reopened);
    store->closePane(endedFromTheBar);
    ASSERT_EQ(store->closedRunningSessions().size(), 2u);

    restartComputer();
    EXPECT_EQ(paneState(shown), TerminalPaneState::of(Kind::missing));
    EXPECT_EQ(paneState(ending), TerminalPaneState::of(Kind::missing));

    // Retry Reconnect on a pane that was shown.
    awaitTask(store->reconnect(shown));
    EXPECT_EQ(paneState(shown), TerminalPaneState::of(Kind::missing));
    EXPECT_EQ(status(), noLongerRunningText(u"Build"_s));
    EXPECT_FALSE(session(shown).isEnded()) << "the owner decides";

    // Reopen from the closed-sessions bar.
    awaitTask(store->reopenClosedSession(reopened));
    EXPECT_EQ(paneState(reopened), TerminalPaneState::of(Kind::missing));
    EXPECT_EQ(status(), noLongerRunningText(u"Logs"_s));
    expectNothingBlamedOnAnotherServer({shown, ending, reopened});

    // End, from the bar and from a pane: the record ends, and nothing is listed as running.
    for (const QUuid& pane : {endedFromTheBar, ending}) {
        SCOPED_TRACE(session(pane).title.toStdString());
        awaitTask(store->endSession(pane));
        EXPECT_EQ(status(), alreadyGoneText);
        EXPECT_TRUE(session(pane).isEnded());
        EXPECT_EQ(session(pane).endedReason, u"lost"_s);
        EXPECT_EQ(journal->stored->sessions, store->record().sessions);
    }
    EXPECT_TRUE(store->closedRunningSessions().empty());
    expectNothingBlamedOnAnotherServer({shown, ending, reopened, endedFromTheBar});
    EXPECT_EQ(runner->count(u"new-session"_s), 0);
    EXPECT_EQ(runner->count(u"kill-session"_s), 0);

    // A new session starts the server again, its socket folder made afresh.
    const QUuid fresh = attached(u"Fresh"_s);
    EXPECT_TRUE(sessionNames(store->socketPath()).contains(session(fresh).name));
}

// tmux's words for a socket it cannot reach, while the server behind it runs on.
TerminalProcessResult unreachableSocket(const QString& socket)
{
    TerminalProcessResult result;
    result.exitStatus = 1;
    result.standardError = (u"error connecting to "_s + socket + u" (Permission denied)\n"_s).toUtf8();
    return result;
}

TEST_F(StoreRestartTest, AServerBehindASocketTheDeskCannotReachIsNeverReadAsGone)
{
    ready();
    const QUuid shown = attached(u"Build"_s);
    const QUuid closing = attached(u"Tests"_s);
    const QString socket = store->socketPath();
    const QStringList running = sessionNames(socket);

    // The desk starts again while its socket cannot be reached.
    runner->answering = unreachableSocket(socket);
    restartDesk();
    for (const QUuid& pane : {shown, closing}) {
        EXPECT_EQ(paneState(pane), TerminalPaneState::unavailable(TerminalWorkspaceTexts::couldNotVerifyMessage()));
        EXPECT_FALSE(session(pane).isEnded());
    }

    // End says why it could not, and ends nothing.
    awaitTask(store->endSession(shown));
    EXPECT_FALSE(session(shown).isEnded());
    EXPECT_EQ(session(shown).intent, TerminalSessionIntent::confirmed);
    EXPECT_TRUE(status().contains(u"Permission denied"_s)) << status().toStdString();
    ASSERT_TRUE(paneState(shown));
    EXPECT_EQ(paneState(shown)->kind, Kind::unavailable);

    // Closing the pane lists its session as still running.
    store->closePane(closing);
    EXPECT_FALSE(session(closing).isEnded());
    EXPECT_TRUE(std::ranges::any_of(store->closedRunningSessions(),
                                    [&](const TerminalSessionRecord& r) { return r.id == closing; }));
    EXPECT_EQ(journal->stored->sessions, store->record().sessions);
    EXPECT_EQ(runner->count(u"kill-session"_s), 0);

    // Once the socket can be reached, both come back as they were.
    runner->answering.reset();
    EXPECT_EQ(sessionNames(socket), running);
    awaitTask(store->reconnect(shown));
    ASSERT_TRUE(paneState(shown));
    EXPECT_EQ(paneState(shown)->kind, Kind::attaching);
    awaitTask(store->reopenClosedSession(closing));
    ASSERT_TRUE(paneState(closing));
    EXPECT_EQ(paneState(closing)->kind, Kind::attaching);
    restartDesk();
    for (const QUuid& pane : {shown, closing})
        EXPECT_EQ(paneState(pane), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
}

struct GoneCase {
    const char* name;
    bool computerRestarted;  // else the session was killed on the desk's own server
};

class StoreMissingClosed : public StoreRestartTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(StoreMissingClosed, ClosingTheMissingPaneListsNothingAsStillRunning)
{
    ready();
    const QUuid kept = attached(u"Kept"_s);
    const QUuid gone = attached(u"Build"_s);
    if (GetParam().computerRestarted) {
        restartComputer();
    } else {
        ASSERT_EQ(runTmux(store->socketPath(), {u"kill-session"_s, u"-t"_s, u'=' + session(gone).name}), 0);
        restartDesk();
    }
    ASSERT_EQ(paneState(gone), TerminalPaneState::of(Kind::missing));

    store->closePane(gone);
    const auto listed = store->closedRunningSessions();
    EXPECT_TRUE(std::ranges::none_of(listed, [&](const TerminalSessionRecord& r) { return r.id == gone; }));
    // The record stays in the journal, ended as lost; its name stays taken.
    EXPECT_TRUE(session(gone).isEnded());
    EXPECT_EQ(session(gone).endedReason, u"lost"_s);
    EXPECT_EQ(journal->stored->sessions, store->record().sessions);

    // A closed pane whose session runs on is still listed.
    if (!GetParam().computerRestarted) {
        store->closePane(kept);
        ASSERT_EQ(store->closedRunningSessions().size(), 1u);
        EXPECT_EQ(store->closedRunningSessions().front().id, kept);
    }
    restartDesk();
    EXPECT_TRUE(std::ranges::none_of(store->closedRunningSessions(),
                                     [&](const TerminalSessionRecord& r) { return r.id == gone; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreMissingClosed,
                         testing::Values(GoneCase{"KilledOnItsServer", false}, GoneCase{"ComputerRestarted", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct UnconfirmedRoad {
    const char* name;
    bool computerRestarted;
    bool closedBeforeTheCheck;  // listed as not confirmed yet, found again through "Find it"
};

class StoreUnconfirmedDismissed : public StoreRestartTest, public testing::WithParamInterface<UnconfirmedRoad> {};

TEST_P(StoreUnconfirmedDismissed, AnIntentionNoClientCanMakeIsDismissedByClosingItsPane)
{
    const UnconfirmedRoad& road = GetParam();
    const QUuid pane = diedBeforeTheClientRan(u"Build"_s);
    if (road.computerRestarted)
        restartComputer();
    else
        restartDesk();
    ASSERT_TRUE(session(pane).isAwaitingConfirmation());
    ASSERT_EQ(paneState(pane), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));

    if (road.closedBeforeTheCheck) {
        store->closePane(pane);
        ASSERT_EQ(store->closedRunningSessions().size(), 1u) << "not checked yet, so not given up";
        EXPECT_TRUE(session(pane).isAwaitingConfirmation());
        awaitTask(store->reopenClosedSession(pane));  // "Find it"
    } else {
        awaitTask(store->reconnect(pane));  // "Retry Reconnect"
    }
    EXPECT_EQ(paneState(pane), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notFoundUnconfirmedMessage()));
    EXPECT_TRUE(session(pane).isAwaitingConfirmation()) << "the owner decides";

    store->closePane(pane);
    EXPECT_EQ(session(pane).intent, TerminalSessionIntent::failed);
    EXPECT_TRUE(store->closedRunningSessions().empty());
    EXPECT_EQ(journal->stored->sessions, store->record().sessions);
    EXPECT_EQ(runner->count(u"new-session"_s), 0);
    EXPECT_TRUE(sessionNames(store->socketPath()).isEmpty()) << "nothing was created in its place";

    // With nothing left running, a server of someone else on the socket no longer holds the
    // workspace there: the next session moves to the next socket name.
    const QString socketName = store->record().socketFileName;
    if (!QFileInfo::exists(sockets)) {
        ASSERT_EQ(::mkdir(sockets.toLocal8Bit().constData(), 0700), 0);
    }
    ASSERT_EQ(runTmux(store->socketPath(), {u"new-session"_s, u"-d"_s, u"-s"_s, u"theirs"_s}), 0);
    ASSERT_EQ(runTmux(store->socketPath(), {u"set-environment"_s, u"-g"_s, u"PELORIN_OWNER"_s,
                                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}),
              0);
    const QUuid next = created(u"Next"_s);
    EXPECT_NE(store->record().socketFileName, socketName);
    EXPECT_EQ(session(next).intent, TerminalSessionIntent::intended);
    restartDesk();
    EXPECT_TRUE(store->closedRunningSessions().empty());
    EXPECT_EQ(session(pane).intent, TerminalSessionIntent::failed);
}

INSTANTIATE_TEST_SUITE_P(Roads, StoreUnconfirmedDismissed,
                         testing::Values(UnconfirmedRoad{"DeskRestartedRetry", false, false},
                                         UnconfirmedRoad{"DeskRestartedFindIt", false, true},
                                         UnconfirmedRoad{"ComputerRestartedRetry", true, false},
                                         UnconfirmedRoad{"ComputerRestartedFindIt", true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StoreRestartTest, AnIntentionWhoseClientMayStillMakeItIsNeverGivenUp)
{
    ready();
    const auto pane = create(u"Build"_s);
    ASSERT_TRUE(pane);
    const auto spec = store->takeLaunchSpec(*pane);
    ASSERT_TRUE(spec);
    // The client was handed its launch but has not said it runs: the session may still come.
    awaitTask(store->reconcile(*pane));
    EXPECT_EQ(paneState(*pane), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));
    store->closePane(*pane);
    EXPECT_TRUE(session(*pane).isAwaitingConfirmation());
    ASSERT_EQ(store->closedRunningSessions().size(), 1u);
}

} // namespace
} // namespace pelorin::test::terminalsessions
