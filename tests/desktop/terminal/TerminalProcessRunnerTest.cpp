/*
 * Runs real child processes, mostly small shell scripts written to a ScriptFolder, through
 * FoundationProcessRunner and compares each outcome with an exact result or error text. Most tests
 * wait for one run through runOnce; those that need runs side by side, or a cancel in the middle,
 * start a collecting task and spin until its optional outcome is filled. The time bounds rest on
 * the short limits from quickLimits, which some tests lengthen so that the time limit cannot be
 * what ends the run. FailingDescriptorIO sits between the runner and the real descriptors to
 * produce errors a script cannot cause. The last test starts no process and checks only how a
 * finished result turns its bytes into text.
 */
#include "desktop/terminal/SpawnedRunnerProcess.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "tests/desktop/terminal/RunnerTestSupport.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <pthread.h>

namespace pelorin {
namespace {

using test::RunOutcome;
using test::ScriptFolder;

// Short enough that a stuck child costs a fraction of a second.
FoundationProcessRunner::Limits quickLimits()
{
    // The three deadlines follow one another, so a child that never goes away costs about 0.3 +
    // 0.2 + 0.5 = 1 second. The capture limit keeps its default, which the bulk output test
    // expects to be 1048576 bytes.
    FoundationProcessRunner::Limits limits;
    limits.timeout = 0.3;
    limits.terminateGrace = 0.2;
    limits.killGrace = 0.5;
    return limits;
}

// Holds the test until the run has its outcome, so code after the call can look at files and
// processes the child left behind. The defaults stand for no arguments, no chosen folder, no
// overrides and a token that no source in the test cancels.
RunOutcome runOnce(FoundationProcessRunner& runner, const QString& executable, QStringList arguments = {},
                   std::optional<QString> directory = std::nullopt, TerminalEnvironmentOverrides overrides = {},
                   CancellationToken cancel = {})
{
    return test::awaitTask(
        runner.run(executable, std::move(arguments), std::move(directory), std::move(overrides), std::move(cancel)));
}

// Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
// was not reaped still exists, so ESRCH also shows that it was reaped. Text that is not a number
// gives false, and so does 0, which kill would take as the caller's own process group.
bool processGone(const QByteArray& pidText)
{
    bool ok = false;
    const int pid = pidText.toInt(&ok);
    return ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(TerminalProcessRunnerTest, ReturnsStatusAndBothStreamsOfAChild)
{
    ScriptFolder scripts;
    const QString child = scripts.script(QStringLiteral("both"), "printf 'out %s' \"$1\"; printf 'err' >&2; exit 3");
    FoundationProcessRunner runner(quickLimits());
    // The argument holds a space on purpose: if it were split on the way, $1 would be "a" and the
    // output "out a".
    const RunOutcome outcome = runOnce(runner, child, {QStringLiteral("a b")});
    ASSERT_TRUE(outcome.has_value()) << test::processFailedDetail(outcome).toStdString();
    EXPECT_EQ(outcome->exitStatus, 3);
    EXPECT_EQ(outcome->standardOutput, QByteArray("out a b"));
    EXPECT_EQ(outcome->standardError, QByteArray("err"));
}

TEST(TerminalProcessRunnerTest, RunsSideBySideKeepTheirOwnOutput)
{
    ScriptFolder scripts;
    // The run's number comes back on stdout, on stderr and as the exit status, so a mix-up between
    // runs shows whichever part went astray.
    const QString child = scripts.script(QStringLiteral("echoes"), "printf '%s' \"$1\"; printf '%s' \"$1\" >&2; exit \"$1\"");
    FoundationProcessRunner runner(quickLimits());
    constexpr int runs = 16;
    // Sized in full before the first run starts, because each collecting task keeps a pointer to
    // its element and a growing vector would move them.
    std::vector<std::optional<RunOutcome>> outcomes(runs);
    std::vector<QCoro::Task<>> collecting;
    // Nothing is awaited inside the loop, so later runs can start while earlier ones are still
    // going.
    for (int i = 0; i < runs; ++i)
        collecting.push_back(test::collectRun(
            runner.run(child, {QString::number(i)}, std::nullopt, {}, {}), &outcomes[static_cast<std::size_t>(i)]));
    ASSERT_TRUE(test::spinUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return outcome.has_value(); });
    }));
    for (int i = 0; i < runs; ++i) {
        const RunOutcome& outcome = *outcomes[static_cast<std::size_t>(i)];
        ASSERT_TRUE(outcome.has_value()) << test::processFailedDetail(outcome).toStdString();
        EXPECT_EQ(outcome->exitStatus, i);
        EXPECT_EQ(outcome->standardOutput, QByteArray::number(i));
        EXPECT_EQ(outcome->standardError, QByteArray::number(i));
    }
}

