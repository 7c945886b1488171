#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "desktop/terminal/TerminalOwnershipError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelorin {

// Variables a child gets on top of the desk's own environment, a name replacing the same name.
using TerminalEnvironmentOverrides = std::map<QString, QString>;

// What one finished child left behind. A non-zero status is data here; the callers decide.
struct TerminalProcessResult {
    // The child's exit code, or the number of the signal that ended it.
    std::int32_t exitStatus = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    bool operator==(const TerminalProcessResult&) const = default;

    // Invalid UTF-8 comes back as U+FFFD.
    QString outputText() const;
    QString errorText() const;
    // errorText trimmed, and cut to "…" plus its last 400 characters when longer: the part that
    // fits into a failure sentence.
    QString errorTail() const;
};

// Runs one outside program to its end under bounds, and gives its status and both streams, or
// an error: `processFailed` with status -1 when it could not start, ran too long, wrote too much
// or could not be confirmed stopped; `cancelled` when the awaiting task was.
class TerminalProcessRunning {
public:
    virtual ~TerminalProcessRunning() = default;

    // A missing `currentDirectory` (or one naming nothing) leaves the desk's own; empty
    // overrides leave the desk's environment as it is. Resumes on the main thread.
    virtual QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> run(
        QString executable, QStringList arguments, std::optional<QString> currentDirectory,
        TerminalEnvironmentOverrides environmentOverrides, CancellationToken cancel) = 0;
};

// How one child is started.
struct TerminalRunnerProcessConfiguration {
    QString executablePath;  // absolute
    QStringList arguments;
    std::optional<QString> currentDirectory;
    TerminalEnvironmentOverrides environmentOverrides;

    bool operator==(const TerminalRunnerProcessConfiguration&) const = default;
};

// Why capturing a child's output went wrong.
struct TerminalRunnerAdapterError {
    enum class Kind { nonblocking, read, incompleteCapture };

    Kind kind = Kind::read;
    std::int32_t fd = 0;
    std::int32_t code = 0;
    QStringList streams;  // "stdout" and/or "stderr", for incompleteCapture

    bool operator==(const TerminalRunnerAdapterError&) const = default;

    static TerminalRunnerAdapterError nonblocking(std::int32_t fd, std::int32_t code)
    {
        return {.kind = Kind::nonblocking, .fd = fd, .code = code, .streams = {}};
    }
    static TerminalRunnerAdapterError read(std::int32_t fd, std::int32_t code)
    {
        return {.kind = Kind::read, .fd = fd, .code = code, .streams = {}};
    }
    static TerminalRunnerAdapterError incompleteCapture(QStringList streams)
    {
        return {.kind = Kind::incompleteCapture, .streams = std::move(streams)};
    }

    QString errorDescription() const;
};

// Why a child could not be started, as one sentence.
struct TerminalRunnerLaunchError {
    QString description;
};

// What a run needs of its child; the real one spawns a process, tests put a scripted one here.
class TerminalRunnerProcess {
public:
    using ChunkHandler = std::function<void(const QByteArray&)>;
    using ExitHandler = std::function<void(std::int32_t status)>;
    using FailureHandler = std::function<void(const TerminalRunnerAdapterError&)>;

    virtual ~TerminalRunnerProcess() = default;

    // 0 until started.
    virtual std::int32_t processIdentifier() const = 0;
    // Chunks arrive one at a time and in order per stream; `exited` runs once, after output is
    // closed; `failed` runs at most once. Handlers may run on any thread, also before start()
    // has returned.
    virtual std::optional<TerminalRunnerLaunchError> start(const TerminalRunnerProcessConfiguration& configuration,
                                                           ChunkHandler standardOutput, ChunkHandler standardError,
                                                           ExitHandler exited, FailureHandler failed) = 0;
    // Stops capturing and closes the pipes; `completion` runs once they are closed.
    virtual void closeOutput(std::function<void()> completion) = 0;
    // Only while the child runs.
    virtual void signal(int signalNumber) = 0;
};

// A deadline that can be called off; once cancelled its work never starts.
class TerminalRunnerScheduled {
public:
    virtual ~TerminalRunnerScheduled() = default;
    virtual void cancel() = 0;
};

// Runs deadline work once, `seconds` from now, on the scheduler's own thread.
class TerminalRunnerScheduling {
public:
    virtual ~TerminalRunnerScheduling() = default;
    virtual std::shared_ptr<TerminalRunnerScheduled> schedule(double seconds, std::function<void()> work) = 0;
};

// One thread for the deadlines of all runs of a runner.
class ThreadRunnerScheduler final : public TerminalRunnerScheduling {
public:
    ThreadRunnerScheduler();
    ~ThreadRunnerScheduler() override;
    ThreadRunnerScheduler(const ThreadRunnerScheduler&) = delete;
    ThreadRunnerScheduler& operator=(const ThreadRunnerScheduler&) = delete;

    std::shared_ptr<TerminalRunnerScheduled> schedule(double seconds, std::function<void()> work) override;

    // Shared with the thread and the handles it gave out, which may outlive the scheduler.
    struct State;

private:
    std::shared_ptr<State> state_;
};

// The runner of every one-shot tmux command: a spawned child per run, its output read without
// blocking and bounded, stopped by SIGTERM and then SIGKILL when it runs too long, writes too
// much or its caller gives up.
class FoundationProcessRunner final : public TerminalProcessRunning {
public:
    // Times in seconds. A run ends at most timeout + terminateGrace + killGrace after launch.
    struct Limits {
        double timeout = 15;
        double terminateGrace = 1;  // after SIGTERM, before SIGKILL
        double killGrace = 1;       // after SIGKILL, before giving the child up as unconfirmed
        std::int64_t maximumBytesPerStream = 1'048'576;
    };

    // Marks the points just before and after a run's lock is taken on the exit and the stop
    // path, so tests can force the two to interleave.
    struct RaceHooks {
        std::function<void()> beforeExitLock;
        std::function<void()> exitLockAcquired;
        std::function<void()> beforeStopLock;
        std::function<void()> stopLockAcquired;
    };

    using ProcessFactory = std::function<std::unique_ptr<TerminalRunnerProcess>()>;

    // Spawned children, a scheduler thread of its own, the default limits.
    FoundationProcessRunner();
    explicit FoundationProcessRunner(Limits limits);
    FoundationProcessRunner(ProcessFactory processFactory, std::shared_ptr<TerminalRunnerScheduling> scheduler,
                            Limits limits, std::optional<RaceHooks> raceHooks = std::nullopt);
    ~FoundationProcessRunner() override;

    QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> run(
        QString executable, QStringList arguments, std::optional<QString> currentDirectory,
        TerminalEnvironmentOverrides environmentOverrides, CancellationToken cancel) override;

    const Limits& limits() const { return limits_; }

    // Real children, each spawned with its own pipes and I/O thread.
    static ProcessFactory spawningFactory();

private:
    ProcessFactory processFactory_;
    std::shared_ptr<TerminalRunnerScheduling> scheduler_;
    Limits limits_;
    std::optional<RaceHooks> raceHooks_;
};

} // namespace pelorin
