// The desk as real processes, offscreen, with a home, configuration, state and runtime folder of
// the test's own: a termination signal quits it in order with its quit record and the last write
// of its saved state, a stop without one is reported by the next launch once, and a second launch
// hands its link to the copy that runs and ends.

#include "desktop/lifecycle/DeskLaunchRecord.h"
#include "tests/platform/support/PrivateDeskHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>

#include <unistd.h>

namespace pelorin::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class LifecycleProcessesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The desk refuses root: its copies run as an ordinary user, in a home of theirs.
        if (!user.isSelf()) {
            ASSERT_TRUE(home.giveTo(user.uid, user.gid));
        }
    }

    void TearDown() override
    {
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString path(const char* folder) const { return home.path(folder); }
    QString stateFolder() const { return path("data") + QStringLiteral("/VantraDesktop"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = home.environment(QStringLiteral("offscreen"));
        // The lines go to standard error here, never to the machine's journal.
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PELORIN_TEST_STATE_FOLDER"), stateFolder());
        return environment;
    }

    QProcess& start(const QString& program, const QStringList& arguments = {})
    {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment());
        user.apply(*process);
        process->setProgram(program);
        process->setArguments(arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
        return *process;
    }

    std::optional<DeskLaunchRecord> record() const
    {
        QFile file(stateFolder() + QStringLiteral("/launch-record.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return DeskLaunchRecord::decode(file.readAll());
    }

    // Until this process's launch is on record.
    bool waitForLaunchRecord(const QProcess& process)
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            if (const auto current = record(); current && current->pid == process.processId())
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    static bool stopWith(QProcess& process, int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        return process.waitForFinished(20000);
    }

    static QString ownName()
    {
        QFile comm(QStringLiteral("/proc/self/comm"));
        return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    }

    static std::string errorsOf(QProcess& process) { return process.readAllStandardError().toStdString(); }

    PrivateDeskHome home{"probe"};
    const DeskUser user = DeskUser::ordinary();
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(LifecycleProcessesTest, TermQuitsWithTheQuitRecordAndTheRuntimeStateWritten)
{
    QProcess& program = start(QStringLiteral(PELORIN_QUIT_WIRING_PROGRAM));
    ASSERT_TRUE(program.waitForReadyRead(20000));
    ASSERT_EQ(program.readAllStandardOutput(), QByteArray("ready\n"));
    const QString runtime = stateFolder() + QStringLiteral("/runtime.json");
    ASSERT_FALSE(QFile::exists(runtime));
    const qint64 pid = program.processId();

    ASSERT_TRUE(stopWith(program, SIGTERM));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string errors = errorsOf(program);
    // This test sent the signal.
    EXPECT_THAT(errors, HasSubstr(QStringLiteral("quit reason=quit-event sender=\"%1\" sender_pid=%2 pid=%3 ")
                                      .arg(ownName())
                                      .arg(::getpid())
                                      .arg(pid)
                                      .toStdString()));
    ASSERT_TRUE(record().has_value());
    EXPECT_TRUE(record()->quitRecorded);
    // The saved state was written at quit, at once, not by its deferred write.
    QFile saved(runtime);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(saved.readAll()).isObject());
}

TEST_F(LifecycleProcessesTest, TheDeskQuitsInOrderOnTermAndAKillIsReportedOnce)
{
    const QString desk = QStringLiteral(PELORIN_DESKTOP_PROGRAM);

    // Killed: no quit record.
    QProcess& first = start(desk);
    ASSERT_TRUE(waitForLaunchRecord(first));
    const qint64 firstPid = first.processId();
    ASSERT_TRUE(stopWith(first, SIGKILL));
    EXPECT_FALSE(record()->quitRecorded);

    // The next launch reports it, then quits in order on SIGTERM.
    QProcess& second = start(desk);
    ASSERT_TRUE(waitForLaunchRecord(second));
    const qint64 secondPid = second.processId();
    ASSERT_TRUE(stopWith(second, SIGTERM));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const std::string secondErrors = errorsOf(second);
    EXPECT_THAT(secondErrors, HasSubstr(QStringLiteral("previous-run ended without a quit record (the app was "
                                                       "stopped without being asked: force quit, crash or a system "
                                                       "kill) pid=%1 ")
                                            .arg(firstPid)
                                            .toStdString()));
    EXPECT_THAT(secondErrors, HasSubstr(QStringLiteral("quit reason=quit-event sender=\"%1\" sender_pid=%2 pid=%3 ")
                                            .arg(ownName())
                                            .arg(::getpid())
                                            .arg(secondPid)
                                            .toStdString()));
    EXPECT_TRUE(record()->quitRecorded);

    // That stop was in order: nothing more to report.
    QProcess& third = start(desk);
    ASSERT_TRUE(waitForLaunchRecord(third));
    ASSERT_TRUE(stopWith(third, SIGTERM));
    EXPECT_THAT(errorsOf(third), Not(HasSubstr("previous-run ended without a quit record")));
}

TEST_F(LifecycleProcessesTest, ASecondLaunchHandsItsLinkToTheRunningCopyAndEnds)
{
    const QString desk = QStringLiteral(PELORIN_DESKTOP_PROGRAM);
    QProcess& running = start(desk);
    ASSERT_TRUE(waitForLaunchRecord(running));

    QProcess& second = start(desk, {QStringLiteral("vantra://open?question=Q-1")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << errorsOf(second);
    // The running copy took it and runs on, its record untouched by the second launch.
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_EQ(record()->pid, std::int32_t(running.processId()));
    EXPECT_FALSE(record()->quitRecorded);

    ASSERT_TRUE(stopWith(running, SIGTERM));
    EXPECT_EQ(running.exitCode(), 0);
}

TEST_F(LifecycleProcessesTest, ASecondLaunchWaitingForAnUnansweringCopyEndsAtOnceOnTerm)
{
    const QString desk = QStringLiteral(PELORIN_DESKTOP_PROGRAM);
    QProcess& running = start(desk);
    ASSERT_TRUE(waitForLaunchRecord(running));
    // The running copy holds its place but answers nothing: the second one waits for it.
    ::kill(pid_t(running.processId()), SIGSTOP);

    QProcess& second = start(desk, {QStringLiteral("vantra://open?question=Q-1")});
    // A signal sent before the wait is held until then, so the moment does not matter.
    QThread::msleep(300);
    QDeadlineTimer deadline(5000);
    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(9000));
    EXPECT_FALSE(deadline.hasExpired()) << "the second copy waited out the hand-over";
    EXPECT_EQ(second.exitStatus(), QProcess::CrashExit) << errorsOf(second);

    ::kill(pid_t(running.processId()), SIGCONT);
    ASSERT_TRUE(stopWith(running, SIGTERM));
    EXPECT_EQ(running.exitCode(), 0);
}

} // namespace
} // namespace pelorin::test
