/*
 * Checks how a reconcile pass brings a session's record and its pane's state into line with what
 * tmux reports. Passes start from reconcile or from a client's launch or exit report. A session
 * awaits confirmation until a pass finds it, and the receipt then keeps its tmux identity. A
 * confirmed session ends as exited when its server runs without it, but is only missing when the
 * server is gone. The tests use runTmux to change sessions behind the store, while the runner
 * counts and holds the store's own commands. The journal keeps the saved copy that is compared
 * with the record in memory.
 */
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;

class StoreReconcileTest : public StoreSessionsTest {
protected:
    // What tmux itself says of the session: its id and creation time.
    std::pair<QString, qint64> tmuxIdentity(const QString& name) const
    {
        QString output;
        // The leading = makes tmux match the whole name instead of a prefix, and the trailing
        // colon marks it as a session, whose current pane is then used.
        runTmux(store->socketPath(), {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      QLatin1Char('=') + name + QLatin1Char(':'),
                                      QStringLiteral("#{session_id} #{session_created}")},
                &output);
        const QStringList parts = output.trimmed().split(QLatin1Char(' '));
        // An answer such as "$0 1700000000" splits into two parts. Empty output splits into one,
        // so a session that is not found gives an empty id, which the caller has to check.
        if (parts.size() != 2)
            return {};
        return {parts[0], parts[1].toLongLong()};
    }

    // A session made and confirmed through its own client, which then detached.
    QUuid confirmedAndDetached(TerminalLaunchSpec* taken = nullptr)
    {
        ready();
        const QUuid p = created(QStringLiteral("Build"));
        TerminalLaunchSpec spec;
        launch(p, &spec);
        // The order matters: the launch report confirms the session, the detach ends the client's
        // active time, and the last pass settles the pane as detached.
        awaitTask(store->clientDidLaunch(p, spec.id));
        store->clientDidDetach(p, spec.id);
        awaitTask(store->reconcile(p));
        // Callers that later report this client's exit need its id, since reports of another
        // generation are dropped.
        if (taken)
            *taken = spec;
        return p;
    }
};

TEST_F(StoreReconcileTest, ThreeRequestsDuringAPassFoldIntoOneMorePass)
{
    ready();
    const QUuid p = created(QStringLiteral("Build"));
    // Counted after the creation, so that only the passes below add to it.
    const int probesBefore = runner->count(QStringLiteral("list-sessions"));

    runner->holding = true;
    auto first = store->reconcile(p);
    ASSERT_EQ(runner->held, 1) << "the first pass waits for tmux";
    int joined = 0;
    auto second = store->reconcile(p, [&joined] { ++joined; });
    auto third = store->reconcile(p, [&joined] { ++joined; });
    auto fourth = store->reconcile(p, [&joined] { ++joined; });
    // The callbacks run as soon as each call joins, while the first pass is still held and before
    // any task is awaited.
    EXPECT_EQ(joined, 3);
    runner->release();

    awaitTask(std::move(first));
    awaitTask(std::move(second));
    awaitTask(std::move(third));
    awaitTask(std::move(fourth));
    // Four calls cost two probes: the held one, and one shared by the three that joined. The
    // joined calls need that further pass because the first had already put its question to tmux.
    EXPECT_EQ(runner->count(QStringLiteral("list-sessions")), probesBefore + 2);
    // No client was launched, so tmux has no session to confirm.
    EXPECT_EQ(paneState(p), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));

    // The task is gone: the next call runs a pass of its own.
    awaitTask(store->reconcile(p));
    EXPECT_EQ(runner->count(QStringLiteral("list-sessions")), probesBefore + 3);
}

TEST_F(StoreReconcileTest, TheReceiptIsConfirmedOnceTmuxShowsTheSession)
{
    auto& s = ready();
    const auto p = create(QStringLiteral("Build"));
    ASSERT_TRUE(p);
    TerminalLaunchSpec spec;
    launch(*p, &spec);
    // Read from tmux before the launch is reported, so the expected receipt values do not come
    // from the store.
    const auto [tmuxID, created] = tmuxIdentity(session(*p).name);
    ASSERT_FALSE(tmuxID.isEmpty());

    awaitTask(s.clientDidLaunch(*p, spec.id));
    const TerminalSessionRecord& record = session(*p);
    EXPECT_EQ(record.intent, TerminalSessionIntent::confirmed);
    ASSERT_TRUE(record.receipt);
    EXPECT_EQ(record.receipt->tmuxSessionID, tmuxID);
    EXPECT_EQ(record.receipt->sessionCreatedEpoch, created);
    EXPECT_EQ(record.receipt->confirmedAt, record.createdAt);  // the virtual clock stood still
    EXPECT_EQ(paneState(*p), TerminalPaneState::of(Kind::attached));
    EXPECT_EQ(s.statusMessage(), std::nullopt);
    // The receipt has reached the journal as well as the record in memory.
    EXPECT_EQ(journal->stored->sessions, s.record().sessions);
    // The session started in the launch's folder, though tmux never saw the folder.
    EXPECT_EQ(paneFolder(s.socketPath(), record.name, work).toStdString(), work.toStdString());
    // Seen through: the next creation may start.
    EXPECT_TRUE(create(QStringLiteral("Next")));
}

