/*
 * Starts one child per run and turns its exit, a failed launch, a deadline, too much output or a
 * cancellation into a single outcome for the waiting coroutine. run() builds a
 * TerminalRunnerOperation and suspends on it; the child's handlers and the scheduler's deadlines
 * then call into that operation from other threads and meet at its lock and phase. A stop goes
 * from SIGTERM to SIGKILL to giving the child up. Whichever path elects the completion first takes
 * the continuation, so later ones find nothing to deliver, and the coroutine is resumed by a call
 * queued to the main thread.
 */
#include "desktop/terminal/TerminalProcessRunner.h"

#include "client/core/async/InFlight.h"
#include "desktop/terminal/SpawnedRunnerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTextBoundaryFinder>

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace pelorin {

QString TerminalProcessResult::outputText() const
{
    return QString::fromUtf8(standardOutput);
}

QString TerminalProcessResult::errorText() const
{
    return QString::fromUtf8(standardError);
}

QString TerminalProcessResult::errorTail() const
{
    // Counted in characters as a reader sees them, so an accent or an emoji is never cut in two.
    constexpr int keptCharacters = 400;
    const QString trimmed = errorText().trimmed();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    characters.toEnd();
    qsizetype start = trimmed.size();
    // Walks back one character per step. With 1000 characters the loop ends at the start of the
    // 601st, and the tail gets its ellipsis; with exactly 400 the last step lands on 0 and the
    // whole text is returned uncut, as it is for an empty text.
    for (int kept = 0; kept < keptCharacters; ++kept) {
        start = characters.toPreviousBoundary();
        if (start <= 0)
            return trimmed;
    }
    return QStringLiteral("…") + trimmed.mid(start);
}

QString TerminalRunnerAdapterError::errorDescription() const
{
    switch (kind) {
    case Kind::nonblocking:
        return QStringLiteral("Could not configure process output descriptor %1 as nonblocking (errno %2).")
            .arg(fd)
            .arg(code);
    case Kind::read:
        return QStringLiteral("Could not read process output descriptor %1 (errno %2).").arg(fd).arg(code);
    case Kind::incompleteCapture:
        return QStringLiteral("Final process output capture for %1 did not reach EOF or would-block within the "
                              "bounded drain budget; output is incomplete.")
            .arg(streams.join(QStringLiteral(" and ")));
    }
    return {};
}

// ---- deadlines ----------------------------------------------------------------------------

namespace {

// Held by the due map and, weakly, by the handle given to the caller. Both the loop and cancel()
// take the work out under the mutex, so it runs once or not at all.
struct ScheduledItem {
    std::function<void()> work;
    bool cancelled = false;  // under the scheduler's mutex
};

} // namespace

struct ThreadRunnerScheduler::State {
    std::mutex mutex;
    std::condition_variable wake;
    // Sorted by deadline, so the first entry is the next to run; entries with equal deadlines keep
    // the order in which they were added.
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<ScheduledItem>> due;
    bool stopping = false;
    std::thread thread;

    void loop()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (due.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto next = due.begin();
            if (std::chrono::steady_clock::now() < next->first) {
                // The wait releases the mutex, and schedule() may add entries meanwhile. The
                // iterator stays valid because only this loop erases. After a wake everything is
                // looked up again, since an earlier deadline may now be first.
                wake.wait_until(lock, next->first);
                continue;
            }
            const std::shared_ptr<ScheduledItem> item = next->second;
            due.erase(next);
            // cancel() leaves the entry in the map, so a cancelled deadline is only thrown away
            // here, once its time has come.
            if (item->cancelled)
                continue;
            std::function<void()> work = std::exchange(item->work, nullptr);
            // The work runs without the mutex because it may itself schedule or cancel deadlines,
            // as the step from SIGTERM to SIGKILL does; with the mutex held that would deadlock.
            lock.unlock();
            work();
            work = nullptr;  // what it holds goes here, outside the lock
            lock.lock();
        }
    }
};

namespace {

// Holds both sides weakly, so a handle kept after its deadline ran, or after the scheduler went
// away, keeps nothing alive and its cancel() does nothing.
class ThreadScheduled final : public TerminalRunnerScheduled {
public:
    ThreadScheduled(std::weak_ptr<ThreadRunnerScheduler::State> state, std::weak_ptr<ScheduledItem> item)
        : state_(std::move(state)), item_(std::move(item))
    {
    }
    void cancel() override;

private:
    std::weak_ptr<ThreadRunnerScheduler::State> state_;
    std::weak_ptr<ScheduledItem> item_;
};

} // namespace

