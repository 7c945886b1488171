// Real deaths while a session is being created: this test program starts itself again as a
// child that builds the store over a real journal folder and a real tmux, and `_exit`s at a
// fault point. The parent then plays the next start over the same folder and socket.

#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"

#include "base/FaultPoints.h"

#include <QCoreApplication>

namespace pelorin::test::terminalsessions {
namespace {

constexpr int crashChildDied = 86;
constexpr auto crashPointVariable = "PELORIN_TERMINAL_CRASH_POINT";
constexpr auto crashJournalVariable = "PELORIN_TERMINAL_CRASH_JOURNAL";
constexpr auto crashSocketsVariable = "PELORIN_TERMINAL_CRASH_SOCKETS";
constexpr auto crashFolderVariable = "PELORIN_TERMINAL_CRASH_FOLDER";
constexpr auto crashChildFilter = "--gtest_filter=StoreCreateCrashChild.CreatesUntilTheArmedPoint";

QString crashVariable(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QProcessEnvironment crashStoreEnvironment(const QString& home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("VANTRA_TMUX"), tmuxPath);
    return environment;
}

struct CrashCase {
    const char* name;
    const char* point;
    bool tmuxMadeTheSession;
};

class StoreCreateCrashTest : public StoreSessionsTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(StoreCreateCrashTest, TheNextStartCreatesNothingAndConfirmsTheOneSession)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const CrashCase& crash = GetParam();
    const QString journalFolder = work + QStringLiteral("/state/Terminal");

    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QString::fromLatin1(crashPointVariable), QString::fromLatin1(crash.point));
    childEnvironment.insert(QString::fromLatin1(crashJournalVariable), journalFolder);
    childEnvironment.insert(QString::fromLatin1(crashSocketsVariable), sockets);
    childEnvironment.insert(QString::fromLatin1(crashFolderVariable), work);
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(crashChildFilter)});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), crashChildDied);

    // The next start, over what the dead desk left.
    auto onDisk = std::make_shared<TerminalJournal>(journalFolder);
    store = std::make_unique<TerminalWorkspaceStore>(onDisk, runner, sockets, crashStoreEnvironment(work), false,
                                                     clock.wall(), [] { return QStringList{}; });
    awaitTask(store->restore());
    ASSERT_TRUE(store->journalState().isReady()) << store->journalMessage().value_or(QString()).toStdString();
    ASSERT_EQ(store->record().sessions.size(), 1u);
    const TerminalSessionRecord intended = store->record().sessions.front();
    EXPECT_TRUE(intended.isAwaitingConfirmation());
    ASSERT_EQ(store->record().tabs.size(), 1u);
    EXPECT_EQ(store->record().tabs.front().panes, std::vector<QUuid>{intended.id});
    EXPECT_TRUE(store->launchRequests().empty()) << "a restart never starts a client";
    EXPECT_EQ(sessionNames(store->socketPath()).count(intended.name), crash.tmuxMadeTheSession ? 1 : 0);

    awaitTask(store->reconcile(intended.id));
    const TerminalSessionRecord after = store->record().sessions.front();
    if (crash.tmuxMadeTheSession) {
        EXPECT_EQ(after.intent, TerminalSessionIntent::confirmed);
        ASSERT_TRUE(after.receipt);
        EXPECT_TRUE(after.receipt->tmuxSessionID.startsWith(QLatin1Char('$')));
        const auto saved = onDisk->load();
        ASSERT_TRUE(saved);
        ASSERT_TRUE(saved->record);
        EXPECT_EQ(saved->record->sessions, store->record().sessions);
    } else {
        // No client of this desk is left to make it: the record is kept until the owner gives it up.
        EXPECT_TRUE(after.isAwaitingConfirmation());
        EXPECT_EQ(paneState(intended.id),
                  TerminalPaneState::unavailable(TerminalWorkspaceTexts::notFoundUnconfirmedMessage()));
    }
    EXPECT_EQ(store->record().sessions.size(), 1u);
    EXPECT_EQ(sessionNames(store->socketPath()).count(intended.name), crash.tmuxMadeTheSession ? 1 : 0);
    EXPECT_EQ(runner->count(QStringLiteral("new-session")), 0);

    // The owner closes the pane: a confirmed session runs on in the background, an intention no
    // client can make any more is given up; either way the journal on disk says so.
    store->closePane(intended.id);
    const TerminalSessionRecord closed = store->record().sessions.front();
    if (crash.tmuxMadeTheSession) {
        EXPECT_EQ(closed.closedFromWorkspace, true);
        ASSERT_EQ(store->closedRunningSessions().size(), 1u);
    } else {
        EXPECT_EQ(closed.intent, TerminalSessionIntent::failed);
        EXPECT_TRUE(store->closedRunningSessions().empty());
    }
    const auto kept = onDisk->load();
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->record);
    EXPECT_EQ(kept->record->sessions, store->record().sessions);
}

INSTANTIATE_TEST_SUITE_P(
    Points, StoreCreateCrashTest,
    ::testing::Values(CrashCase{"after_the_intended_record", "terminal-session.intended-saved", false},
                      CrashCase{"after_tmux_made_the_session", "terminal-session.client-launched", true}),
    [](const auto& c) { return std::string(c.param.name); });

// The child side: skipped unless this program was started as the crashing desk.
TEST(StoreCreateCrashChild, CreatesUntilTheArmedPoint)
{
    const QString point = crashVariable(crashPointVariable);
    if (point.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    const QString folder = crashVariable(crashFolderVariable);
    const QString sockets = crashVariable(crashSocketsVariable);
    qputenv("HOME", folder.toLocal8Bit());
    qputenv("SHELL", "/bin/sh");

    VirtualClock clock;
    auto journal = std::make_shared<TerminalJournal>(crashVariable(crashJournalVariable));
    auto runner = std::make_shared<FoundationProcessRunner>();
    TerminalWorkspaceStore store(journal, runner, sockets, crashStoreEnvironment(folder), false, clock.wall(),
                                 [] { return QStringList{}; });
    awaitTask(store.restore());
    ASSERT_TRUE(store.canCreateSessions());
    // The desk's storage folder exists; its Terminal folder is the journal's to make.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal->directory()).path()));

    FaultPoints::arm(point.toStdString());
    const auto pane = awaitTask(
        store.createSession(folder, QStringLiteral("Build"), std::nullopt, std::nullopt, std::nullopt));
    if (!FaultPoints::crashedAt().empty())
        ::_exit(crashChildDied);
    ASSERT_TRUE(pane);
    const auto spec = store.takeLaunchSpec(*pane);
    ASSERT_TRUE(spec);
    // The pane's client runs in a terminal of this process; it goes when the process does.
    PtyClient client(*spec);
    ASSERT_TRUE(client.waitForSession(store.socketPath(), store.record().sessions.front().name));
    awaitTask(store.clientDidLaunch(*pane, spec->id));
    if (!FaultPoints::crashedAt().empty())
        ::_exit(crashChildDied);
    ::_exit(1);  // it should have died
}

} // namespace
} // namespace pelorin::test::terminalsessions