TEST_F(StoreReconcileTest, FolderNamesThatLookLikeTmuxFormatsAreTakenLiterally)
{
    auto& s = ready();
    // Read as tmux formats, #(...) would run a shell command, #{session_name} would expand and ##
    // would shrink to one #. A trailing semicolon would end a tmux command.
    for (const QString& name : {QStringLiteral("#(touch pwned)"), QStringLiteral("a;"),
                                QStringLiteral("#{session_name}"), QStringLiteral("##[b")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = work + QLatin1Char('/') + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto p = createIn(folder, QStringLiteral("odd"));
        ASSERT_TRUE(p) << status().toStdString();
        TerminalLaunchSpec spec;
        launch(*p, &spec);
        awaitTask(s.clientDidLaunch(*p, spec.id));
        // Stops here on failure, because the next creation may start only once this one is
        // confirmed.
        ASSERT_EQ(session(*p).intent, TerminalSessionIntent::confirmed);

        EXPECT_EQ(paneFolder(s.socketPath(), session(*p).name, folder).toStdString(), folder.toStdString());
    }
    // Nothing ran that a folder's name spelled.
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/pwned")));
    // The test itself makes only folders, so a plain file here could come only from a command that
    // ran.
    EXPECT_EQ(QDir(work).entryList(QDir::Files), QStringList{});
    EXPECT_EQ(sessionNames(s.socketPath()).size(), 4);
}

TEST_F(StoreReconcileTest, ASessionFoundWithoutItsClientIsConfirmedAndShownDetached)
{
    auto& s = ready();
    const auto p = create(QStringLiteral("Build"));
    ASSERT_TRUE(p);
    launch(*p);  // the client ran, but its launch was never reported

    // The store knows of no attached client, so the pass confirms the record from tmux's list and
    // shows the pane as detached.
    awaitTask(s.reconcile(*p));
    EXPECT_EQ(session(*p).intent, TerminalSessionIntent::confirmed);
    EXPECT_EQ(paneState(*p), TerminalPaneState::detached(
                                 QStringLiteral("Created. The session keeps running; reconnect to attach.")));
    EXPECT_EQ(s.statusMessage(), QStringLiteral("Session \"Build\" was created."));
}

TEST_F(StoreReconcileTest, AnIntendedSessionNotFoundKeepsItsRecordAndNothingIsCreated)
{
    auto& s = ready();
    const auto p = create(QStringLiteral("Build"));
    ASSERT_TRUE(p);
    const QString name = session(*p).name;
    // Taking the spec runs no client, so no tmux session comes into being.
    const auto spec = s.takeLaunchSpec(*p);
    ASSERT_TRUE(spec);

    // Its client reported a launch, yet tmux does not list the session (yet).
    awaitTask(s.clientDidLaunch(*p, spec->id));
    EXPECT_TRUE(session(*p).isAwaitingConfirmation());
    // Attached follows from the client's report alone, while confirmation needs tmux to list the
    // session, so the two can differ.
    EXPECT_EQ(paneState(*p), TerminalPaneState::of(Kind::attached));
    EXPECT_EQ(s.statusMessage(), QStringLiteral("Session \"Build\" is not confirmed yet. The terminal stays open and "
                                                "nothing will be created again."));

    // Without an attached client it says so on the pane.
    s.clientDidDetach(*p, spec->id);
    awaitTask(s.reconcile(*p));
    EXPECT_EQ(paneState(*p), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));
    EXPECT_TRUE(session(*p).isAwaitingConfirmation());
    EXPECT_FALSE(sessionNames(s.socketPath()).contains(name));
    // The store never sends new-session here, so repeated passes cannot create the session a
    // second time.
    EXPECT_EQ(runner->count(QStringLiteral("new-session")), 0);
}