void ThreadScheduled::cancel()
{
    const auto state = state_.lock();
    const auto item = item_.lock();
    if (!state || !item)
        return;
    // Declared outside the locked block so that the work's captures are destroyed after the mutex
    // is released; their destructors may run code that needs the scheduler. Work that has already
    // begun is not waited for.
    std::function<void()> dropped;
    {
        std::lock_guard lock(state->mutex);
        item->cancelled = true;
        dropped = std::exchange(item->work, nullptr);
    }
}

ThreadRunnerScheduler::ThreadRunnerScheduler() : state_(std::make_shared<State>()) {}

ThreadRunnerScheduler::~ThreadRunnerScheduler()
{
    {
        std::lock_guard lock(state_->mutex);
        // Ends the loop at its next check. Deadlines still in the map are dropped without being
        // run.
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (!state_->thread.joinable())
        return;
    // The last run may let go of the runner from inside a deadline.
    if (state_->thread.get_id() == std::this_thread::get_id())
        state_->thread.detach();
    else
        state_->thread.join();
}

std::shared_ptr<TerminalRunnerScheduled> ThreadRunnerScheduler::schedule(double seconds, std::function<void()> work)
{
    auto item = std::make_shared<ScheduledItem>();
    item->work = std::move(work);
    // A negative delay counts as zero, so -5 is due at once. The work still runs on the
    // scheduler's thread, not inside this call.
    const auto at = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(0.0, seconds)));
    {
        std::lock_guard lock(state_->mutex);
        // The thread starts with the first deadline, under the mutex so that two callers cannot
        // both start it. It holds its own reference to the state, which therefore survives a
        // detach in the destructor.
        if (!state_->thread.joinable())
            state_->thread = std::thread([state = state_] { state->loop(); });
        state_->due.emplace(at, item);
    }
    // Wakes the loop even when it already waits for another deadline, because the new one may come
    // sooner.
    state_->wake.notify_all();
    return std::make_shared<ThreadScheduled>(state_, item);
}

// ---- one run ------------------------------------------------------------------------------

namespace {

using RunOutcome = Expected<TerminalProcessResult, TerminalOwnershipError>;

const QString unresolvedCustodyText = QStringLiteral(
    "Desk started this command, asked it to stop, and never received confirmation that it did, so Desk cannot be "
    "sure it has stopped. Try again; if this keeps happening, quit and reopen Desk.");

// Why a run is being ended before its child exited by itself; errorFor turns it into the error the
// caller gets.
struct StopReason {
    enum class Kind { outputLimit, adapterFailure, cancelled, timedOut };
    Kind kind = Kind::cancelled;
    QString text;  // the stream, or the failure's detail

    static StopReason outputLimit(QString stream) { return {Kind::outputLimit, std::move(stream)}; }
    static StopReason adapterFailure(QString detail) { return {Kind::adapterFailure, std::move(detail)}; }
    static StopReason cancelled() { return {Kind::cancelled, {}}; }
    static StopReason timedOut() { return {Kind::timedOut, {}}; }
};

// One child from launch to the single outcome its caller sees. Every change of state happens
// under the lock; signals, deadlines, closing and resuming the caller happen after it is let go,
// and deadline work looks at the phase again before it acts.
class TerminalRunnerOperation : public std::enable_shared_from_this<TerminalRunnerOperation> {
public:
    enum class Phase { idle, launching, running, termSent, killSent, closing, finished };
    using Continuation = std::function<void(RunOutcome)>;

    TerminalRunnerOperation(std::unique_ptr<TerminalRunnerProcess> process,
                            std::shared_ptr<TerminalRunnerScheduling> scheduler, FoundationProcessRunner::Limits limits,
                            QString executable, std::optional<FoundationProcessRunner::RaceHooks> raceHooks)
        : process_(std::move(process)), scheduler_(std::move(scheduler)), limits_(limits),
          executable_(std::move(executable)), raceHooks_(std::move(raceHooks))
    {
    }

    void execute(const TerminalRunnerProcessConfiguration& configuration, Continuation continuation);
    void requestStop(const StopReason& reason);

private:
    // Everything needed to answer the caller, moved out of the operation under the lock so that
    // deliver can cancel and resume after the lock is released.
    struct Completion {
        Continuation continuation;
        RunOutcome outcome;
        std::shared_ptr<TerminalRunnerScheduled> timeout;
        std::shared_ptr<TerminalRunnerScheduled> escalation;
    };

