/*
 * Takes the runner through launch, capture, deadlines and exit without a real process or a real
 * clock. ScriptedRunnerProcess stores the handlers it gets from the runner in a shared
 * ScriptedChild, and the tests call those handlers to play output, failure and exit.
 * SteppedScheduler holds deadlines in a list until fireNext runs one. SteppedRun joins these
 * parts: hooks and scripted results must be set before start, handlers exist only after it, and
 * settled spins the main loop until the outcome arrives. The last test is separate and uses the
 * real ThreadRunnerScheduler.
 */
#include "desktop/terminal/TerminalProcessRunner.h"
#include "tests/desktop/terminal/RunnerTestSupport.h"
#include "tests/platform/support/QtPrinters.h"

#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace pelorin {
namespace {

using test::RunOutcome;

// What the test sees of, and does to, the scripted child after the runner has taken it.
struct ScriptedChild {
    // Makes start fail. The handlers below are then never stored.
    std::optional<TerminalRunnerLaunchError> launchError;
    // Reported from inside start, before the runner has its return value; a failure set as well is
    // reported first.
    std::optional<std::int32_t> exitDuringStart;
    std::optional<TerminalRunnerAdapterError> failureDuringStart;
    std::vector<int> signalsSent;
    int closeRequests = 0;
    std::vector<TerminalRunnerProcessConfiguration> starts;
    // The four handlers are empty until start fills them, and calling an empty std::function
    // throws.
    TerminalRunnerProcess::ChunkHandler standardOutput;
    TerminalRunnerProcess::ChunkHandler standardError;
    TerminalRunnerProcess::ExitHandler exited;
    TerminalRunnerProcess::FailureHandler failed;
};

// Keeps no state of its own, so the test can still read signals and call handlers after the runner
// has let go of this object.
class ScriptedRunnerProcess final : public TerminalRunnerProcess {
public:
    explicit ScriptedRunnerProcess(std::shared_ptr<ScriptedChild> child) : child_(std::move(child)) {}

    std::int32_t processIdentifier() const override { return child_->starts.empty() ? 0 : 4242; }
    std::optional<TerminalRunnerLaunchError> start(const TerminalRunnerProcessConfiguration& configuration,
                                                   ChunkHandler standardOutput, ChunkHandler standardError,
                                                   ExitHandler exited, FailureHandler failed) override
    {
        // Recorded ahead of the launch error, so a failed launch also leaves its configuration to
        // compare.
        child_->starts.push_back(configuration);
        if (child_->launchError)
            return child_->launchError;
        child_->standardOutput = std::move(standardOutput);
        child_->standardError = std::move(standardError);
        child_->exited = std::move(exited);
        child_->failed = std::move(failed);
        // The handlers must be in place by now, since these calls go back into the runner while
        // its own call to start is still open.
        if (child_->failureDuringStart)
            child_->failed(*child_->failureDuringStart);
        if (child_->exitDuringStart)
            child_->exited(*child_->exitDuringStart);
        return std::nullopt;
    }
    void closeOutput(std::function<void()> completion) override
    {
        // The completion runs at once, inside the call, so no test has to wait for the output to
        // close.
        ++child_->closeRequests;
        if (completion)
            completion();
    }
    // Only notes the number. The child does not end by itself; the test has to report the exit
    // through the handler.
    void signal(int signalNumber) override { child_->signalsSent.push_back(signalNumber); }

private:
    std::shared_ptr<ScriptedChild> child_;
};

// Deadlines that fall due only when the test says so.
class SteppedScheduler final : public TerminalRunnerScheduling {
public:
    struct Item final : TerminalRunnerScheduled {
        double seconds = 0;
        std::function<void()> work;
        // A cancelled item stays in the list and is passed over by pending and fireNext.
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    std::shared_ptr<TerminalRunnerScheduled> schedule(double seconds, std::function<void()> work) override
    {
        // The list and the caller share the item, so a cancel by the runner is seen here.
        auto item = std::make_shared<Item>();
        item->seconds = seconds;
        item->work = std::move(work);
        items_.push_back(item);
        return item;
    }

    // The delays of the deadlines still pending, in the order they were set.
    std::vector<double> pending() const
    {
        std::vector<double> delays;
        for (const auto& item : items_)
            if (!item->cancelled && item->work)
                delays.push_back(item->seconds);
        return delays;
    }

