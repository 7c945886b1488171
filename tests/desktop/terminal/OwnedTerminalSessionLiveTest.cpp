// The owned-session checks against a real tmux server on a socket in a private temporary folder.

#include "desktop/terminal/OwnedTerminalSessionService.h"
#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include "tests/platform/support/AwaitTask.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorin::owned_session_live_test {

using namespace Qt::StringLiterals;
using Kind = TerminalOwnershipError::Kind;
using Service = OwnedTerminalSessionService;

// The token the desk's claims put on a server. The tests for foreign servers use other values or
// none.
const QString ownerToken = u"6F1E2D3C-4B5A-4968-8776-655443322110"_s;

// What one tmux call gave back; an exitCode of -1 means it did not end normally.
struct TmuxAnswer {
    int exitCode = -1;
    QString output;
    QString error;
};

// Gives each test a folder, a socket path and a process runner of its own. The service under test
// reaches tmux through the runner, while tmux() acts as an outsider on the same socket: it
// prepares states and checks results without the service. TearDown ends the servers, clients and
// terminals the test left behind.
class OwnedSessionLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHome = qgetenv("HOME");
        savedTmux = qgetenv("TMUX");
        tmuxPath = QStandardPaths::findExecutable(u"tmux"_s);
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(tmuxPath.isEmpty()) << "tmux must be installed (scripts/setup)";
        // Short, so the socket path stays well under the 103-byte limit.
        QByteArray pattern = "/tmp/pln-test-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = QString::fromLocal8Bit(pattern);
        useSocket(u"c-test.sock"_s);
        // The servers the runner starts inherit this process's environment: keep them out of the
        // real home and out of any tmux the tests run inside.
        qputenv("HOME", root.toLocal8Bit());
        qunsetenv("TMUX");
    }

    // Makes this the socket that the helpers use from now on. Earlier ones stay in the list, so
    // TearDown reaches their servers too. The folder in fileName must already exist.
    void useSocket(const QString& fileName)
    {
        socket = root + u'/' + fileName;
        sockets.append(socket);
    }

    void TearDown() override
    {
        // tmux() reads the socket member, so it is switched for each server. Where no server runs,
        // kill-server fails and the answer is ignored.
        for (const QString& used : sockets) {
            socket = used;
            tmux({u"kill-server"_s});
        }
        // The servers are gone by now, so their clients should end by themselves. One that is
        // still there after two seconds is killed and waited for, so no child process is left
        // over.
        for (const pid_t client : clients) {
            if (!reap(client, 2000)) {
                ::kill(client, SIGKILL);
                ::waitpid(client, nullptr, 0);
            }
        }
        for (const int master : masters)
            ::close(master);
        // Leaves the temporary folder before it is removed, so later tests do not run in a
        // directory that is gone.
        if (!previousDirectory.isEmpty())
            QDir::setCurrent(previousDirectory);
        qputenv("HOME", savedHome);
        // Set again only if it had a value: SetUp removed the variable, and an empty TMUX is not
        // the same as none.
        if (!savedTmux.isEmpty())
            qputenv("TMUX", savedTmux);
        // Comes last because the sockets and the panes' folders lie in here.
        QDir(root).removeRecursively();
    }

    // tmux run by the test itself, as someone else would run it on the same socket.
    TmuxAnswer tmux(const QStringList& arguments, const QProcessEnvironment& environment = cleanEnvironment())
    {
        QProcess process;
        // This matters most when the command starts a server, since tmux keeps the starting
        // environment as the server's global one.
        process.setProcessEnvironment(environment);
        // -S names the exact socket. Reading /dev/null as configuration keeps the user's own tmux
        // settings out, so a server started here has tmux's defaults.
        process.start(tmuxPath, QStringList{u"-S"_s, socket, u"-f"_s, u"/dev/null"_s} + arguments);
        process.waitForFinished(5000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Without the owner variable, a server started by the test carries no token unless the test
    // adds one. HOME is already the temporary folder, because SetUp changed it in this process.
    static QProcessEnvironment cleanEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"TMUX"_s);
        environment.remove(u"TMUX_PANE"_s);
        environment.remove(u"PELORIN_OWNER"_s);
        return environment;
    }

    // The scope is -g for global session options or -s for server options; -v prints the value
    // without its name. A failed call gives an empty string.
    QString option(const QString& scope, const QString& name)
    {
        return tmux({u"show-options"_s, scope, u"-v"_s, name}).output.trimmed();
    }

    // Lists through the service, not through tmux(). A failed listing is recorded as a test
    // failure and gives an empty list.
    std::vector<Service::LiveSession> sessions()
    {
        Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
        auto listed = test::awaitTask(service.listSessions(socket));
        EXPECT_TRUE(listed);
        return listed ? *listed : std::vector<Service::LiveSession>{};
    }

    // A record as the desk would hold it for a session it has confirmed. Tests that need a
    // mismatch alter a copy or replace the session itself.
    TerminalSessionRecord confirmedRecord(const Service::LiveSession& live)
    {
        TerminalSessionRecord record;
        record.id = QUuid::createUuid();
        record.name = live.name;
        record.title = u"work"_s;
        record.workingDirectory = root;
        record.createdAt = QDateTime::currentDateTimeUtc();
        record.intent = TerminalSessionIntent::confirmed;
        // The ID and creation time come from the live session and tie the record to that one
        // session, which its name alone cannot do.
        record.receipt = TerminalSessionReceipt{.tmuxSessionID = live.sessionID,
                                                .sessionCreatedEpoch = live.sessionCreatedEpoch,
                                                .confirmedAt = QDateTime::currentDateTimeUtc()};
        return record;
    }

    // A detached session made the way a pane's client makes one, returned as the server lists it.
    Service::LiveSession startSession(const QString& name, const QString& command = u"exec cat"_s)
    {
        // With -d no terminal is needed. The default command, cat, waits for input and so keeps
        // the pane and its session alive.
        const auto made = tmux({u"new-session"_s, u"-d"_s, u"-s"_s, name, command});
        EXPECT_EQ(made.exitCode, 0) << made.error.toStdString();
        // Takes the session from the listing, so its ID and creation time are the server's own.
        for (const auto& live : sessions()) {
            if (live.name == name)
                return live;
        }
        ADD_FAILURE() << "session " << name.toStdString() << " is not listed";
        return {};
    }

    // Claims the current socket and expects both success and no configuration warning. After a
    // recorded failure it returns absent, so the caller's comparison fails too.
    Service::OwnerEnvironmentCheck claim()
    {
        Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
        auto claimed = test::awaitTask(service.claimOwnership(socket, ownerToken));
        EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error().detail.toStdString());
        EXPECT_EQ(service.configurationWarning(), std::nullopt);
        return claimed ? *claimed : Service::OwnerEnvironmentCheck::absent();
    }

    // Starts `arguments` as a pane's tmux client would: on a terminal of its own, in `directory`,
    // with the pane client's environment.
    void startClientInPty(const QString& directory, const QStringList& arguments)
    {
        QStringList environment = TerminalChildEnvironment::variables(cleanEnvironment());
        // The pane would otherwise start the shell of whoever runs the tests, with its start-up
        // files. Removing the old entry first avoids having SHELL in the list twice.
        environment.removeIf([](const QString& entry) { return entry.startsWith(u"SHELL="_s); });
        environment.append(u"SHELL=/bin/sh"_s);
        // Owns the bytes that argv and envp point to, so it must outlive the execve call. The
        // pointers are taken after the last push_back.
        std::vector<QByteArray> storage;
        for (const QString& argument : QStringList{tmuxPath} + arguments)
            storage.push_back(argument.toLocal8Bit());
        const size_t argumentCount = storage.size();
        for (const QString& entry : environment)
            storage.push_back(entry.toLocal8Bit());
        std::vector<char*> argv;
        std::vector<char*> envp;
        // One list holds both parts, split at argumentCount: with six arguments, entries 0 to 5 go
        // to argv and the rest to envp.
        for (size_t i = 0; i < storage.size(); ++i)
            (i < argumentCount ? argv : envp).push_back(storage[i].data());
        // execve finds the end of each list by its null pointer.
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // Converted before the fork, so that the child has nothing to allocate and can go straight
        // to chdir and execve.
        const QByteArray folder = directory.toLocal8Bit();

        winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
        int master = -1;
        // The child gets the new terminal as its standard streams; the parent keeps the master
        // end, from which drainClients reads.
        const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(child, 0);
        // The child must not return into the test run, so each failure ends it with _exit: 126 if
        // the folder cannot be entered, 127 if tmux cannot be started.
        if (child == 0) {
            if (::chdir(folder.constData()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // Recorded so that TearDown can wait for the process and close its terminal.
        clients.push_back(child);
        masters.push_back(master);
    }

    // Waits for tmux to answer `arguments` with status 0 and `expected`, reading the clients' screens meanwhile
    // so that no client blocks on a full terminal; the last answer when the bound ends. A pane just made may
    // not hold its terminal yet, or may not be in its folder yet.
    TmuxAnswer awaitAnswer(const QStringList& arguments, const QString& expected)
    {
        // Checked after each attempt, so tmux is asked at least once and a slow last call can run
        // past the bound.
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        TmuxAnswer answer;
        do {
            drainClients();
            answer = tmux(arguments);
            if (answer.exitCode == 0 && answer.output.trimmed() == expected)
                return answer;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        // Handed back even though it does not match, so the caller can show its status and error
        // text.
        return answer;
    }

    // Throws the screen output away. The masters are non-blocking, so read returns -1 once nothing
    // is waiting and the loop goes on to the next client; a blocking read would hang here.
    void drainClients()
    {
        char buffer[4096];
        for (const int master : masters) {
            while (::read(master, buffer, sizeof buffer) > 0) {
            }
        }
    }

    // Polls with WNOHANG, which returns 0 while the child still runs. False means the child was
    // not collected in time and the caller has to deal with it.
    static bool reap(pid_t child, int milliseconds)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds) {
            if (::waitpid(child, nullptr, WNOHANG) == child)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    FoundationProcessRunner runner{FoundationProcessRunner::Limits{.timeout = 5}};
    QString tmuxPath;
    QString root;
    // The socket in use now; sockets below keeps each one that was used.
    QString socket;
    QStringList sockets;
    QByteArray savedHome;
    QByteArray savedTmux;
    // Empty as long as the test has not changed the working directory.
    QString previousDirectory;
    // Filled together with masters, so the same index in both belongs to one client.
    std::vector<pid_t> clients;
    std::vector<int> masters;
};

TEST_F(OwnedSessionLiveTest, FirstClaimStartsTheServerTaggedWithTheTokenAndConfigured)
{
    EXPECT_EQ(claim(), Service::OwnerEnvironmentCheck::present(ownerToken));

    // The line break in the expected text makes the token end there; a longer value that merely
    // begins with it would not match.
    EXPECT_TRUE(tmux({u"show-environment"_s, u"-g"_s}).output.contains(u"PELORIN_OWNER="_s + ownerToken + u'\n'));
    // By default tmux ends a server that has no sessions. A server just claimed has none, so this
    // option is what keeps it running.
    EXPECT_EQ(option(u"-g"_s, u"exit-empty"_s), u"off"_s);
    EXPECT_EQ(option(u"-g"_s, u"history-limit"_s), u"10000"_s);
    EXPECT_EQ(option(u"-g"_s, u"mouse"_s), u"on"_s);
    EXPECT_EQ(option(u"-s"_s, u"copy-command"_s), u"xclip -selection clipboard -in"_s);
    // Without sessions the server stays, so the next claim finds it and only configures it,
    // putting back what was changed by hand meanwhile.
    EXPECT_EQ(tmux({u"list-sessions"_s}).exitCode, 0);
    // The separate ";" argument lets one call run two tmux commands. The assertion matters: had
    // the change not been made, the checks after the second claim would prove nothing.
    ASSERT_EQ(tmux({u"set-option"_s, u"-g"_s, u"mouse"_s, u"off"_s, u";"_s, u"set-option"_s, u"-g"_s,
                    u"history-limit"_s, u"50"_s})
                  .exitCode,
              0);
    EXPECT_EQ(claim(), Service::OwnerEnvironmentCheck::present(ownerToken));
    EXPECT_EQ(option(u"-g"_s, u"mouse"_s), u"on"_s);
    EXPECT_EQ(option(u"-g"_s, u"history-limit"_s), u"10000"_s);

    Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
    // The same server is owned or foreign depending on the token asked about.
    EXPECT_EQ(test::awaitTask(service.probeOwnership(socket, ownerToken)).value(), Service::OwnershipProbe::owned);
    EXPECT_EQ(test::awaitTask(service.probeOwnership(socket, u"OTHER"_s)).value(), Service::OwnershipProbe::foreign);
}

TEST_F(OwnedSessionLiveTest, NoServerIsNotAnErrorForReadingAndOnlyAClaimStartsOne)
{
    Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
    // The three reading calls answer without an error: noServer, an empty list and no session.
    // verifyOwnership does fail, because with no server there is nothing that carries the token.
    EXPECT_EQ(test::awaitTask(service.probeOwnership(socket, ownerToken)).value(), Service::OwnershipProbe::noServer);
    EXPECT_TRUE(test::awaitTask(service.listSessions(socket)).value().empty());
    EXPECT_EQ(test::awaitTask(service.liveSession(u"pel-a-1"_s, socket)).value(), std::nullopt);
    const auto verified = test::awaitTask(service.verifyOwnership(socket, ownerToken));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, Kind::foreignServer);
    // tmux creates the socket file when a server starts, so its absence shows that none of these
    // calls started one.
    EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST_F(OwnedSessionLiveTest, SessionsOfAServerGoneWithItsSocketFolderAreMissingNotForeign)
{
    // A folder of its own for the socket, so it can be removed while the rest of the temporary
    // folder stays.
    ASSERT_TRUE(QDir(root).mkdir(u"run"_s));
    useSocket(u"run/c-test.sock"_s);
    claim();
    const TerminalSessionRecord record = confirmedRecord(startSession(u"pel-work-1a2b"_s));
    // A restart of the computer: the server is gone and so is the folder its socket was in.
    ASSERT_EQ(tmux({u"kill-server"_s}).exitCode, 0);
    // Goes further than the test before: the folder is missing as well as the socket, which tmux
    // may report differently.
    ASSERT_TRUE(QDir(root + u"/run"_s).removeRecursively());

    Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
    EXPECT_EQ(test::awaitTask(service.probeOwnership(socket, ownerToken)).value(), Service::OwnershipProbe::noServer);
    // With a record in hand the answer is sessionMissing, unlike verifyOwnership without a server,
    // which says foreignServer.
    EXPECT_EQ(test::awaitTask(service.verifyOwnedSession(socket, record, ownerToken)).error().kind,
              Kind::sessionMissing);
    EXPECT_EQ(test::awaitTask(service.endOwnedSession(socket, record, ownerToken)).error().kind,
              Kind::sessionMissing);
    // The callback says yes, so it cannot be the reason for the refusal.
    EXPECT_EQ(test::awaitTask(service.cancelCopyModeIfNeeded(socket, record, ownerToken, [] { return true; }))
                  .error()
                  .kind,
              Kind::sessionMissing);
    EXPECT_FALSE(QFileInfo::exists(root + u"/run"_s)) << "nothing but a claim starts a server";
}

TEST_F(OwnedSessionLiveTest, ServerOfSomeoneElseIsRefusedAndLeftUntouched)
{
    struct Case {
        const char* what;
        // No value means the variable is not set at all.
        std::optional<QString> owner;
    };
    const Case cases[] = {{"no owner variable", std::nullopt}, {"another token", u"0000AAAA-OTHER"_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server; "no owner variable" becomes no-owner-variable.sock.
        useSocket(QString::fromLatin1(c.what).replace(u' ', u'-') + u".sock"_s);
        QProcessEnvironment environment = cleanEnvironment();
        // The environment of the command that starts the server becomes its global environment, so
        // this tags the server as another owner would.
        if (c.owner)
            environment.insert(u"PELORIN_OWNER"_s, *c.owner);
        ASSERT_EQ(tmux({u"new-session"_s, u"-d"_s, u"-s"_s, u"pel-theirs-1"_s, u"exec cat"_s}, environment).exitCode, 0);
        // The server has this one session, so the first entry is theirs.
        const Service::LiveSession theirs = sessions().at(0);
        const QString historyBefore = option(u"-g"_s, u"history-limit"_s);

        Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
        // The record fits their session exactly, which leaves the server's owner as the only
        // ground for refusing it.
        const TerminalSessionRecord record = confirmedRecord(theirs);
        EXPECT_EQ(test::awaitTask(service.claimOwnership(socket, ownerToken)).error().kind, Kind::foreignServer);
        EXPECT_EQ(test::awaitTask(service.configureOwnedServer(socket, ownerToken)).error().kind,
                  Kind::foreignServer);
        EXPECT_EQ(test::awaitTask(service.verifyOwnedSession(socket, record, ownerToken)).error().kind,
                  Kind::foreignServer);
        EXPECT_EQ(test::awaitTask(service.endOwnedSession(socket, record, ownerToken)).error().kind,
                  Kind::foreignServer);
        EXPECT_EQ(test::awaitTask(service.probeOwnership(socket, ownerToken)).value(),
                  Service::OwnershipProbe::foreign);
        EXPECT_EQ(service.configurationWarning(), std::nullopt);

        EXPECT_EQ(sessions(), std::vector{theirs});
        EXPECT_EQ(option(u"-g"_s, u"history-limit"_s), historyBefore);
        // On for exit-empty and off for mouse are tmux's defaults, and the opposite of what a
        // claim sets.
        EXPECT_EQ(option(u"-g"_s, u"exit-empty"_s), u"on"_s);
        EXPECT_EQ(option(u"-g"_s, u"mouse"_s), u"off"_s);
        const QString environmentAfter = tmux({u"show-environment"_s, u"-g"_s}).output;
        // The variable is there just when the test put it there, and the desk's token does not
        // appear in either case.
        EXPECT_EQ(environmentAfter.contains(u"PELORIN_OWNER="_s), c.owner.has_value());
        EXPECT_FALSE(environmentAfter.contains(ownerToken));
    }
}

TEST_F(OwnedSessionLiveTest, UnsafeTokenFailsBeforeAnyServerIsStarted)
{
    // An empty token, one with a space, three with a comma or closing brace, which have a meaning
    // in tmux formats, and one of 65 letters where only the length is wrong. The token x},1} would
    // end a format expression early if it were placed in one.
    for (const QString& token : {QString(), u"a b"_s, u"a,b"_s, u"a}b"_s, u"x},1}"_s, QString(65, u'A')}) {
        Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
        EXPECT_EQ(test::awaitTask(service.claimOwnership(socket, token)).error().kind, Kind::foreignServer);
        EXPECT_EQ(test::awaitTask(service.configureOwnedServer(socket, token)).error().kind, Kind::foreignServer);
    }
    // Checked once after the loop: a server started for any of the tokens would have left its
    // socket here.
    EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST_F(OwnedSessionLiveTest, SessionRecreatedUnderItsNameIsNotTheDesks)
{
    // The claim also turns exit-empty off, so the server outlives the killed session below and the
    // second session is made on the same server.
    claim();
    const Service::LiveSession first = startSession(u"pel-work-1a2b"_s);
    const TerminalSessionRecord record = confirmedRecord(first);
    Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
    EXPECT_EQ(test::awaitTask(service.verifyOwnedSession(socket, record, ownerToken)).value(), first);

    // The "=" asks for exactly this name; without it tmux also accepts the beginning of a name.
    ASSERT_EQ(tmux({u"kill-session"_s, u"-t"_s, u"=pel-work-1a2b"_s}).exitCode, 0);
    EXPECT_EQ(test::awaitTask(service.verifyOwnedSession(socket, record, ownerToken)).error().kind,
              Kind::sessionMissing);

    const Service::LiveSession second = startSession(u"pel-work-1a2b"_s);
    // Makes sure the server really gave a new ID, since the mismatch expected next rests on it.
    ASSERT_NE(second.sessionID, first.sessionID);
    // The name is found again, but the receipt belongs to the first session, so the answer is a
    // mismatch and no longer sessionMissing.
    EXPECT_EQ(test::awaitTask(service.verifyOwnedSession(socket, record, ownerToken)).error().kind,
              Kind::sessionIdentityMismatch);
    EXPECT_EQ(test::awaitTask(service.endOwnedSession(socket, record, ownerToken)).error().kind,
              Kind::sessionIdentityMismatch);
    // The refused call to end the session has left the new one running.
    EXPECT_EQ(sessions(), std::vector{second});
}

TEST_F(OwnedSessionLiveTest, EndingKillsOnlyTheVerifiedSessionAndKeepsTheServer)
{
    claim();
    // This name is the beginning of the other one, pel-mine-00012. Once this session is gone, a
    // target matched by prefix would reach the other.
    const Service::LiveSession mine = startSession(u"pel-mine-0001"_s);
    const Service::LiveSession other = startSession(u"pel-mine-00012"_s);
    Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
    const auto ended = test::awaitTask(service.endOwnedSession(socket, confirmedRecord(mine), ownerToken));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exitStatus, 0);
    EXPECT_EQ(sessions(), std::vector{other});

    // A prefix of another session's name never reaches it.
    EXPECT_EQ(test::awaitTask(service.endOwnedSession(socket, confirmedRecord(mine), ownerToken)).error().kind,
              Kind::sessionMissing);
    EXPECT_EQ(sessions(), std::vector{other});
}

TEST_F(OwnedSessionLiveTest, CopyModeIsLeftOnlyInTheVerifiedCurrentPane)
{
    claim();
    const Service::LiveSession live = startSession(u"pel-copy-0a0b"_s);
    const TerminalSessionRecord record = confirmedRecord(live);
    // The colon after the name makes the target the session's current window and pane. The format
    // prints 1 while the pane is in a mode such as copy mode, and 0 otherwise.
    const QStringList inMode{u"display-message"_s, u"-p"_s, u"-t"_s, u"=pel-copy-0a0b:"_s, u"#{pane_in_mode}"_s};
    ASSERT_EQ(tmux({u"copy-mode"_s, u"-t"_s, u"=pel-copy-0a0b:"_s}).exitCode, 0);
    ASSERT_EQ(tmux(inMode).output.trimmed(), u"1"_s);

    Service service(runner, tmuxPath, TerminalCopyCommand::xclip);
    // The record and token are right, but the callback answers no, so the call fails and copy mode
    // stays on.
    EXPECT_EQ(test::awaitTask(service.cancelCopyModeIfNeeded(socket, record, ownerToken, [] { return false; }))
                  .error()
                  .kind,
              Kind::sessionMissing);
    EXPECT_EQ(tmux(inMode).output.trimmed(), u"1"_s);

    TerminalSessionRecord stale = record;
    // One second off is enough: the name and session ID still fit, yet the record no longer counts
    // as this session's.
    stale.receipt->sessionCreatedEpoch -= 1;
    EXPECT_EQ(test::awaitTask(service.cancelCopyModeIfNeeded(socket, stale, ownerToken, [] { return true; }))
                  .error()
                  .kind,
              Kind::sessionIdentityMismatch);
    EXPECT_EQ(tmux(inMode).output.trimmed(), u"1"_s);

    EXPECT_TRUE(test::awaitTask(service.cancelCopyModeIfNeeded(socket, record, ownerToken, [] { return true; })));
    EXPECT_EQ(tmux(inMode).output.trimmed(), u"0"_s);
    // The pane has left copy mode by now, and the call succeeds with nothing to do, so it can be
    // repeated.
    EXPECT_TRUE(test::awaitTask(service.cancelCopyModeIfNeeded(socket, record, ownerToken, [] { return true; })));
}

TEST_F(OwnedSessionLiveTest, HistorySearchMatchesTheQueryLiterally)
{
    claim();
    // The shell prints the line "axb (y)" and then becomes cat, which keeps the pane open with
    // that text on it.
    startSession(u"pel-find-0c0d"_s, u"printf 'axb (y)\\n'; exec cat"_s);
    QElapsedTimer elapsed;
    elapsed.start();
    // The pane prints in its own time, so this waits up to three seconds for the text; a search
    // made too early would find nothing.
    while (!tmux({u"capture-pane"_s, u"-p"_s, u"-t"_s, u"=pel-find-0c0d:"_s}).output.contains(u"axb"_s)
           && elapsed.elapsed() < 3000)
        QThread::msleep(10);

    struct Case {
        QString query;
        TerminalHistorySearchResult result;
    };
    // Read as patterns, a.b and x* would both match axb, so noMatches shows that they are taken as
    // plain text. The query (y) is found together with its brackets.
    const Case cases[] = {
        {u"axb"_s, TerminalHistorySearchResult::match},
        {u"a.b"_s, TerminalHistorySearchResult::noMatches},
        {u"(y)"_s, TerminalHistorySearchResult::match},
        {u"x*"_s, TerminalHistorySearchResult::noMatches},
    };
    for (const Case& c : cases) {
        // Only builds the arguments, and can refuse to; the runner then starts tmux with them, and
        // the outcome is read from what tmux prints.
        const auto vector = TerminalTmuxCommand::historySearch(socket, u"pel-find-0c0d"_s, c.query, false);
        ASSERT_TRUE(vector);
        const auto answer = test::awaitTask(runner.run(tmuxPath, *vector, std::nullopt, {}, {}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(TerminalTmuxCommand::parseHistorySearchResult(answer->outputText()), c.result)
            << c.query.toStdString() << ": " << answer->outputText().toStdString()
            << answer->errorText().toStdString();
    }
    // Without a query the same builder gives the command that leaves the search, and the pane's
    // mode flag is back to 0 afterwards.
    const auto leave = TerminalTmuxCommand::historySearch(socket, u"pel-find-0c0d"_s, std::nullopt, false);
    ASSERT_EQ(test::awaitTask(runner.run(tmuxPath, *leave, std::nullopt, {}, {}))->exitStatus, 0);
    EXPECT_EQ(tmux({u"display-message"_s, u"-p"_s, u"-t"_s, u"=pel-find-0c0d:"_s, u"#{pane_in_mode}"_s})
                  .output.trimmed(),
              u"0"_s);
}

TEST_F(OwnedSessionLiveTest, StartFolderIsTakenLiterallyWhateverItsName)
{
    claim();
    // The server and its jobs work here, so anything a folder name made tmux run would show.
    previousDirectory = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));

    // To tmux the first name is a format that runs a shell command, a semicolon at the end of an
    // argument separates commands, the third name is a variable, and ## stands for a single #.
    const QStringList folders{u"#(touch x)"_s, u"a;"_s, u"#{session_name}"_s, u"##[b"_s};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString folder = root + u'/' + folders[i];
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString name = u"pel-dir-000"_s + QString::number(i);
        // The arguments carry the socket and the session name but not the folder. The client is
        // started inside the folder, and the new session has to take it from there.
        startClientInPty(folder, TerminalTmuxCommand::createSessionArguments(socket, name));
        // Asks the pane for its real directory and waits until that is the folder, character for
        // character.
        const auto path = awaitAnswer(
            {u"display-message"_s, u"-p"_s, u"-t"_s, u'=' + name + u':', u"#{pane_current_path}"_s}, folder);
        ASSERT_EQ(path.exitCode, 0) << folders[i].toStdString() << ": " << path.error.toStdString();
        EXPECT_EQ(path.output.trimmed().toStdString(), folder.toStdString());
    }

    QStringList expected = folders;
    expected.append(u"c-test.sock"_s);
    expected.sort();
    // The temporary folder may hold the four folders and the socket and nothing else; a file named
    // x would mean the touch command had run. The System filter is needed for the socket to be
    // listed, and Hidden shows dot files.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name),
              expected);
    // Looks inside the folders as well, since a command could also have run in a pane's own
    // directory.
    for (const QString& folder : folders)
        EXPECT_TRUE(QDir(root + u'/' + folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << folder.toStdString();
    QStringList names;
    for (const auto& live : sessions())
        names.append(live.name);
    names.sort();
    // One session for each folder under its expected name, so no folder name changed a session
    // name or made a further session.
    EXPECT_EQ(names, (QStringList{u"pel-dir-0000"_s, u"pel-dir-0001"_s, u"pel-dir-0002"_s, u"pel-dir-0003"_s}));
}

} // namespace pelorin::owned_session_live_test