    void launchFailed(const TerminalRunnerLaunchError& error);
    void launchSucceeded();
    void installTimeout();
    void signalTermAndScheduleEscalation();
    void escalateToKill();
    void finishWithUnresolvedCustody();
    void didExit(std::int32_t status);
    void append(const QByteArray& chunk, const QString& stream);

    RunOutcome errorFor(const StopReason& reason) const;
    std::optional<Completion> electCompletionLocked(RunOutcome outcome);
    static void deliver(std::optional<Completion> completion);
    static void runHook(const std::function<void()>& hook)
    {
        if (hook)
            hook();
    }

    std::mutex lock_;
    std::unique_ptr<TerminalRunnerProcess> process_;
    std::shared_ptr<TerminalRunnerScheduling> scheduler_;
    FoundationProcessRunner::Limits limits_;
    QString executable_;
    std::optional<FoundationProcessRunner::RaceHooks> raceHooks_;
    Phase phase_ = Phase::idle;
    // The first reason given is kept. A timeout that is followed by a cancellation during the
    // grace period is still reported as a timeout.
    std::optional<StopReason> stopReason_;
    Continuation continuation_;
    std::shared_ptr<TerminalRunnerScheduled> timeoutToken_;
    std::shared_ptr<TerminalRunnerScheduled> escalationToken_;
    QByteArray stdout_;
    QByteArray stderr_;
    // Set when the child's exit is reported before start() has returned; launchSucceeded picks it
    // up.
    std::optional<std::int32_t> earlyExitStatus_;
};

void TerminalRunnerOperation::execute(const TerminalRunnerProcessConfiguration& configuration,
                                      Continuation continuation)
{
    {
        std::unique_lock lock(lock_);
        if (phase_ != Phase::idle) {
            lock.unlock();
            continuation(Unexpected{
                TerminalOwnershipError::processFailed(-1, QStringLiteral("The process runner was reused."))});
            return;
        }
        continuation_ = std::move(continuation);
        // A stop that came in before the launch was only recorded, so the run ends here and no
        // child is started.
        if (stopReason_) {
            phase_ = Phase::finished;
            Continuation taken = std::exchange(continuation_, nullptr);
            lock.unlock();
            taken(Unexpected{TerminalOwnershipError::cancelled()});
            return;
        }
        phase_ = Phase::launching;
    }
    // Weak, because the operation owns the process: handlers holding it strongly could keep both
    // alive in a circle. A handler that comes too late finds nothing and does nothing.
    const std::weak_ptr<TerminalRunnerOperation> weak = weak_from_this();
    // Called with the lock released, since the handlers take it and may run before start()
    // returns. Until then the phase is launching, in which exits and stops are only recorded.
    const auto failure = process_->start(
        configuration,
        [weak](const QByteArray& chunk) {
            if (const auto operation = weak.lock())
                operation->append(chunk, QStringLiteral("stdout"));
        },
        [weak](const QByteArray& chunk) {
            if (const auto operation = weak.lock())
                operation->append(chunk, QStringLiteral("stderr"));
        },
        [weak](std::int32_t status) {
            if (const auto operation = weak.lock())
                operation->didExit(status);
        },
        [weak](const TerminalRunnerAdapterError& error) {
            if (const auto operation = weak.lock())
                operation->requestStop(StopReason::adapterFailure(error.errorDescription()));
        });
    if (failure)
        launchFailed(*failure);
    else
        launchSucceeded();
}

void TerminalRunnerOperation::launchFailed(const TerminalRunnerLaunchError& error)
{
    const QString message = executable_ + QStringLiteral(" could not be started: ") + error.description;
    std::optional<Completion> completion;
    {
        std::lock_guard lock(lock_);
        // A stop recorded during the launch takes precedence: the caller then gets a cancellation
        // instead of the launch failure.
        completion = electCompletionLocked(stopReason_ ? RunOutcome(Unexpected{TerminalOwnershipError::cancelled()})
                                                       : RunOutcome(Unexpected{
                                                             TerminalOwnershipError::processFailed(-1, message)}));
    }
    deliver(std::move(completion));
}

void TerminalRunnerOperation::launchSucceeded()
{
    std::unique_lock lock(lock_);
    if (phase_ != Phase::launching)
        return;
    // Checked before the stop reason, so a child that is already gone is not signalled. The phase
    // moves to running first, otherwise didExit would just store the status again.
    if (earlyExitStatus_) {
        phase_ = Phase::running;
        const std::int32_t status = *earlyExitStatus_;
        lock.unlock();
        didExit(status);
        return;
    }
    if (!stopReason_) {
        phase_ = Phase::running;
        lock.unlock();
        installTimeout();
        return;
    }
    // Cancelled while the child was being launched.
    phase_ = Phase::termSent;
    lock.unlock();
    // No timeout was installed on this path and requestStop has already returned, so the stop it
    // recorded is carried out here.
    process_->closeOutput([] {});
    signalTermAndScheduleEscalation();
}

void TerminalRunnerOperation::installTimeout()
{
    const std::weak_ptr<TerminalRunnerOperation> weak = weak_from_this();
    auto token = scheduler_->schedule(limits_.timeout, [weak] {
        if (const auto operation = weak.lock())
            operation->requestStop(StopReason::timedOut());
    });
    // The child may have exited, or the deadline fired, between scheduling and this point. Whoever
    // ended the running phase found no token to cancel, so a token that comes too late is
    // cancelled here instead of stored.
    std::unique_lock lock(lock_);
    if (phase_ == Phase::running) {
        timeoutToken_ = std::move(token);
        return;
    }
    lock.unlock();
    token->cancel();
}

// What a stop does depends on the phase: before running it is only recorded for execute or
// launchSucceeded to act on, while running it starts the SIGTERM sequence, and during that
// sequence it changes nothing. Callable from any thread, but not with the lock held.
void TerminalRunnerOperation::requestStop(const StopReason& reason)
{
    if (raceHooks_)
        runHook(raceHooks_->beforeStopLock);
    std::unique_lock lock(lock_);
    if (raceHooks_)
        runHook(raceHooks_->stopLockAcquired);
    if (phase_ == Phase::closing || phase_ == Phase::finished)
        return;
    if (!stopReason_)
        stopReason_ = reason;
    if (phase_ != Phase::running)
        return;
    // Changed before the lock is released, so a second stop arriving meanwhile returns above and
    // SIGTERM is sent once.
    phase_ = Phase::termSent;
    const auto timeout = std::exchange(timeoutToken_, nullptr);
    lock.unlock();
    if (timeout)
        timeout->cancel();
    // The exit is reported only after output is closed, so capture ends now rather than when the
    // child lets go of its pipes. What it would still have written is not needed, as a stopped run
    // yields an error.
    process_->closeOutput([] {});
    signalTermAndScheduleEscalation();
}

void TerminalRunnerOperation::signalTermAndScheduleEscalation()
{
    process_->signal(SIGTERM);
    const std::weak_ptr<TerminalRunnerOperation> weak = weak_from_this();
    auto token = scheduler_->schedule(limits_.terminateGrace, [weak] {
        if (const auto operation = weak.lock())
            operation->escalateToKill();
    });
    std::unique_lock lock(lock_);
    if (phase_ == Phase::termSent) {
        escalationToken_ = std::move(token);
        return;
    }
    lock.unlock();
    token->cancel();
}

// Runs when the grace after SIGTERM has passed without an exit. With the default limits a timeout
// sends SIGTERM at 15 seconds, SIGKILL at 16, and the child is given up at 17; a cancellation at 3
// seconds gives 3, 4 and 5.
void TerminalRunnerOperation::escalateToKill()
{
    {
        std::lock_guard lock(lock_);
        if (phase_ != Phase::termSent)
            return;
        phase_ = Phase::killSent;
    }
    process_->signal(SIGKILL);
    const std::weak_ptr<TerminalRunnerOperation> weak = weak_from_this();
    auto token = scheduler_->schedule(limits_.killGrace, [weak] {
        if (const auto operation = weak.lock())
            operation->finishWithUnresolvedCustody();
    });
    std::unique_lock lock(lock_);
    // Same check as after SIGTERM: if the exit came in while the deadline was being set up, the
    // token has no owner and must be cancelled.
    if (phase_ == Phase::killSent) {
        escalationToken_ = std::move(token);
        return;
    }
    lock.unlock();
    token->cancel();
}

void TerminalRunnerOperation::finishWithUnresolvedCustody()
{
    {
        std::lock_guard lock(lock_);
        if (phase_ != Phase::killSent || !stopReason_)
            return;
        // From here on output and further stops are ignored, but an exit is still accepted: if
        // didExit elects first, the caller gets the stop reason's error and the completion below
        // finds the continuation gone.
        phase_ = Phase::closing;
    }
    const std::weak_ptr<TerminalRunnerOperation> weak = weak_from_this();
    process_->closeOutput([weak] {
        const auto operation = weak.lock();
        if (!operation)
            return;
        std::optional<Completion> completion;
        {
            std::lock_guard lock(operation->lock_);
            completion = operation->electCompletionLocked(
                Unexpected{TerminalOwnershipError::processFailed(-1, unresolvedCustodyText)});
        }
        deliver(std::move(completion));
    });
}

void TerminalRunnerOperation::didExit(std::int32_t status)
{
    if (raceHooks_)
        runHook(raceHooks_->beforeExitLock);
    std::unique_lock lock(lock_);
    if (raceHooks_)
        runHook(raceHooks_->exitLockAcquired);
    if (phase_ == Phase::finished)
        return;
    if (phase_ == Phase::launching) {
        earlyExitStatus_ = status;
        return;
    }
    // A stop reason outweighs the status: a child that exits with 0 after SIGTERM is still
    // reported as timed out, cancelled or over its limit. Built under the lock because it reads
    // the buffers.
    RunOutcome outcome = stopReason_ ? errorFor(*stopReason_)
                                     : RunOutcome(TerminalProcessResult{status, stdout_, stderr_});
    auto completion = electCompletionLocked(std::move(outcome));
    lock.unlock();
    deliver(std::move(completion));
}

void TerminalRunnerOperation::append(const QByteArray& chunk, const QString& stream)
{
    if (chunk.isEmpty())
        return;
    bool exceeded = false;
    {
        std::lock_guard lock(lock_);
        if (phase_ == Phase::closing || phase_ == Phase::finished)
            return;
        QByteArray& buffer = stream == QLatin1String("stdout") ? stdout_ : stderr_;
        // With a limit of 10 and 8 bytes held, a chunk of 5 has room for 2: those are kept and the
        // run is stopped. A chunk of 2 fills the buffer exactly and is no excess; the next chunk
        // that is not empty is.
        const std::int64_t room = limits_.maximumBytesPerStream - buffer.size();
        if (room > 0)
            buffer.append(chunk.left(static_cast<qsizetype>(std::min<std::int64_t>(room, chunk.size()))));
        exceeded = room < chunk.size();
    }
    // Asked for after the lock is released, because requestStop takes the same lock, which is not
    // recursive.
    if (exceeded)
        requestStop(StopReason::outputLimit(stream));
}

RunOutcome TerminalRunnerOperation::errorFor(const StopReason& reason) const
{
    switch (reason.kind) {
    case StopReason::Kind::outputLimit:
        return Unexpected{TerminalOwnershipError::processFailed(
            -1, QStringLiteral("The tmux command exceeded the %1-byte %2 capture limit and was stopped.")
                    .arg(limits_.maximumBytesPerStream)
                    .arg(reason.text))};
    case StopReason::Kind::adapterFailure:
        return Unexpected{
            TerminalOwnershipError::processFailed(-1, QStringLiteral("Process output capture failed: ") + reason.text)};
    case StopReason::Kind::timedOut:
        return Unexpected{TerminalOwnershipError::processFailed(
            -1, QStringLiteral("The tmux command did not finish within the time limit."))};
    case StopReason::Kind::cancelled:
        break;
    }
    return Unexpected{TerminalOwnershipError::cancelled()};
}

// The caller must hold the lock. The first call takes the continuation and both tokens and
// finishes the run; a later one gets nothing, which is how the caller is answered only once when
// exit and giving up coincide.
std::optional<TerminalRunnerOperation::Completion> TerminalRunnerOperation::electCompletionLocked(RunOutcome outcome)
{
    if (phase_ == Phase::finished || !continuation_)
        return std::nullopt;
    phase_ = Phase::finished;
    return Completion{std::exchange(continuation_, nullptr), std::move(outcome), std::exchange(timeoutToken_, nullptr),
                      std::exchange(escalationToken_, nullptr)};
}

// Must run without the lock. Cancels what is left of the deadlines before answering; cancelling
// the one whose work led here has no effect.
void TerminalRunnerOperation::deliver(std::optional<Completion> completion)
{
    if (!completion)
        return;
    if (completion->timeout)
        completion->timeout->cancel();
    if (completion->escalation)
        completion->escalation->cancel();
    completion->continuation(std::move(completion->outcome));
}

// The caller's side of a run: the outcome is handed over on the main thread, where the caller
// resumes.
struct RunWaiter {
    std::coroutine_handle<> waiting;
    std::optional<RunOutcome> outcome;
};

// Plain pointers only: g++ 12 may copy an awaiter or destroy a temporary one twice.
struct RunAwaiter {
    const std::shared_ptr<RunWaiter>* waiter;
    TerminalRunnerOperation* operation;
    const TerminalRunnerProcessConfiguration* configuration;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        (*waiter)->waiting = waiting;
        // The continuation may be called on the child's or the scheduler's thread, or right inside
        // execute when the launch fails. Queuing it means a caller on the main thread is never
        // resumed before this function has returned. The waiter is captured by value so it
        // outlives the call.
        operation->execute(*configuration, [waiter = *waiter](RunOutcome outcome) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [waiter, outcome = std::move(outcome)]() mutable {
                    waiter->outcome.emplace(std::move(outcome));
                    if (waiter->waiting)
                        std::exchange(waiter->waiting, {}).resume();
                },
                Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

// ---- the runner ---------------------------------------------------------------------------

FoundationProcessRunner::FoundationProcessRunner() : FoundationProcessRunner(Limits{}) {}

FoundationProcessRunner::FoundationProcessRunner(Limits limits)
    : FoundationProcessRunner(spawningFactory(), std::make_shared<ThreadRunnerScheduler>(), limits)
{
}

FoundationProcessRunner::FoundationProcessRunner(ProcessFactory processFactory,
                                                 std::shared_ptr<TerminalRunnerScheduling> scheduler, Limits limits,
                                                 std::optional<RaceHooks> raceHooks)
    : processFactory_(std::move(processFactory)), scheduler_(std::move(scheduler)), limits_(limits),
      raceHooks_(std::move(raceHooks))
{
}

FoundationProcessRunner::~FoundationProcessRunner() = default;

FoundationProcessRunner::ProcessFactory FoundationProcessRunner::spawningFactory()
{
    return [] { return std::unique_ptr<TerminalRunnerProcess>(std::make_unique<SpawnedRunnerProcess>()); };
}

QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> FoundationProcessRunner::run(
    QString executable, QStringList arguments, std::optional<QString> currentDirectory,
    TerminalEnvironmentOverrides environmentOverrides, CancellationToken cancel)
{
    TerminalRunnerProcessConfiguration configuration;
    // Resolved against the desk's folder, before the child's own folder comes into play. There is
    // no PATH search: a bare "tmux" with the desk in /srv becomes /srv/tmux.
    configuration.executablePath = QFileInfo(executable).absoluteFilePath();
    configuration.arguments = std::move(arguments);
    // A folder that is not there is not an error: the child starts where the desk is.
    if (currentDirectory && QFileInfo::exists(*currentDirectory))
        configuration.currentDirectory = QFileInfo(*currentDirectory).absoluteFilePath();
    configuration.environmentOverrides = std::move(environmentOverrides);

    const auto operation = std::make_shared<TerminalRunnerOperation>(processFactory_(), scheduler_, limits_,
                                                                     executable, raceHooks_);
    const std::weak_ptr<TerminalRunnerOperation> weak = operation;
    CancellationRegistration onCancel = cancel.onCancel([weak] {
        if (const auto alive = weak.lock())
            alive->requestStop(StopReason::cancelled());
    });
    // Handles a token cancelled earlier without launching anything. One cancelled after this check
    // goes through the registration above, which stays in place while the child runs.
    if (cancel.isCancelled())
        co_return Unexpected{TerminalOwnershipError::cancelled()};

    // A virtual clock in tests waits for the child's answer before it moves time.
    const InFlight inFlight;
    const auto waiter = std::make_shared<RunWaiter>();
    // The awaiter's raw pointers stay valid because the waiter, the operation and the
    // configuration live in this coroutine's frame for as long as it is suspended.
    co_await RunAwaiter{&waiter, operation.get(), &configuration};
    onCancel = {};
    co_return std::move(*waiter->outcome);
}

} // namespace pelorin
