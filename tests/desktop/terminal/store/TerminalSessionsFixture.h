#pragma once

// The workspace store over a real tmux on a private socket in a mkdtemp folder: a journal double
// that can refuse, a runner that counts (and can hold) tmux commands, and a pseudo-terminal that
// runs a pane's launch the way a pane's emulator view would.

#include "client/core/async/VirtualClock.h"
#include "client/core/async/Waiters.h"
#include "desktop/terminal/TerminalJournal.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "tests/platform/support/AwaitTask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test::terminalsessions {

inline const QString tmuxPath = QStringLiteral("/usr/bin/tmux");

inline QString makeTemporaryFolder(const char* pattern)
{
    QByteArray path = QByteArray("/tmp/") + pattern + "-XXXXXX";
    if (!::mkdtemp(path.data()))
        return {};
    return QString::fromLocal8Bit(path);
}

// Runs tmux on the socket and gives its status, -1 when it could not run.
inline int runTmux(const QString& socket, QStringList arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(tmuxPath, QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")}
                                + arguments);
    if (!process.waitForFinished(10000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The folder tmux reports for the session's pane, read until it is `expected` (the same folder once
// links are resolved) or the bound ends; then what it last reported. Just after the session is made
// the pane's process may not hold its terminal yet, when tmux reports no folder, or may not have
// entered its folder yet.
inline QString paneFolder(const QString& socket, const QString& session, const QString& expected)
{
    const auto same = [&](const QString& reported) {
        return !reported.isEmpty() && QFileInfo(reported).canonicalFilePath() == QFileInfo(expected).canonicalFilePath();
    };
    QString reported;
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    do {
        QString output;
        runTmux(socket, {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                         QLatin1Char('=') + session + QLatin1Char(':'), QStringLiteral("#{pane_current_path}")},
                &output);
        reported = output.trimmed();
        if (same(reported))
            return reported;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return reported;
}

// Ends the server on the socket and waits (real time) until its process is gone: tmux answers
// kill-server before the server has shut down, and a command sent meanwhile meets the dying server.
inline bool killServer(const QString& socket)
{
    QString pid;
    runTmux(socket, {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pid}")}, &pid);
    runTmux(socket, {QStringLiteral("kill-server")});
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid.trimmed());
    if (pid.trimmed().toLongLong() <= 0)
        return true;  // no server answered
    const auto gone = [&stat] {
        QFile file(stat);
        if (!file.open(QIODevice::ReadOnly))
            return true;
        // An exited server nobody has reaped yet counts as gone: "pid (tmux: server) Z ...".
        const QByteArray text = file.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close >= 0 && text.mid(close + 2, 1) == "Z";
    };
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!deadline.hasExpired()) {
        if (gone())
            return true;
        QThread::msleep(10);
    }
    ADD_FAILURE() << "the tmux server on " << socket.toStdString() << " was still running 60 s after kill-server";
    return false;
}

// The session names the server on the socket lists; empty without a server.
inline QStringList sessionNames(const QString& socket)
{
    QString output;
    if (runTmux(socket, {QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")},
                &output)
        != 0)
        return {};
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The journal as the store sees it, kept in memory; it refuses every save while `refusing`.
class SessionsJournal final : public TerminalJournalStoring {
public:
    Expected<TerminalJournalOutcome, TerminalJournalError> load() override
    {
        if (loadFailure)
            return Unexpected{*loadFailure};
        return stored ? TerminalJournalOutcome::loaded(*stored) : TerminalJournalOutcome::absent();
    }
    std::optional<TerminalJournalError> save(const TerminalWorkspaceRecord& record) override
    {
        if (refusing)
            return TerminalJournalError{TerminalJournalFailure::unavailable(QStringLiteral("The disk is full."))};
        ++saves;
        stored = record;
        return std::nullopt;
    }

    std::optional<TerminalWorkspaceRecord> stored;
    std::optional<TerminalJournalError> loadFailure;
    int saves = 0;
    bool refusing = false;
};

// The real runner, counting each command by its tmux verb; while `holding`, a command waits
// before it starts until release(); while `answering` holds a result, a command on the private
// socket gets it without running, as tmux answers a socket it cannot reach.
class CountingRunner final : public TerminalProcessRunning {
public:
    QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> run(
        QString executable, QStringList arguments, std::optional<QString> currentDirectory,
        TerminalEnvironmentOverrides environmentOverrides, CancellationToken cancel) override
    {
        commands.push_back(arguments);
        if (holding) {
            ++held;
            co_await gate.wait();
            --held;
        }
        // A copy: co_return would move the kept answer into the task's result.
        if (answering && arguments.contains(QStringLiteral("-S")))
            co_return TerminalProcessResult(*answering);
        co_return co_await inner.run(std::move(executable), std::move(arguments), std::move(currentDirectory),
                                     std::move(environmentOverrides), std::move(cancel));
    }

    void release()
    {
        holding = false;
        gate.resumeAll();
    }

    // Commands whose vector names `verb` (list-sessions, show-environment, …).
    int count(const QString& verb) const
    {
        int n = 0;
        for (const QStringList& command : commands)
            n += command.contains(verb) ? 1 : 0;
        return n;
    }

    FoundationProcessRunner inner;
    std::vector<QStringList> commands;
    std::optional<TerminalProcessResult> answering;
    bool holding = false;
    int held = 0;

private:
    pelorin::detail::Waiters gate;
};

// Runs a pane's launch as its emulator view would: in a pseudo-terminal, from the launch's
// folder, with exactly the launch's environment.
class PtyClient {
public:
    explicit PtyClient(const TerminalLaunchSpec& spec)
    {
        std::vector<std::string> arguments{spec.executable.toStdString()};
        for (const QString& argument : spec.arguments)
            arguments.push_back(argument.toStdString());
        std::vector<std::string> environment;
        for (const QString& variable : spec.environment)
            environment.push_back(variable.toStdString());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string folder = spec.workingDirectory.toStdString();

        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!folder.empty() && ::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (master_ >= 0)
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyClient()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Reads what the client drew, so it never blocks on a full terminal.
    void drain()
    {
        char buffer[4096];
        while (master_ >= 0 && ::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    // Waits (real time: tmux is a real process) until the server lists the session.
    bool waitForSession(const QString& socket, const QString& name)
    {
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!deadline.hasExpired()) {
            drain();
            if (sessionNames(socket).contains(name))
                return true;
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the server never listed the session " << name.toStdString() << " within 60 s";
        return false;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// A store over a private socket folder and a working folder that also stands in for HOME.
class StoreSessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(tmuxPath).isExecutable())
            GTEST_SKIP() << "tmux is not installed";
        sockets = makeTemporaryFolder("pln-sessions");
        work = makeTemporaryFolder("pelorin-sessions-work");
        ASSERT_FALSE(sockets.isEmpty());
        ASSERT_FALSE(work.isEmpty());
        // The server the store starts takes the test's environment: never the real home or shell.
        savedHome = qgetenv("HOME");
        savedShell = qgetenv("SHELL");
        qputenv("HOME", work.toLocal8Bit());
        qputenv("SHELL", "/bin/sh");
        environment.insert(QStringLiteral("HOME"), work);
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("VANTRA_TMUX"), tmuxPath);
        environment.insert(QStringLiteral("TMUX"), QStringLiteral("/tmp/someone-else,1,0"));
    }

    void TearDown() override
    {
        clients.clear();
        store.reset();
        for (const QString& socket : QDir(sockets).entryList(QDir::System | QDir::Files))
            runTmux(QDir(sockets).filePath(socket), {QStringLiteral("kill-server")});
        if (!sockets.isEmpty())
            QDir(sockets).removeRecursively();
        if (!work.isEmpty())
            QDir(work).removeRecursively();
        qputenv("HOME", savedHome);
        qputenv("SHELL", savedShell);
    }

    // A store that has read the journal and found tmux.
    TerminalWorkspaceStore& ready()
    {
        store = std::make_unique<TerminalWorkspaceStore>(journal, runner, sockets, environment, false, clock.wall(),
                                                         [] { return QStringList{}; });
        awaitTask(store->restore());
        EXPECT_EQ(store->tmuxDependency(), TerminalTmuxDependency::available(tmuxPath));
        EXPECT_TRUE(store->canCreateSessions());
        return *store;
    }

    std::optional<QUuid> create(const QString& title, std::optional<QUuid> tabID = std::nullopt,
                                std::optional<TerminalSplitDirection> direction = std::nullopt,
                                std::optional<QUuid> splitting = std::nullopt)
    {
        return awaitTask(store->createSession(work, title, tabID, direction, splitting));
    }
    std::optional<QUuid> createIn(const QString& folder, const QString& title)
    {
        return awaitTask(store->createSession(folder, title, std::nullopt, std::nullopt, std::nullopt));
    }

    // A new session whose creation has been seen through once, so the next may start.
    QUuid created(const QString& title, std::optional<QUuid> tabID = std::nullopt,
                  std::optional<TerminalSplitDirection> direction = std::nullopt,
                  std::optional<QUuid> splitting = std::nullopt)
    {
        const auto pane = create(title, tabID, direction, splitting);
        EXPECT_TRUE(pane) << store->statusMessage().value_or(QString()).toStdString();
        if (!pane)
            return {};
        awaitTask(store->reconcile(*pane));
        return *pane;
    }

    // Takes the pane's launch and runs it until tmux lists the session.
    PtyClient& launch(const QUuid& pane, TerminalLaunchSpec* taken = nullptr)
    {
        const auto spec = store->takeLaunchSpec(pane);
        EXPECT_TRUE(spec);
        clients.push_back(std::make_unique<PtyClient>(spec ? *spec : TerminalLaunchSpec{}));
        if (spec) {
            EXPECT_TRUE(clients.back()->waitForSession(store->socketPath(), session(pane).name));
            if (taken)
                *taken = *spec;
        }
        return *clients.back();
    }

    // A confirmed session whose pane's client runs and was reported launched.
    QUuid attached(const QString& title, TerminalLaunchSpec* taken = nullptr, std::optional<QUuid> tabID = std::nullopt)
    {
        const QUuid pane = created(title, tabID);
        TerminalLaunchSpec spec;
        launch(pane, &spec);
        awaitTask(store->clientDidLaunch(pane, spec.id));
        EXPECT_EQ(session(pane).intent, TerminalSessionIntent::confirmed);
        if (taken)
            *taken = spec;
        return pane;
    }

    // What the session's pane shows now, as tmux draws it.
    QString screen(const QUuid& pane) const
    {
        QString output;
        runTmux(store->socketPath(),
                {QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), u'=' + session(pane).name + u':'},
                &output);
        return output;
    }

    // Waits (real time) until the session's pane shows what `shown` looks for, draining every
    // client meanwhile. The shell answers in milliseconds; the bound only ends a hang, so a loaded
    // machine that is slow to start the shell still passes.
    bool paneShows(const QUuid& pane, const std::function<bool(const QString&)>& shown, const std::string& what)
    {
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!deadline.hasExpired()) {
            for (const auto& client : clients)
                client->drain();
            if (shown(screen(pane)))
                return true;
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the pane never showed " << what << " within 60 s";
        return false;
    }

    // Types a line into the session and waits until the pane shows `expected` as a line of its own.
    // It types once the shell shows its prompt, the sign that it reads: keys typed before that are
    // echoed by the terminal at once, and the shell's answer then lands on the prompt's line.
    bool typeLine(const QUuid& pane, const QString& line, const QString& expected)
    {
        if (!paneShows(pane, [](const QString& screen) { return !screen.trimmed().isEmpty(); }, "the shell's prompt"))
            return false;
        runTmux(store->socketPath(), {QStringLiteral("send-keys"), QStringLiteral("-t"), u'=' + session(pane).name + u':',
                                      QStringLiteral("-l"), line});
        runTmux(store->socketPath(), {QStringLiteral("send-keys"), QStringLiteral("-t"), u'=' + session(pane).name + u':',
                                      QStringLiteral("Enter")});
        return paneShows(
            pane, [&](const QString& screen) { return screen.split(QLatin1Char('\n')).contains(expected); },
            expected.toStdString());
    }

    // Whether tmux shows the session's pane in a mode (copy mode among them).
    bool inMode(const QUuid& pane) const
    {
        QString output;
        runTmux(store->socketPath(), {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      u'=' + session(pane).name + u':', QStringLiteral("#{pane_in_mode}")},
                &output);
        return output.trimmed() == QStringLiteral("1");
    }

    const TerminalSessionRecord& session(const QUuid& id) const
    {
        static const TerminalSessionRecord none;
        for (const TerminalSessionRecord& record : store->record().sessions) {
            if (record.id == id)
                return record;
        }
        ADD_FAILURE() << "no session record " << id.toString().toStdString();
        return none;
    }

    std::optional<TerminalPaneState> paneState(const QUuid& pane) const
    {
        const auto found = store->paneStates().find(pane);
        if (found == store->paneStates().end())
            return std::nullopt;
        return found->second;
    }

    QString status() const { return store->statusMessage().value_or(QString()); }

    QString sockets;
    QString work;
    QByteArray savedHome;
    QByteArray savedShell;
    QProcessEnvironment environment;
    VirtualClock clock;
    std::shared_ptr<SessionsJournal> journal = std::make_shared<SessionsJournal>();
    std::shared_ptr<CountingRunner> runner = std::make_shared<CountingRunner>();
    std::unique_ptr<TerminalWorkspaceStore> store;
    std::vector<std::unique_ptr<PtyClient>> clients;
};

} // namespace pelorin::test::terminalsessions