    // Runs the oldest pending deadline.
    void fireNext()
    {
        for (const auto& item : items_) {
            if (!item->cancelled && item->work) {
                // The work is taken out before it runs, so the deadline no longer counts as
                // pending during its own callback and cannot run twice. The callback may schedule
                // another deadline and so grow the list under the loop, which is why the function
                // returns straight after.
                std::exchange(item->work, nullptr)();
                return;
            }
        }
        // Marks the test as failed, since a deadline the test expects was never set or has been
        // called off.
        ADD_FAILURE() << "no deadline pending";
    }

private:
    std::vector<std::shared_ptr<Item>> items_;
};

FoundationProcessRunner::Limits steppedLimits()
{
    FoundationProcessRunner::Limits limits;
    // Differs from the two graces, so the delays from pending show whether the time limit or an
    // escalation step is armed.
    limits.timeout = 15;
    limits.terminateGrace = 1;
    limits.killGrace = 1;
    // Small enough that a short literal can fill the buffer or overrun it by one byte.
    limits.maximumBytesPerStream = 4;
    return limits;
}

// A runner over one scripted child and stepped deadlines, with the run started and suspended.
struct SteppedRun {
    std::shared_ptr<ScriptedChild> child = std::make_shared<ScriptedChild>();
    std::shared_ptr<SteppedScheduler> scheduler = std::make_shared<SteppedScheduler>();
    // Handed to the runner's constructor in start, so setting it later has no effect.
    std::optional<FoundationProcessRunner::RaceHooks> hooks;
    std::unique_ptr<FoundationProcessRunner> runner;
    CancellationSource cancel;
    std::optional<RunOutcome> outcome;
    // Writes through a pointer to outcome, so a started SteppedRun must not be moved. Being
    // declared last, it is destroyed before the outcome it points to.
    std::optional<QCoro::Task<>> collecting;

    void start(TerminalEnvironmentOverrides overrides = {})
    {
        runner = std::make_unique<FoundationProcessRunner>(
            [child = child] { return std::make_unique<ScriptedRunnerProcess>(child); }, scheduler, steppedLimits(),
            hooks);
        collecting.emplace(test::collectRun(runner->run(QStringLiteral("/usr/bin/tmux"), {QStringLiteral("-V")},
                                                        std::nullopt, std::move(overrides), cancel.token()),
                                            &outcome));
    }

