// The launch record on real files in a test-owned state folder: each run leaves one, a run that
// ended without a quit record is reported by the next launch exactly once, and the record of a
// copy that still runs is left alone.

#include "base/PosixFileSystem.h"
#include "desktop/lifecycle/DeskLaunchRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

const WallClock::time_point t0 = WallClock::time_point(std::chrono::seconds(1'738'314'902)); // 2025-01-31T09:15:02Z

class DeskLaunchRecorderTest : public testing::Test {
protected:
    QString folder() const { return dir.filePath(QStringLiteral("VantraDesktop")); }
    QString filePath() const { return folder() + QStringLiteral("/launch-record.json"); }

    DeskLaunchRecorder recorder(std::int32_t pid, std::set<std::int32_t> running = {}, bool writesAside = false)
    {
        DeskLaunchRecorder::Options options{
            DeskLaunchRecordFile(PosixFileSystem::instance(), folder().toStdString()), pid, QStringLiteral("0c4e9fa"),
            [this](const QString& line) { lines.push_back(line); },
            [running](const DeskLaunchRecord& record) { return running.contains(record.pid); }};
        options.writesAside = writesAside;
        return DeskLaunchRecorder(std::move(options));
    }

    std::optional<DeskLaunchRecord> stored() const
    {
        return DeskLaunchRecordFile(PosixFileSystem::instance(), folder().toStdString()).load();
    }

    void writeRaw(const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir dir;
    std::vector<QString> lines;
};

TEST_F(DeskLaunchRecorderTest, FirstLaunchWritesAPrivateRecordAndLogsTheStartLine)
{
    auto first = recorder(913);
    first.start(t0);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("start pid=913 build=0c4e9fa at=2025-01-31T09:15:02Z")));
    EXPECT_EQ(stored(), (DeskLaunchRecord{913, QStringLiteral("0c4e9fa"), t0, false}));
    // The state folder did not exist: it is made private, not with the default mode.
    struct stat s {};
    ASSERT_EQ(::stat(folder().toLocal8Bit().constData(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(filePath().toLocal8Bit().constData(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    QFile raw(filePath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(),
              QByteArray(R"({"build":"0c4e9fa","pid":913,"quitRecorded":false,"startedAt":"2025-01-31T09:15:02Z"})"));
}

TEST_F(DeskLaunchRecorderTest, AStopWithoutQuitRecordIsReportedByTheNextLaunchOnly)
{
    // Run 1 is killed: it never marks its record.
    auto run1 = recorder(100);
    run1.start(t0);
    lines.clear();

    auto run2 = recorder(200);
    run2.start(t0 + 60s);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("previous-run ended without a quit record (the app was stopped "
                                                  "without being asked: force quit, crash or a system kill) pid=100 "
                                                  "build=0c4e9fa started_at=2025-01-31T09:15:02Z "
                                                  "at=2025-01-31T09:16:02Z"),
                                   QStringLiteral("start pid=200 build=0c4e9fa at=2025-01-31T09:16:02Z")));
    // Run 2 quits in order.
    run2.markQuitRecorded();
    EXPECT_TRUE(stored()->quitRecorded);
    lines.clear();

    auto run3 = recorder(300);
    run3.start(t0 + 120s);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("start pid=300 build=0c4e9fa at=2025-01-31T09:17:02Z")));
    EXPECT_EQ(stored()->pid, 300);
}

TEST_F(DeskLaunchRecorderTest, TheRecordOfARunningCopyIsKeptAndNeverMarkedByThisOne)
{
    auto running = recorder(100);
    running.start(t0);
    lines.clear();

    auto second = recorder(200, {100});
    second.start(t0 + 5s);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("start pid=200 build=0c4e9fa at=2025-01-31T09:15:07Z")));
    EXPECT_EQ(stored(), (DeskLaunchRecord{100, QStringLiteral("0c4e9fa"), t0, false}));
    second.markQuitRecorded();
    EXPECT_FALSE(stored()->quitRecorded);
    running.markQuitRecorded();
    EXPECT_TRUE(stored()->quitRecorded);
}