TEST_F(StoreReconcileTest, AConfirmedSessionIsEndedOnlyWhenTheDesksOwnServerLacksIt)
{
    TerminalLaunchSpec spec;
    const QUuid p = confirmedAndDetached(&spec);
    ASSERT_EQ(paneState(p), TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
    const QString name = session(p).name;
    // A second session keeps the server up while the first goes.
    ASSERT_EQ(runTmux(store->socketPath(), {QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                            QStringLiteral("keeper")}), 0);

    // The steps run in order on one server, each starting from what the previous one left.
    struct Step {
        const char* what;
        std::function<void()> act;
        TerminalPaneState expected;
        bool ended;
    };
    const std::vector<Step> steps{
        {"same identity", [] {}, TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()), false},
        {"recreated under its name",
         [&] {
             // The new session has the old name but another tmux identity, so it no longer fits
             // the receipt. The record is not ended, because the name alone does not tell what
             // became of the first session.
             runTmux(store->socketPath(), {QStringLiteral("kill-session"), QStringLiteral("-t"), QLatin1Char('=') + name});
             runTmux(store->socketPath(), {QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), name});
         },
         TerminalPaneState::unavailable(TerminalWorkspaceTexts::describeOwnershipFailure(
             TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionIdentityMismatch))),
         false},
        // As the restore reads it: the sessions went with their server, and the owner clears them.
        {"no server", [&] { EXPECT_TRUE(killServer(store->socketPath())); }, TerminalPaneState::of(Kind::missing),
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The client's exit makes the pass ask tmux.
        awaitTask(store->clientDidExit(p, spec.id));
        EXPECT_EQ(paneState(p), step.expected);
        EXPECT_EQ(session(p).isEnded(), step.ended);
        // Neither a mismatch nor a lost server takes back the confirmation.
        EXPECT_EQ(session(p).intent, TerminalSessionIntent::confirmed);
    }
    // Cleared as a session the restore finds missing is: End ends its record as lost.
    awaitTask(store->endSession(p));
    EXPECT_TRUE(session(p).isEnded());
    EXPECT_EQ(session(p).endedReason, QStringLiteral("lost"));
    // The kill-session above went through runTmux, which the runner does not count, so zero means
    // that ending a missing session sends tmux no kill.
    EXPECT_EQ(runner->count(QStringLiteral("kill-session")), 0);
}

TEST_F(StoreReconcileTest, AConfirmedSessionGoneFromItsServerIsMarkedExited)
{
    TerminalLaunchSpec spec;
    const QUuid p = confirmedAndDetached(&spec);
    const QString name = session(p).name;
    // A tmux server normally exits with its last session. Without this one the pass would find no
    // server and report the session as missing instead of ended.
    ASSERT_EQ(runTmux(store->socketPath(), {QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                            QStringLiteral("keeper")}), 0);
    runTmux(store->socketPath(), {QStringLiteral("kill-session"), QStringLiteral("-t"), QLatin1Char('=') + name});

    awaitTask(store->clientDidExit(p, spec.id));
    EXPECT_EQ(paneState(p), TerminalPaneState::of(Kind::ended));
    EXPECT_TRUE(session(p).isEnded());
    // Exited is the reason when a running server lacks the session; lost is used when the owner
    // ends one whose server is gone.
    EXPECT_EQ(session(p).endedReason, QStringLiteral("exited"));
    EXPECT_EQ(session(p).intent, TerminalSessionIntent::confirmed);
    EXPECT_EQ(journal->stored->sessions, store->record().sessions);

    // An ended record is left alone by later passes.
    const std::size_t commands = runner->commands.size();
    awaitTask(store->reconcile(p));
    EXPECT_EQ(runner->commands.size(), commands);
}

TEST_F(StoreReconcileTest, APaneInNoTabStillGetsItsReceiptButNoPaneState)
{
    auto& s = ready();
    const auto p = create(QStringLiteral("Build"));
    ASSERT_TRUE(p);
    launch(*p);
    // The launch was never reported, so the session is still unconfirmed when its pane closes.
    s.closePane(*p);
    ASSERT_EQ(session(*p).closedFromWorkspace, true);

    awaitTask(s.reconcile(*p));
    EXPECT_EQ(session(*p).intent, TerminalSessionIntent::confirmed);
    EXPECT_TRUE(session(*p).receipt);
    EXPECT_FALSE(paneState(*p));
    // The session runs on without a pane and stays listed among the closed ones.
    EXPECT_EQ(s.closedRunningSessions().size(), 1u);
}

TEST_F(StoreReconcileTest, AReceiptThatCannotBeSavedStaysInMemoryAndTheJournalSpeaks)
{
    auto& s = ready();
    const auto p = create(QStringLiteral("Build"));
    ASSERT_TRUE(p);
    TerminalLaunchSpec spec;
    launch(*p, &spec);
    // Set only after the creation was saved, so the journal already holds the unconfirmed record.
    journal->refusing = true;

    awaitTask(s.clientDidLaunch(*p, spec.id));
    EXPECT_EQ(session(*p).intent, TerminalSessionIntent::confirmed);
    EXPECT_TRUE(session(*p).receipt);
    EXPECT_FALSE(s.journalState().isReady());
    EXPECT_EQ(s.statusMessage(), s.journalMessage());
    // The saved copy stays behind the memory: it still awaits confirmation, although the record
    // above is confirmed and has its receipt.
    EXPECT_TRUE(journal->stored->sessions.front().isAwaitingConfirmation());
}

} // namespace
} // namespace pelorin::test::terminalsessions