TEST(TerminalProcessRunnerTest, ReportsTheSignalThatEndedAChild)
{
    ScriptFolder scripts;
    const QString child = scripts.script(QStringLiteral("killed"), "kill -KILL $$");
    FoundationProcessRunner runner(quickLimits());
    const RunOutcome outcome = runOnce(runner, child);
    ASSERT_TRUE(outcome.has_value());
    // A child ended by a signal reports the bare signal number, here 9, and not the 128 + 9 = 137
    // that a shell would show.
    EXPECT_EQ(outcome->exitStatus, SIGKILL);
}

TEST(TerminalProcessRunnerTest, CaptureStopsAtTheFirstByteBeyondTheLimit)
{
    struct Case {
        const char* name;
        QByteArray body;
        // Empty when the run must succeed, otherwise the complete error text.
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"exactly the limit on stdout", "head -c 1048576 /dev/zero", std::nullopt},
        {"exactly the limit on stderr", "head -c 1048576 /dev/zero >&2", std::nullopt},
        {"one byte more on stdout", "head -c 1048577 /dev/zero",
         QStringLiteral("The tmux command exceeded the 1048576-byte stdout capture limit and was stopped.")},
        {"one byte more on stderr", "head -c 1048577 /dev/zero >&2",
         QStringLiteral("The tmux command exceeded the 1048576-byte stderr capture limit and was stopped.")},
    };
    ScriptFolder scripts;
    FoundationProcessRunner::Limits limits = quickLimits();
    // A full second or more may pass while a mebibyte is written and read, so the time limit is
    // raised to keep it from replacing the capture limit as the reason.
    limits.timeout = 5;
    FoundationProcessRunner runner(limits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome outcome = runOnce(runner, scripts.script(QStringLiteral("bulk"), c.body));
        if (!c.failure) {
            ASSERT_TRUE(outcome.has_value()) << test::processFailedDetail(outcome).toStdString();
            EXPECT_EQ(outcome->exitStatus, 0);
            // Each script writes to one stream and leaves the other empty, so the sum is the size
            // of the stream under test.
            EXPECT_EQ(outcome->standardOutput.size() + outcome->standardError.size(), 1048576);
            continue;
        }
        ASSERT_FALSE(outcome.has_value());
        // The status is -1 because the run was stopped by the runner; the child's own exit status
        // does not appear in the error.
        EXPECT_EQ(outcome.error(), TerminalOwnershipError::processFailed(-1, *c.failure));
    }
}

TEST(TerminalProcessRunnerTest, AChildIgnoringTermIsKilledWithinTheBound)
{
    ScriptFolder scripts;
    // An empty trap makes the shell ignore SIGTERM. The loop uses only shell built-ins, so there
    // is no further process that could outlive the shell once SIGKILL ends it.
    const QString child = scripts.script(QStringLiteral("stubborn"),
                                         "trap '' TERM\necho $$ > \"$1\"\nwhile :; do :; done");
    FoundationProcessRunner runner(quickLimits());
    QElapsedTimer timer;
    timer.start();
    const RunOutcome outcome = runOnce(runner, child, {scripts.path(QStringLiteral("pid"))});
    EXPECT_LT(timer.elapsed(), 1000);  // timeout 0.3 s + grace 0.2 s, well before the kill grace runs out
    EXPECT_EQ(outcome.error(), TerminalOwnershipError::processFailed(
                                   -1, QStringLiteral("The tmux command did not finish within the time limit.")));
    // The script writes its PID before it starts looping. An empty file would make processGone
    // false, so this also proves that the script got that far.
    EXPECT_TRUE(processGone(scripts.read(QStringLiteral("pid"))));
}