TEST_F(DeskLaunchRecorderTest, AnUnreadableRecordCountsAsNoneAndIsReplaced)
{
    const std::vector<QByteArray> unreadable{
        R"({"build":"x","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false})",
        R"({"pid":"7","build":"x","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false})",
        R"({"pid":7,"build":"x","startedAt":"2025-01-31T09:15:02.500Z","quitRecorded":false})",
        R"({"pid":7,"build":"x","startedAt":"2025-01-31T09:15:02+00:00","quitRecorded":false})",
        R"({"pid":2147483648,"build":"x","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false})",
        R"({"pid":7.5,"build":"x","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false})",
        R"({"pid":7,"build":"x","startedAt":"2025-01-31T09:15:02Z","quitRecorded":"no"})",
        "[]",
        "not json",
        // Larger than any record: refused before it is read.
        QByteArray(R"({"pid":7,"build":")") + QByteArray(32 * 1024, 'a') +
            R"(","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false})",
    };
    for (const QByteArray& bytes : unreadable) {
        SCOPED_TRACE(bytes.left(80).toStdString());
        writeRaw(bytes);
        lines.clear();
        auto launch = recorder(913);
        launch.start(t0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("start pid=913 ")));
        EXPECT_EQ(stored()->pid, 913);
    }
}

TEST_F(DeskLaunchRecorderTest, ExtraKeysAreIgnored)
{
    writeRaw(R"({"pid":7,"build":"x","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false,"more":1})");
    EXPECT_EQ(stored(), (DeskLaunchRecord{7, QStringLiteral("x"), t0, false}));
}

TEST_F(DeskLaunchRecorderTest, StartsOncePerProcess)
{
    auto launch = recorder(913);
    launch.start(t0);
    launch.start(t0 + 10s);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(stored()->startedAt, t0);
}

TEST_F(DeskLaunchRecorderTest, OnTheFixtureNothingIsReadWrittenOrLogged)
{
    struct Case {
        const char* name;
        bool fixture;
        std::size_t lines;
    };
    const std::vector<Case> cases{
        {"the fixture", true, 0},
        // No home folder to keep the record in: the start is logged all the same.
        {"nowhere to save", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        DeskLaunchRecorder launch(DeskLaunchRecorder::Options{std::nullopt, 913, QStringLiteral("0c4e9fa"),
                                                              [this](const QString& line) { lines.push_back(line); },
                                                              {}, c.fixture});
        launch.start(t0);
        launch.start(t0 + 1s);
        launch.markQuitRecorded();
        ASSERT_EQ(lines.size(), c.lines);
        if (c.lines) {
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("start pid=913 ")));
        }
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
    EXPECT_TRUE(DeskLaunchRecorder::liveOptions(PosixFileSystem::instance(), true).fixture);
    EXPECT_FALSE(DeskLaunchRecorder::liveOptions(PosixFileSystem::instance(), true).file);
}

TEST_F(DeskLaunchRecorderTest, QuitMarkingAllowsTheWholeSecondOfTheFile)
{
    struct Case {
        std::chrono::milliseconds afterWholeSecond;
        bool marked;
    };
    for (const Case& c : {Case{0ms, true}, Case{600ms, true}, Case{999ms, true}, Case{1000ms, false}}) {
        SCOPED_TRACE(c.afterWholeSecond.count());
        QFile::remove(filePath());
        auto launch = recorder(913);
        launch.start(t0 + c.afterWholeSecond);
        // A record for the same pid kept exactly at t0, as another writer might have left it.
        writeRaw(DeskLaunchRecord{913, QStringLiteral("0c4e9fa"), t0, false}.encode());
        launch.markQuitRecorded();
        EXPECT_EQ(stored()->quitRecorded, c.marked);
    }
}

