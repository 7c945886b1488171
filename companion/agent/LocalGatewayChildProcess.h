#pragma once

// The agent's handle of a gateway child it spawned: the child's pid, a pidfd of it, and the wait
// outcome that the handle's own watcher thread writes once it has reaped the child. Signals go
// only through the pidfd and only while the outcome still says running, both under the handle's
// lock: a bare pid may name another process once the watcher has reaped the child, a pidfd never
// does (the kernel answers ESRCH instead).
//
// `start` spawns the agent's own program as the gateway child; `watch` adopts any child by its
// pidfd (the screen-control program and tests use it too).

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/Uuid.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pelorin {

class LocalGatewayChildProcess {
public:
    struct Outcome {
        enum class Kind { running, exited, signaled, waitUnavailable, unexpectedStatus };
        Kind kind = Kind::running;
        std::int32_t value = 0;  // the exit code or the signal number
        std::int32_t raw = 0;  // the wait status word

        static Outcome running() { return {}; }
        static Outcome exited(std::int32_t code, std::int32_t raw) { return {Kind::exited, code, raw}; }
        static Outcome signaled(std::int32_t signal, std::int32_t raw) { return {Kind::signaled, signal, raw}; }
        static Outcome waitUnavailable() { return {Kind::waitUnavailable, 0, 0}; }
        static Outcome unexpectedStatus() { return {Kind::unexpectedStatus, 0, 0}; }

        bool isRunning() const { return kind == Kind::running; }
        // An exit proper: waitUnavailable and unexpectedStatus are not.
        bool isExit() const { return kind == Kind::exited || kind == Kind::signaled; }

        bool operator==(const Outcome&) const = default;
    };

    // What an attempt to signal the child did.
    enum class SignalResult {
        sent,
        notRunning,  // the outcome no longer says running; nothing was sent
        notSignalable,  // the handle has no pidfd; nothing was sent
        failed,  // the kernel refused: ESRCH once the child has been reaped
    };

    // Why `start` made no child; nothing is left open and no child exists.
    struct StartFailure {
        enum class Kind {
            system,  // a spawn call failed; `code` is its result
            invalidDescriptors,  // listener or lifetime below 3, equal, unreadable or not close-on-exec
            unavailable,  // a descriptor copy, a signal set, a pidfd or a process id could not be had
        };
        Kind kind = Kind::unavailable;
        int code = 0;

        bool operator==(const StartFailure&) const = default;
    };

    // Runs on the watcher thread once the child has exited and before it is reaped, while its
    // pid, session and group are still its own.
    using BeforeReap = std::function<void(pid_t)>;

    // Spawns `selection.helper` as "--gateway-child <operation id in lower case>" with 0 and 1 on
    // /dev/null, 2 on the launch's startup log after its header (/dev/null without one), 3 the
    // listener, 4 the lifetime lock and nothing else open; every signal at its default and none
    // blocked; leading a session and process group of its own; the environment exactly HOME,
    // LANG and PATH, then `extraEnvironment` (tests only); the soft descriptor limit the agent had
    // before it raised its own (ServiceDescriptorLimit), once this returns.
    // The caller keeps listener and lifetime, which must be close-on-exec.
    static Expected<std::shared_ptr<LocalGatewayChildProcess>, StartFailure> start(
        const LocalGatewayPackageSelection::Selection& selection, const Uuid& operationID,
        const LocalGatewayState& state, int listener, int lifetime,
        const std::vector<std::string>& extraEnvironment = {}, BeforeReap beforeReap = {});

    // The exact environment `start` gives the child.
    static std::vector<std::string> childEnvironment(const LocalGatewayState& state,
                                                     const std::vector<std::string>& extraEnvironment = {});

    // Starts watching the child `pid` through `pidfd` (a pidfd of a child of this process;
    // invalid makes the handle unsignalable and its outcome waitUnavailable). `afterReap` runs on
    // the watcher thread between the reap and the outcome being written: tests pause there.
    static std::shared_ptr<LocalGatewayChildProcess> watch(pid_t pid, UniqueFd pidfd,
                                                           std::function<void()> afterReap = {},
                                                           BeforeReap beforeReap = {});

    // A child of this process that cannot be watched (no pidfd could be had): killed and reaped at
    // once, while its unreaped pid still names it. The handle holds the outcome, so the launch
    // records an ended child instead of one that runs unwatched.
    static std::shared_ptr<LocalGatewayChildProcess> endUnwatched(pid_t pid);

    pid_t pid() const { return pid_; }
    bool signalable() const;
    // The outcome as the watcher last wrote it, read under the lock.
    Outcome result() const;
    // Blocks until the outcome is no longer running; nothing when `stop` is asked first.
    std::optional<Outcome> waitForTermination(std::stop_token stop = {}) const;
    // Whether the child has exited, reaped or not: its watcher may still be ending what it left.
    bool exited() const;
    // Blocks until the outcome is no longer running, at most `span`; the outcome then.
    Outcome waitForTermination(std::chrono::nanoseconds span) const;
    // Under the lock: sends `signal` through the pidfd only while the outcome says running.
    SignalResult signalIfRunning(int signal);
    // Nobody has reaped the child yet, so its pid names it: the pidfd says so, as the outcome
    // still says running for a moment after the reap.
    bool holdsPid() const;

    // The watcher keeps its own reference, so the handle may go while the child still runs.
    ~LocalGatewayChildProcess();
    LocalGatewayChildProcess(const LocalGatewayChildProcess&) = delete;
    LocalGatewayChildProcess& operator=(const LocalGatewayChildProcess&) = delete;

    struct Shared;

private:
    LocalGatewayChildProcess(pid_t pid, std::shared_ptr<Shared> shared);

    const pid_t pid_;
    std::shared_ptr<Shared> shared_;
};

// What the watcher and the handle share: the lock, the outcome and the pidfd.
struct LocalGatewayChildProcess::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable_any ended;
    Outcome result;
    UniqueFd pidfd;
};

} // namespace pelorin