TEST(TerminalProcessRunnerTest, AGrandchildHoldingStdoutOpenDoesNotHoldUpTheRun)
{
    ScriptFolder scripts;
    // The background sleep inherits stdout and keeps the pipe open for 3 seconds after the shell
    // has exited, so end of file cannot be the sign that the run is over. Its PID is written out
    // so that the test can end it afterwards.
    const QString child = scripts.script(QStringLiteral("parent"), "printf done\nsleep 3 &\necho $! > \"$1\"\nexit 0");
    FoundationProcessRunner runner(quickLimits());
    QElapsedTimer timer;
    timer.start();
    const RunOutcome outcome = runOnce(runner, child, {scripts.path(QStringLiteral("grandchild"))});
    EXPECT_LT(timer.elapsed(), 1000);
    // Waiting for the sleep would go past the 0.3 s time limit and leave an error here instead of
    // a result. What the child wrote before exiting must still be collected.
    ASSERT_TRUE(outcome.has_value()) << test::processFailedDetail(outcome).toStdString();
    EXPECT_EQ(outcome->standardOutput, QByteArray("done"));
    ::kill(scripts.read(QStringLiteral("grandchild")).toInt(), SIGKILL);
}

TEST(TerminalProcessRunnerTest, ACancelledCallerLaunchesNothing)
{
    ScriptFolder scripts;
    const QString child = scripts.script(QStringLiteral("marks"), "touch \"$1\"");
    FoundationProcessRunner runner(quickLimits());
    CancellationSource source;
    // Cancelled before run is called, so the runner meets a token that is already set.
    source.cancel();
    const RunOutcome outcome =
        runOnce(runner, child, {scripts.path(QStringLiteral("ran"))}, std::nullopt, {}, source.token());
    EXPECT_EQ(outcome.error(), TerminalOwnershipError::cancelled());
    // Creating this file is the script's only effect, so its absence shows that the script never
    // ran.
    EXPECT_FALSE(QFile::exists(scripts.path(QStringLiteral("ran"))));
}

TEST(TerminalProcessRunnerTest, CancellingDuringARunStopsTheChild)
{
    ScriptFolder scripts;
    // With exec the sleep takes over the shell's PID, so the number in the file belongs to the
    // very process that has to stop.
    const QString child = scripts.script(QStringLiteral("waits"), "echo $$ > \"$1\"\nexec sleep 10");
    FoundationProcessRunner::Limits limits = quickLimits();
    // The limit matches the length of the sleep, which leaves cancellation as the only thing that
    // can end the run within the one second checked below.
    limits.timeout = 10;
    FoundationProcessRunner runner(limits);
    CancellationSource source;
    std::optional<RunOutcome> outcome;
    auto collecting = test::collectRun(runner.run(child, {scripts.path(QStringLiteral("pid"))}, std::nullopt, {},
                                                  source.token()),
                                       &outcome);
    // Cancelling before the PID is written could hit the run ahead of its launch, which is the
    // case of the test above. The clock starts after this wait, so start-up time is not counted.
    ASSERT_TRUE(test::spinUntil([&] { return !scripts.read(QStringLiteral("pid")).isEmpty(); }));
    EXPECT_FALSE(outcome.has_value());
    QElapsedTimer timer;
    timer.start();
    source.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(outcome->error(), TerminalOwnershipError::cancelled());
    EXPECT_TRUE(processGone(scripts.read(QStringLiteral("pid"))));
}