    // Delivery goes through the main loop.
    const RunOutcome& settled()
    {
        EXPECT_TRUE(test::spinUntil([this] { return outcome.has_value(); }, 2000));
        // The EXPECT above does not stop the test, and there would be no outcome to return a
        // reference to.
        if (!outcome)
            std::abort();
        return *outcome;
    }
    bool stillWaiting()
    {
        // Gives an outcome that is already queued the chance to arrive; without this the answer
        // could be true merely because the loop had not run.
        QCoreApplication::processEvents();
        return !outcome.has_value();
    }
};

const QString custodyText = QStringLiteral(
    "Desk started this command, asked it to stop, and never received confirmation that it did, so Desk cannot be "
    "sure it has stopped. Try again; if this keeps happening, quit and reopen Desk.");
const QString timeLimitText = QStringLiteral("The tmux command did not finish within the time limit.");

TEST(TerminalRunnerOperationTest, AnExitReportedDuringLaunchIsDeliveredOnce)
{
    SteppedRun run;
    run.child->exitDuringStart = 7;
    run.start();
    const RunOutcome& outcome = run.settled();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exitStatus, 7);
    EXPECT_TRUE(run.scheduler->pending().empty());  // no time limit was armed for a finished run
    // A second exit report must change nothing: the status stays 7.
    run.child->exited(9);
    QCoreApplication::processEvents();
    EXPECT_EQ(run.outcome->value().exitStatus, 7);
}

TEST(TerminalRunnerOperationTest, ACaptureStaysWithinTheLimitAndTheNextByteStops)
{
    SteppedRun run;
    run.start();
    ASSERT_EQ(run.scheduler->pending(), std::vector<double>{15});
    run.child->standardOutput("ab");
    // An empty chunk takes up no room, so stdout stands at 2 + 0 + 2 = 4 bytes after the next
    // call.
    run.child->standardOutput("");
    run.child->standardOutput("cd");  // exactly fills the buffer
    // Each stream has its own limit. Four bytes here and four on stdout make eight together, and
    // the child is still not signalled.
    run.child->standardError("wxyz");
    EXPECT_TRUE(run.child->signalsSent.empty());
    run.child->standardOutput("e");
    EXPECT_EQ(run.child->signalsSent, std::vector<int>{SIGTERM});
    EXPECT_EQ(run.child->closeRequests, 1);
    // The status is what a shell gives for SIGTERM, 128 + 15, but it does not reach the error,
    // because the reason was settled by the fifth byte.
    run.child->exited(143);
    EXPECT_EQ(run.settled().error(),
              TerminalOwnershipError::processFailed(
                  -1, QStringLiteral("The tmux command exceeded the 4-byte stdout capture limit and was stopped.")));
    EXPECT_TRUE(run.scheduler->pending().empty());
}

TEST(TerminalRunnerOperationTest, AChildThatIsNeverReapedEndsWithUnresolvedCustody)
{
    SteppedRun run;
    run.start();
    // Each step arms the next: the limit of 15 sends SIGTERM and sets 1, that one sends SIGKILL
    // and sets another 1, and the last gives up. In between the run keeps waiting, since an exit
    // report could still settle it.
    run.scheduler->fireNext();  // the time limit
    EXPECT_EQ(run.child->signalsSent, std::vector<int>{SIGTERM});
    EXPECT_EQ(run.scheduler->pending(), std::vector<double>{1});
    EXPECT_TRUE(run.stillWaiting());
    run.scheduler->fireNext();  // the terminate grace
    EXPECT_EQ(run.child->signalsSent, (std::vector<int>{SIGTERM, SIGKILL}));
    EXPECT_EQ(run.scheduler->pending(), std::vector<double>{1});
    EXPECT_TRUE(run.stillWaiting());
    run.scheduler->fireNext();  // the kill grace
    EXPECT_EQ(run.settled().error(), TerminalOwnershipError::processFailed(-1, custodyText));
    run.child->exited(9);  // too late to change anything
    QCoreApplication::processEvents();
    EXPECT_EQ(run.outcome->error(), TerminalOwnershipError::processFailed(-1, custodyText));
}

TEST(TerminalRunnerOperationTest, AnExitAfterTermEndsTheRunWithTheFirstReason)
{
    SteppedRun run;
    run.start();
    run.scheduler->fireNext();  // the time limit decides
    // These 15 bytes are over the limit of 4, and the read failure after them would also stop a
    // run by itself. Neither may send a second SIGTERM or replace the first reason.
    run.child->standardOutput("too much output");
    run.child->failed(TerminalRunnerAdapterError::read(5, 5));
    EXPECT_EQ(run.child->signalsSent, std::vector<int>{SIGTERM});
    run.child->exited(SIGTERM);
    EXPECT_EQ(run.settled().error(), TerminalOwnershipError::processFailed(-1, timeLimitText));
    EXPECT_TRUE(run.scheduler->pending().empty());  // the escalation was called off
}

TEST(TerminalRunnerOperationTest, ACaptureFailureStopsTheChild)
{
    SteppedRun run;
    run.start();
    run.child->failed(TerminalRunnerAdapterError::incompleteCapture({QStringLiteral("stdout"), QStringLiteral("stderr")}));
    EXPECT_EQ(run.child->signalsSent, std::vector<int>{SIGTERM});
    // A clean exit status after the failure does not turn the run into a success, since part of
    // the output may be missing.
    run.child->exited(0);
    EXPECT_EQ(test::processFailedDetail(run.settled()),
              QStringLiteral("Process output capture failed: Final process output capture for stdout and stderr did "
                             "not reach EOF or would-block within the bounded drain budget; output is incomplete."));
}

TEST(TerminalRunnerOperationTest, ATimeLimitFiringJustBeforeTheExitReportStillWins)
{
    SteppedRun run;
    run.hooks = FoundationProcessRunner::RaceHooks{};
    bool fired = false;
    // Runs as the exit report comes in, before it takes the lock, so the time limit gets to decide
    // first. The flag keeps a second call of the hook from firing the terminate grace that the
    // time limit has just armed.
    run.hooks->beforeExitLock = [&] {
        if (!std::exchange(fired, true))
            run.scheduler->fireNext();
    };
    run.start();
    run.child->standardOutput("ok");
    run.child->exited(0);
    // The output and the exit status 0 are both dropped in favour of the reason that was decided
    // first.
    EXPECT_EQ(run.settled().error(), TerminalOwnershipError::processFailed(-1, timeLimitText));
}

TEST(TerminalRunnerOperationTest, AnExitReportTakingTheLockFirstKeepsItsResult)
{
    SteppedRun run;
    run.hooks = FoundationProcessRunner::RaceHooks{};
    // The time limit is still armed while the exit report holds the lock, so it is the order of
    // taking the lock that settles the race and not an earlier cancel.
    run.hooks->exitLockAcquired = [&] {
        EXPECT_EQ(run.scheduler->pending(), std::vector<double>{15});
    };
    run.start();
    run.child->standardOutput("ok");
    run.child->exited(0);
    const RunOutcome& outcome = run.settled();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->standardOutput, QByteArray("ok"));
    EXPECT_TRUE(run.scheduler->pending().empty());
    EXPECT_TRUE(run.child->signalsSent.empty());
}

