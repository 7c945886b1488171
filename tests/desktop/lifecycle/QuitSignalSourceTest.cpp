// Termination signals read from the signalfd on the main loop, with the sender the kernel names.

#include "desktop/lifecycle/QuitSignalSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace pelorin::test {
namespace {

std::vector<DeskQuitEvent> waitForEvents(QuitSignalSource& source, std::size_t count)
{
    std::vector<DeskQuitEvent> events;
    QObject::connect(&source, &QuitSignalSource::quitRequested, &source,
                     [&events](const DeskQuitEvent& event) { events.push_back(event); });
    QDeadlineTimer deadline(5000);
    while (events.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return events;
}

TEST(QuitSignalSourceTest, TermAndIntArriveAsQuitRequestsFromTheirSender)
{
    QuitSignalSource source;
    ASSERT_TRUE(source.isListening());
    // Sent to this thread, where the test main blocked them as the app's main does.
    ASSERT_EQ(::pthread_kill(::pthread_self(), SIGTERM), 0);
    ASSERT_EQ(::pthread_kill(::pthread_self(), SIGINT), 0);
    const auto events = waitForEvents(source, 2);
    ASSERT_EQ(events.size(), 2u);
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString ownName = QString::fromUtf8(comm.readAll()).trimmed();
    for (const DeskQuitEvent& event : events) {
        EXPECT_EQ(event.senderPID, std::int32_t(::getpid()));
        EXPECT_EQ(event.senderName, ownName);
    }
}

TEST(QuitSignalSourceTest, ASourceThatCannotListenLeavesTheSignalsUnblocked)
{
    struct Case {
        const char* name;
        bool descriptorsLeft;
        bool blockedAfter;
    };
    const std::vector<Case> cases{
        {"listening", true, true},
        // Blocked with nothing to read them, a kill would never end the desk.
        {"no descriptor left for the signalfd", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool listening = false;
        bool blockedAfter = false;
        // A thread of its own, so this thread's mask stays as the test main set it.
        std::thread([&] {
            QuitSignalSource::blockQuitSignals();
            rlimit saved{};
            ::getrlimit(RLIMIT_NOFILE, &saved);
            if (!c.descriptorsLeft) {
                // Every descriptor below the lowest free one is taken: with that as the limit,
                // nothing more can be opened.
                const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                ::close(lowest);
                rlimit tight = saved;
                tight.rlim_cur = rlim_t(lowest);
                ::setrlimit(RLIMIT_NOFILE, &tight);
            }
            {
                QuitSignalSource source;
                listening = source.isListening();
            }
            ::setrlimit(RLIMIT_NOFILE, &saved);
            sigset_t mask;
            ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            blockedAfter = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
        }).join();
        EXPECT_EQ(listening, c.descriptorsLeft);
        EXPECT_EQ(blockedAfter, c.blockedAfter);
    }
}

TEST(QuitSignalSourceTest, TheSendersNameComesFromItsProcessFolder)
{
    QTemporaryDir proc;
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("812")));
    QFile comm(proc.filePath(QStringLiteral("812/comm")));
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    comm.write("gnome-session-b\n");
    comm.close();
    EXPECT_EQ(QuitSignalSource::processName(proc.path(), 812), QStringLiteral("gnome-session-b"));
    // Gone by the time we look.
    EXPECT_EQ(QuitSignalSource::processName(proc.path(), 813), std::nullopt);
    EXPECT_EQ(QuitSignalSource::processName(proc.path(), 0), std::nullopt);
}

// The mask blocked for the signal source would survive into programs the desk starts.
TEST(QuitSignalSourceTest, ProgramsStartedFromTheDeskStillEndOnTerm)
{
    QProcess program;
    program.setChildProcessModifier(&QuitSignalSource::unblockInChild);
    program.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(program.waitForStarted(5000));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);

    // A plain fork is unblocked by itself.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ::usleep(50'000);
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
} // namespace pelorin::test