// As the desk records: the start logs at once and leaves the write to a thread of its own; a
// quit right after it still marks the record that write leaves, and the recorder's end waits for it.
TEST_F(DeskLaunchRecorderTest, ARecordWrittenAsideIsOnDiskBeforeTheQuitMarksIt)
{
    EXPECT_TRUE(DeskLaunchRecorder::liveOptions(PosixFileSystem::instance(), false).writesAside);
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits);
        QFile::remove(filePath());
        lines.clear();
        {
            auto launch = recorder(913, {}, true);
            launch.start(t0);
            EXPECT_THAT(lines, ElementsAre(QStringLiteral("start pid=913 build=0c4e9fa at=2025-01-31T09:15:02Z")));
            if (quits)
                launch.markQuitRecorded();
        }
        EXPECT_EQ(stored(), (DeskLaunchRecord{913, QStringLiteral("0c4e9fa"), t0, quits}));
    }
}

TEST_F(DeskLaunchRecorderTest, AStateFolderThatCannotBeMadeStillGetsItsLines)
{
    // A file where the folder's parent should be: nothing can be made below it.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string below = dir.filePath(QStringLiteral("blocked/VantraDesktop")).toStdString();
    DeskLaunchRecorder launch(DeskLaunchRecorder::Options{DeskLaunchRecordFile(PosixFileSystem::instance(), below), 913,
                                                          QStringLiteral("0c4e9fa"),
                                                          [this](const QString& line) { lines.push_back(line); }, {}});
    launch.start(t0);
    launch.markQuitRecorded();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("start pid=913 ")));
}

// ---- whether the process of a record still runs as the desk ----

class RunningDeskTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (const pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    // A copy of this very program, waiting.
    pid_t forkWaitingCopy()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
        children.push_back(child);
        return child;
    }

    static DeskLaunchRecord recordOf(pid_t pid) { return DeskLaunchRecord{pid, QStringLiteral("x"), t0, false}; }

    std::vector<pid_t> children;
};

TEST_F(RunningDeskTest, OnlyAnotherLiveProcessOfThisProgramCounts)
{
    const std::int32_t own = ::getpid();
    const pid_t copy = forkWaitingCopy();
    EXPECT_TRUE(DeskLaunchRecorder::isRunningDesk(recordOf(copy), own));
    // Our own pid, reused by this very process, is no running copy.
    EXPECT_FALSE(DeskLaunchRecorder::isRunningDesk(recordOf(own), own));
    // Nothing runs under this pid.
    EXPECT_FALSE(DeskLaunchRecorder::isRunningDesk(recordOf(0x3fffffff), own));
}

// An installed desk keeps other processes out (non-dumpable), and the kernel hides its executable
// from every other process of the user: it still counts as running, by the name the kernel keeps.
TEST_F(RunningDeskTest, ACopyThatKeepsOthersOutStillCounts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look as another user, to whom the kernel hides the copy's executable";
    constexpr uid_t user = 65534;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::close(ready[0]);
        if (::setgid(user) != 0 || ::setuid(user) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
            ::_exit(1);
        [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    children.push_back(copy);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the copy never became the other user's";
    ::close(ready[0]);
    ASSERT_EQ(::seteuid(user), 0);
    const bool hidden = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(copy)).isEmpty();
    const bool running = DeskLaunchRecorder::isRunningDesk(recordOf(copy), ::getpid());
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_TRUE(hidden) << "the kernel showed the copy's executable";
    EXPECT_TRUE(running);
}

TEST_F(RunningDeskTest, AnotherProgramUnderTheOldPidIsNoDesk)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    children.push_back(child);
    // Wait until the child runs the other program.
    const QString exe = QStringLiteral("/proc/%1/exe").arg(child);
    for (int i = 0; i < 200 && !QFile::symLinkTarget(exe).endsWith(QLatin1StringView("sleep")); ++i)
        ::usleep(10'000);
    EXPECT_FALSE(DeskLaunchRecorder::isRunningDesk(recordOf(child), ::getpid()));
}

TEST_F(RunningDeskTest, AnEndedCopyThatIsNotReapedYetIsNotRunning)
{
    const pid_t copy = forkWaitingCopy();
    ::kill(copy, SIGKILL);
    // Wait for it to become a zombie without reaping it.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(copy), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(DeskLaunchRecorder::isRunningDesk(recordOf(copy), ::getpid()));
}

} // namespace
} // namespace pelorin::test