TEST(TerminalRunnerOperationTest, CancellingARunStopsItAndReportsCancellation)
{
    SteppedRun run;
    run.start();
    run.cancel.cancel();
    EXPECT_TRUE(run.stillWaiting());  // the child is still being stopped
    EXPECT_EQ(run.child->signalsSent, std::vector<int>{SIGTERM});
    // The result is held back until the child is known to have ended; this report lets it through.
    run.child->exited(SIGTERM);
    EXPECT_EQ(run.settled().error(), TerminalOwnershipError::cancelled());
}

TEST(TerminalRunnerOperationTest, AStopAskedForDuringLaunchStopsTheChildOnceItRuns)
{
    SteppedRun run;
    // Reported while start is still running. The signal, the closing of the output and the first
    // grace must all follow once start has returned.
    run.child->failureDuringStart = TerminalRunnerAdapterError::read(7, 5);
    run.start();
    EXPECT_EQ(run.child->signalsSent, std::vector<int>{SIGTERM});
    EXPECT_EQ(run.child->closeRequests, 1);
    EXPECT_EQ(run.scheduler->pending(), std::vector<double>{1});  // the escalation, and no time limit
    run.child->exited(SIGTERM);
    EXPECT_EQ(test::processFailedDetail(run.settled()),
              QStringLiteral("Process output capture failed: Could not read process output descriptor 7 (errno 5)."));
}

TEST(TerminalRunnerOperationTest, ALaunchFailureNamesTheProgram)
{
    SteppedRun run;
    run.child->launchError = TerminalRunnerLaunchError{QStringLiteral("Permission denied")};
    run.start({{QStringLiteral("PELORIN_OWNER"), QStringLiteral("T")}});
    EXPECT_EQ(run.settled().error(),
              TerminalOwnershipError::processFailed(
                  -1, QStringLiteral("/usr/bin/tmux could not be started: Permission denied")));
    // One entry means that a failed launch is not tried again.
    ASSERT_EQ(run.child->starts.size(), 1u);
    const TerminalRunnerProcessConfiguration expected{QStringLiteral("/usr/bin/tmux"), {QStringLiteral("-V")},
                                                      std::nullopt,
                                                      {{QStringLiteral("PELORIN_OWNER"), QStringLiteral("T")}}};
    EXPECT_EQ(run.child->starts.front(), expected);
    EXPECT_TRUE(run.scheduler->pending().empty());
}

TEST(ThreadRunnerSchedulerTest, RunsDeadlinesInTheirOrderOffTheMainThreadAndNeverACancelledOne)
{
    ThreadRunnerScheduler scheduler;
    std::mutex mutex;
    std::vector<int> ran;
    bool offMainThread = true;
    // The work runs on another thread, so both variables are touched only under the mutex. The
    // flag is combined with its old value, so one run on the main thread is enough to make it
    // false for good.
    const auto record = [&](int which) {
        return [&, which] {
            std::lock_guard lock(mutex);
            ran.push_back(which);
            offMainThread = offMainThread && QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    };
    // Set out of order on purpose: 0.2, 0.05, 0.01 and 0.1 seconds must run as 1, 2, 3.
    const auto late = scheduler.schedule(0.2, record(3));
    // Falls due between 1 and 2, so if the cancel failed, the first three entries would be 1, 99,
    // 2 and the comparison below would show it.
    const auto dropped = scheduler.schedule(0.05, record(99));
    const auto early = scheduler.schedule(0.01, record(1));
    const auto middle = scheduler.schedule(0.1, record(2));
    dropped->cancel();
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(mutex);
        return ran.size() == 3;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(offMainThread);
}

} // namespace
} // namespace pelorin
