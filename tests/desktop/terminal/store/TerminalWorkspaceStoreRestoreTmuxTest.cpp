// Restoring against a real tmux server on a private socket in a folder of the test's own.

#include "desktop/terminal/TerminalProcessRunner.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

using Intent = TerminalSessionIntent;
using PaneKind = TerminalPaneState::Kind;

// The same binary serves both sides of the test: the helper's own commands run it, and the store
// is pointed at it through its environment.
const QString restoreTmuxPath = u"/usr/bin/tmux"_s;

// The tmux server a restore finds: started, filled and ended by the test alone.
class RestoreTmuxServer {
public:
    explicit RestoreTmuxServer(QString socketPath) : socketPath_(std::move(socketPath)) {}
    // The result is ignored, so a case that started no server ends cleanly too. In the test the
    // server is declared after `parts`, so this runs while `parts` still exists.
    ~RestoreTmuxServer() { run({u"kill-server"_s}); }

    // Output of the command, or none when it failed.
    std::optional<QString> run(const QStringList& arguments) const
    {
        // tmux sets these two variables inside its own panes. Dropping them keeps a run launched
        // from such a pane from passing that outer session on to the commands here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"TMUX"_s);
        environment.remove(u"TMUX_PANE"_s);
        QProcess tmux;
        tmux.setProcessEnvironment(environment);
        // The explicit socket keeps the developer's own tmux server out of reach, and the empty
        // configuration file keeps personal settings from changing what the commands do or print.
        tmux.start(restoreTmuxPath, QStringList{u"-u"_s, u"-S"_s, socketPath_, u"-f"_s, u"/dev/null"_s} + arguments);
        // The wait comes first because exit status and code mean something only once the process
        // has finished. It also returns false when tmux could not start or ran past ten seconds.
        if (!tmux.waitForFinished(10'000) || tmux.exitStatus() != QProcess::NormalExit || tmux.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tmux.readAllStandardOutput()).trimmed();
    }

    // The first session starts the server; the owner value goes on it when one is given.
    void start(const QString& session, const std::optional<QString>& owner)
    {
        // A failed ASSERT here returns from this helper alone; the calling test records the
        // failure but carries on.
        ASSERT_TRUE(run({u"new-session"_s, u"-d"_s, u"-s"_s, session}));
        if (owner) {
            // Set after the session exists, because a server must be running to hold a global
            // environment.
            ASSERT_TRUE(run({u"set-environment"_s, u"-g"_s, u"PELORIN_OWNER"_s, *owner}));
        }
    }

    TerminalSessionReceipt receiptOf(const QString& session) const
    {
        // The leading `=` asks tmux for an exact name instead of a prefix match, and the trailing
        // colon makes the target a session.
        const auto shown = run({u"display-message"_s, u"-p"_s, u"-t"_s, u"="_s + session + u":"_s,
                                u"#{session_id}\t#{session_created}"_s});
        const QStringList fields = shown.value_or(QString()).split(u'\t');
        // A failed command becomes an empty string, which splits into one empty field rather than
        // two, so it yields a default receipt instead of an out-of-range read.
        if (fields.size() != 2)
            return {};
        return test::terminalReceipt(fields[0], fields[1].toLongLong());
    }

    QStringList sessions() const
    {
        const auto listed = run({u"list-sessions"_s, u"-F"_s, u"#{session_name}"_s});
        // A server that is not running looks the same as one without sessions: both give an empty
        // list.
        return listed ? listed->split(u'\n', Qt::SkipEmptyParts) : QStringList{};
    }

private:
    QString socketPath_;
};

enum class ServerHas { sameSession, otherIdentity, otherSession, nothing, foreignOwner };

// One row pairs what the journal claims (intent, receipt) with what the server really holds. The
// message is expected on an unavailable pane, except for the same session with a receipt, where
// the pane must be detached.
struct RestoreTmuxCase {
    const char* name;
    Intent intent;
    bool withReceipt;
    ServerHas server;
    QString expectedMessage;  // empty: the pane is missing
};

const QString restoreShownName = u"pel-shell-0001"_s;

class TerminalRestoreAgainstTmux : public testing::TestWithParam<RestoreTmuxCase> {};

TEST_P(TerminalRestoreAgainstTmux, ShowsWhatTheDesksOwnServerSaysAndEndsNothing)
{
    if (!QFile::exists(restoreTmuxPath))
        GTEST_SKIP() << "tmux is not installed";
    const RestoreTmuxCase& c = GetParam();
    test::TerminalStoreParts parts;
    ASSERT_TRUE(QDir().mkpath(parts.socketFolder()));
    // mkpath leaves the mode to the umask, so the folder is narrowed to its owner before tmux puts
    // a socket in it.
    QFile::setPermissions(parts.socketFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    TerminalWorkspaceRecord record = TerminalWorkspaceRecord::fresh();
    // The owner is compared as text, so the foreign case below formats its random UUID the same
    // way and differs in value alone.
    const QString token = record.ownerToken.toString(QUuid::WithoutBraces).toUpper();
    // Folder plus the record's file name is the path the store works out for itself, which is how
    // both sides meet on one server.
    RestoreTmuxServer server(parts.socketFolder() + u'/' + record.socketFileName);

    TerminalSessionRecord session = test::terminalSessionRecord(restoreShownName, c.intent);
    switch (c.server) {
    case ServerHas::sameSession:
        server.start(restoreShownName, token);
        // Read back from the live server, so the id and creation time are the real ones.
        session.receipt = server.receiptOf(restoreShownName);
        break;
    case ServerHas::otherIdentity:
        server.start(restoreShownName, token);
        session.receipt = server.receiptOf(restoreShownName);
        // The name was taken again by a session the desk did not create.
        session.receipt->tmuxSessionID = u"$999"_s;
        break;
    case ServerHas::otherSession:
        server.start(u"pel-other-0002"_s, token);
        // The server runs and carries the right owner, but has no session of the recorded name.
        // That separates a missing session from a missing server.
        session.receipt = test::terminalReceipt(u"$0"_s, 1'700'000'000);
        break;
    case ServerHas::nothing:
        session.receipt = test::terminalReceipt(u"$0"_s, 1'700'000'000);
        break;
    case ServerHas::foreignOwner:
        server.start(restoreShownName, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // The receipt matches the live session exactly, leaving the owner value as the sole reason
        // to refuse it.
        session.receipt = server.receiptOf(restoreShownName);
        break;
    }
    // Done after the switch, so the server is set up alike with or without a receipt;
    // `intendedWhileLive` therefore has a matching session running that the record knows nothing
    // of.
    if (!c.withReceipt)
        session.receipt.reset();
    record.sessions = {session};
    record.tabs = {test::terminalTabOf({session.id})};
    // Taken before the store exists, as the baseline for showing that restoring left the server
    // alone.
    const QStringList sessionsBefore = server.sessions();

    parts.journal->loadAnswer = TerminalJournalOutcome::loaded(record);
    QProcessEnvironment environment = parts.environment();
    environment.insert(u"VANTRA_TMUX"_s, restoreTmuxPath);
    // A real process runner, not the recording one in `parts`, so the store's commands reach the
    // server started above.
    auto runner = std::make_shared<FoundationProcessRunner>();
    const auto store = std::make_unique<TerminalWorkspaceStore>(parts.journal, runner, parts.socketFolder(),
                                                                environment, false, parts.clock.wall());

    test::awaitTask(store->restore());

    // Checked first and fatally: without a usable tmux the pane states below would say nothing
    // about the server.
    ASSERT_EQ(store->tmuxDependency(), TerminalTmuxDependency::available(restoreTmuxPath));
    const TerminalPaneState expected = c.expectedMessage.isEmpty() ? TerminalPaneState::of(PaneKind::missing)
                                                                   : TerminalPaneState::unavailable(c.expectedMessage);
    const TerminalPaneState shown = store->paneStates().at(session.id);
    // With a receipt the matching session is detached and can be reconnected. The same live
    // session without one falls to the other branch and must be unavailable.
    if (c.server == ServerHas::sameSession && c.withReceipt)
        EXPECT_EQ(shown, TerminalPaneState::detached(c.expectedMessage));
    else
        EXPECT_EQ(shown, expected);
    // Nothing was ended, created or written.
    EXPECT_EQ(server.sessions(), sessionsBefore);
    EXPECT_EQ(store->record(), record);
    EXPECT_TRUE(parts.journal->saved.empty());
    EXPECT_TRUE(store->launchRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalRestoreAgainstTmux,
    testing::Values(
        RestoreTmuxCase{"liveSameSession", Intent::confirmed, true, ServerHas::sameSession,
                        u"Session keeps running on this computer. Reconnect to attach."_s},
        RestoreTmuxCase{"liveOtherIdentity", Intent::confirmed, true, ServerHas::otherIdentity,
                        u"The session using this name is not the one Desk created, so nothing was attached or ended."_s},
        RestoreTmuxCase{"absentOnOwnServer", Intent::confirmed, true, ServerHas::otherSession, QString()},
        // Its sessions went with the server (a restart empties the socket folder).
        RestoreTmuxCase{"noServer", Intent::confirmed, true, ServerHas::nothing, QString()},
        RestoreTmuxCase{"foreignServer", Intent::confirmed, true, ServerHas::foreignOwner,
                        u"A different tmux server is using the private connection Desk keeps for your sessions, so "
                        u"nothing was opened, created, or ended. This clears when the other program stops using that "
                        u"connection; try again in a moment."_s},
        // Not confirmed: the server is not asked, and nothing is created in its place.
        RestoreTmuxCase{"intendedWhileLive", Intent::intended, false, ServerHas::sameSession,
                        u"This session has not been confirmed yet. It may still be starting on this computer, so the "
                        u"record is kept and nothing will be created in its place. Use Retry Reconnect to check for "
                        u"it."_s},
        RestoreTmuxCase{"intendedWithoutServer", Intent::intended, false, ServerHas::nothing,
                        u"This session has not been confirmed yet. It may still be starting on this computer, so the "
                        u"record is kept and nothing will be created in its place. Use Retry Reconnect to check for "
                        u"it."_s}),
    [](const testing::TestParamInfo<RestoreTmuxCase>& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
} // namespace pelorin