TEST(TerminalProcessRunnerTest, QuitSignalsReachAChildWhateverTheDeskDoesWithThem)
{
    // The desk blocks SIGINT and SIGTERM to read them itself; a child must not inherit that.
    struct Case {
        const char* name;
        bool block;
        bool ignore;
    };
    const Case cases[] = {{"blocked", true, false}, {"ignored", false, true}, {"blocked and ignored", true, true}};
    ScriptFolder scripts;
    // The exit status tells which signals got through. With both at their defaults the first kill
    // ends the shell with 2. If only SIGINT were held back the status would be 15, and if both
    // were, the shell would reach exit 0. A blocked mask and an ignored signal both survive exec,
    // so the runner has to reset each of them.
    const QString child = scripts.script(QStringLiteral("interrupts"), "kill -INT $$\nkill -TERM $$\nexit 0");
    FoundationProcessRunner runner(quickLimits());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sigset_t quit;
        sigemptyset(&quit);
        sigaddset(&quit, SIGINT);
        sigaddset(&quit, SIGTERM);
        sigset_t previousMask;
        // With a null set the mask stays as it is and the first argument has no meaning; the call
        // then only saves the current mask, so the restore below works for every case.
        pthread_sigmask(c.block ? SIG_BLOCK : SIG_SETMASK, c.block ? &quit : nullptr, &previousMask);
        struct sigaction ignoring {};
        ignoring.sa_handler = SIG_IGN;
        struct sigaction previousInt {};
        struct sigaction previousTerm {};
        if (c.ignore) {
            sigaction(SIGINT, &ignoring, &previousInt);
            sigaction(SIGTERM, &ignoring, &previousTerm);
        }
        const RunOutcome outcome = runOnce(runner, child);
        // Handlers and mask are put back before the first ASSERT, which leaves the function on
        // failure and would otherwise let later tests run with quit signals ignored or blocked.
        if (c.ignore) {
            sigaction(SIGINT, &previousInt, nullptr);
            sigaction(SIGTERM, &previousTerm, nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        ASSERT_TRUE(outcome.has_value()) << test::processFailedDetail(outcome).toStdString();
        EXPECT_EQ(outcome->exitStatus, SIGINT);
    }
}

TEST(TerminalProcessRunnerTest, OverridesReplaceOnlyTheirOwnVariables)
{
    ::setenv("PELORIN_RUNNER_INHERITED", "kept", 1);
    ::setenv("TERM", "dumb", 1);
    ScriptFolder scripts;
    const QString child = scripts.script(QStringLiteral("env"), "printf '%s|%s' \"$TERM\" \"$PELORIN_RUNNER_INHERITED\"");
    FoundationProcessRunner runner(quickLimits());

    // Without overrides both values come from the test's own environment, which gives the second
    // run something to differ from.
    const RunOutcome inherited = runOnce(runner, child);
    ASSERT_TRUE(inherited.has_value());
    EXPECT_EQ(inherited->standardOutput, QByteArray("dumb|kept"));

    const RunOutcome replaced =
        runOnce(runner, child, {}, std::nullopt, {{QStringLiteral("TERM"), QStringLiteral("xterm-256color")}});
    ASSERT_TRUE(replaced.has_value());
    // The second variable is still there, so overrides are laid over the inherited environment and
    // do not take its place.
    EXPECT_EQ(replaced->standardOutput, QByteArray("xterm-256color|kept"));
    ::unsetenv("PELORIN_RUNNER_INHERITED");
}

TEST(TerminalProcessRunnerTest, AMissingWorkingFolderLeavesTheDesksOwn)
{
    ScriptFolder scripts;
    // The physical path is printed so that it can equal canonicalPath even when the temporary
    // folder is reached through a symbolic link.
    const QString child = scripts.script(QStringLiteral("where"), "pwd -P");
    const QString folder = scripts.path(QStringLiteral("inside"));
    ASSERT_TRUE(QDir().mkpath(folder));
    FoundationProcessRunner runner(quickLimits());

    const RunOutcome there = runOnce(runner, child, {}, folder);
    ASSERT_TRUE(there.has_value());
    EXPECT_EQ(QString::fromUtf8(there->standardOutput.trimmed()), QDir(folder).canonicalPath());

    // This folder is never created. The run must still succeed, in the folder the test process
    // itself is in, and not end in a launch failure.
    const RunOutcome here = runOnce(runner, child, {}, scripts.path(QStringLiteral("nowhere")));
    ASSERT_TRUE(here.has_value()) << test::processFailedDetail(here).toStdString();
    EXPECT_EQ(QString::fromUtf8(here->standardOutput.trimmed()), QDir::current().canonicalPath());
}

TEST(TerminalProcessRunnerTest, AProgramThatCannotStartIsNamedInTheFailure)
{
    ScriptFolder scripts;
    const QString missing = scripts.path(QStringLiteral("absent-tmux"));
    FoundationProcessRunner runner(quickLimits());
    const RunOutcome outcome = runOnce(runner, missing);
    // Nothing is written at this path, so the start fails with ENOENT, whose system text closes
    // the message after the full path of the program.
    EXPECT_EQ(outcome.error(),
              TerminalOwnershipError::processFailed(-1, missing + QStringLiteral(" could not be started: No such file "
                                                                                 "or directory")));
}

// Descriptor calls that fail as the test asks, and otherwise pass through.
class FailingDescriptorIO final : public TerminalRunnerDescriptorIO {
public:
    int nonblockingError = 0;      // for the second descriptor
    int readError = 0;             // for every read
    bool endlessOutput = false;    // every read of stdout gives a byte
    // Both stay at -1 until makeNonblocking has seen the descriptor, and tests read them back to
    // build the expected message.
    int stdoutFd = -1;
    int stderrFd = -1;

    // Tells the streams apart by call order alone: the first descriptor is taken as stdout and the
    // next as stderr. If the process class configured stderr first, the two fields would be
    // swapped and endlessOutput would act on the wrong stream.
    int makeNonblocking(int fd) override
    {
        if (stdoutFd < 0) {
            stdoutFd = fd;
            return real_.makeNonblocking(fd);
        }
        stderrFd = fd;
        return nonblockingError != 0 ? nonblockingError : real_.makeNonblocking(fd);
    }
    Expected<QByteArray, int> read(int fd, qsizetype maximumBytes) override
    {
        // A set read error comes before endless output and hits both streams.
        if (readError != 0)
            return Unexpected{readError};
        if (endlessOutput && fd == stdoutFd)
            return QByteArray("y");
        return real_.read(fd, maximumBytes);
    }

private:
    PosixRunnerDescriptorIO real_;
};

// Makes a new descriptor object for each call, so the recorded descriptors start from -1 again.
// The object is shared with the process the factory makes, which lets setUp prepare it beforehand
// and the descriptors be read from it once the run is over.
RunOutcome runWithDescriptorIO(const QString& executable, std::function<void(FailingDescriptorIO&)> setUp,
                               int* stdoutFd = nullptr, int* stderrFd = nullptr)
{
    auto io = std::make_shared<FailingDescriptorIO>();
    setUp(*io);
    FoundationProcessRunner runner([io] { return std::make_unique<SpawnedRunnerProcess>(io); },
                                   std::make_shared<ThreadRunnerScheduler>(), quickLimits());
    RunOutcome outcome = runOnce(runner, executable);
    if (stdoutFd)
        *stdoutFd = io->stdoutFd;
    if (stderrFd)
        *stderrFd = io->stderrFd;
    return outcome;
}

TEST(TerminalProcessRunnerTest, DescriptorFailuresBecomeCaptureOrLaunchFailures)
{
    ScriptFolder scripts;
    const QString child = scripts.script(QStringLiteral("speaks"), "printf x");

    int fd = -1;
    // EIO is the errno 5 in the text. The descriptor number differs from run to run, so it is
    // taken from the stub after the run.
    const RunOutcome unreadable = runWithDescriptorIO(child, [](FailingDescriptorIO& io) { io.readError = EIO; }, &fd);
    EXPECT_EQ(test::processFailedDetail(unreadable),
              QStringLiteral("Process output capture failed: Could not read process output descriptor %1 (errno 5).")
                  .arg(fd));

    // The child exits after one byte, but reads of its stdout go on giving data and never report
    // end of file or would-block. The final drain therefore has to stop at its budget and admit
    // that the output is incomplete.
    const RunOutcome endless =
        runWithDescriptorIO(child, [](FailingDescriptorIO& io) { io.endlessOutput = true; });
    EXPECT_EQ(test::processFailedDetail(endless),
              QStringLiteral("Process output capture failed: Final process output capture for stdout did not reach "
                             "EOF or would-block within the bounded drain budget; output is incomplete."));

    // Only the second descriptor fails, so the number comes from stderrFd. The failure belongs to
    // setting up the process and is reported as a program that could not start, with EBADF as
    // errno 9.
    const RunOutcome blocking =
        runWithDescriptorIO(child, [](FailingDescriptorIO& io) { io.nonblockingError = EBADF; }, nullptr, &fd);
    EXPECT_EQ(test::processFailedDetail(blocking),
              child + QStringLiteral(" could not be started: Could not configure process output descriptor %1 as "
                                     "nonblocking (errno 9).")
                          .arg(fd));
}

TEST(TerminalProcessResultTest, TextsDecodeAndTheErrorTailKeepsTheEnd)
{
    struct Case {
        const char* name;
        QByteArray standardError;
        QString tail;
    };
    const QString fourHundred(400, QLatin1Char('b'));
    // Two code points that form one letter. 400 of them are 800 UTF-16 units and are still kept
    // whole, so the limit counts letters as a reader sees them.
    const QByteArray accented = "e\xcc\x81";  // e and a combining acute accent
    // Four bytes in UTF-8 and two units in UTF-16, which a cut by units could split in half.
    const QByteArray emoji = "\xf0\x9f\x99\x82";
    // The ellipsis is added on top of the 400 letters kept. Order matters in the trimming case:
    // the text has 2 + 1 + 400 + 1 = 404 characters, and cutting first would keep 399 letters and
    // the line break. Trimming first leaves 401, of which only the "a" is dropped.
    const Case cases[] = {
        {"trimmed", "\n  no server running on /tmp/x \n\n", QStringLiteral("no server running on /tmp/x")},
        {"exactly 400 kept whole", QByteArray(400, 'b'), fourHundred},
        {"401 cut to the last 400", "a" + QByteArray(400, 'b'), QStringLiteral("…") + fourHundred},
        {"cut after trimming", "  a" + QByteArray(400, 'b') + "\n", QStringLiteral("…") + fourHundred},
        {"invalid UTF-8 replaced", "bad \xff byte", QStringLiteral("bad \uFFFD byte")},
        {"400 accented letters kept whole", accented.repeated(400), QString::fromUtf8(accented.repeated(400))},
        {"401 accented letters cut between letters", accented.repeated(401),
         QStringLiteral("…") + QString::fromUtf8(accented.repeated(400))},
        {"an emoji is never split", "a" + emoji.repeated(400), QStringLiteral("…") + QString::fromUtf8(emoji.repeated(400))},
        {"empty", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes c3 a9 are é, while fe cannot occur in UTF-8 and must become one replacement
        // character without spoiling the text around it.
        const TerminalProcessResult result{1, "caf\xc3\xa9 \xfe", c.standardError};
        EXPECT_EQ(result.errorTail(), c.tail);
        EXPECT_EQ(result.outputText(), QStringLiteral("café \uFFFD"));
    }
}

} // namespace
} // namespace pelorin
