#pragma once

// Keeps the gateway's screen-control program running while the gateway wants it: starts it,
// restarts it after a failure with a growing back-off, and stops it (its standard input closed and
// SIGTERM, SIGKILL 5 s later) once the demand ends or the gateway that reported it is gone.
//
// One per agent. Every decision is taken by tick(), once a second on the supervisor's own thread
// and once more right after each report. Nothing is logged and no error leaves it: every failure
// becomes a state. Nothing that may block (the service manager, the package check, the spawn, a
// process's identity) runs under the lock; counters tell what changed meanwhile.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalHandsChildHandle.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {

class FixedServiceRunner;
struct LocalGatewayState;

class LocalHandsSupervisor {
public:
    using Snapshot = LocalGatewayProcessIdentity::Snapshot;
    using Observation = LocalGatewayProcessIdentity::Observation;

    // The program to start. Nothing of the agent's environment is inherited.
    struct Launch {
        std::string executable;  // absolute path
        std::vector<std::string> arguments;  // the whole vector, the program's path first
        std::vector<std::string> environment;  // NAME=value

        bool operator==(const Launch&) const = default;
    };

    // Times are values of Dependencies::now.
    struct State {
        enum class Kind {
            idle,  // nothing runs and nothing is pending
            running,  // started at `time`, not yet seen to end
            backingOff,  // the next start is not before `time`
            stopping,  // asked to stop; killed at `time` if still alive
            refused,  // lost track of a program; never starts one again in this process
        };
        Kind kind = Kind::idle;
        std::int32_t pid = 0;
        std::uint64_t time = 0;

        static State idle() { return {}; }
        static State running(std::int32_t pid, std::uint64_t since) { return {Kind::running, pid, since}; }
        static State backingOff(std::uint64_t until) { return {Kind::backingOff, 0, until}; }
        static State stopping(std::int32_t pid, std::uint64_t killAt) { return {Kind::stopping, pid, killAt}; }
        static State refused() { return {Kind::refused, 0, 0}; }
        bool operator==(const State&) const = default;
    };

    struct Dependencies {
        using PrepareResult = Expected<std::optional<Launch>, LocalGatewayPackageSelection::Failure>;
        using SpawnResult = Expected<std::shared_ptr<LocalHandsChildHandle>, LocalHandsChildFailure>;

        std::function<PrepareResult()> prepare;  // no launch: there is nothing to start
        std::function<SpawnResult(const Launch&)> spawn;
        std::function<std::uint64_t()> now;  // nanoseconds of uptime, stopped while suspended
        std::function<bool()> handsServiceLoaded;
        std::function<Observation(const Snapshot&)> gatewayObservation;

        // The installed package's program for the user of `state`, started as LocalHandsChild;
        // CLOCK_MONOTONIC; the service manager asked through `runner`; /proc.
        static Dependencies live(const LocalGatewayState& state);
        static Dependencies live(const LocalGatewayState& state, std::shared_ptr<FixedServiceRunner> runner);
    };

    // What tests read of it.
    struct Status {
        State current;
        bool wanted = false;
        bool parked = false;
        int failures = 0;
        bool operator==(const Status&) const = default;
    };

    static constexpr std::uint64_t second = 1000000000;
    static constexpr std::uint64_t stopGrace = 5 * second;  // SIGTERM to SIGKILL
    static constexpr std::uint64_t healthyRun = 60 * second;  // a run this long forgets earlier failures
    static constexpr std::uint64_t backOffCap = 60 * second;

    explicit LocalHandsSupervisor(Dependencies dependencies);
    // Stops the ticking thread. A program still running keeps its lifeline until it ends.
    ~LocalHandsSupervisor();
    LocalHandsSupervisor(const LocalHandsSupervisor&) = delete;
    LocalHandsSupervisor& operator=(const LocalHandsSupervisor&) = delete;

    // Starts ticking: first 1 s from now, then every second. Once; later calls do nothing.
    void activate();
    // From any thread. Wanted with the gateway's identity (which may be absent), or the end of
    // the demand; applied by the tick it asks for, or by the first tick after activate().
    void report(bool wanted, std::optional<Snapshot> gateway);
    // The decision step: on the supervisor's thread only, or called by a test that never
    // activates it.
    void tick();

    Status status() const;

    // The program of a verified package for a home folder; none without a screen-control entry.
    static std::optional<Launch> launch(const LocalGatewayPackageSelection::Selection& selection,
                                        const std::string& home);
    // Whether the process that reported the demand has gone. Unreadable or changed is not gone.
    static bool gatewayGone(const Snapshot& snapshot, const Observation& observation);

private:
    using Lock = std::unique_lock<std::mutex>;

    void endDemand();
    void start(Lock& lock);
    void released(std::shared_ptr<LocalHandsChildHandle> child, bool asked, std::uint64_t t, Lock& lock);
    void backOff(std::uint64_t t);
    void ticking(std::stop_token stop);

    const Dependencies dependencies_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    bool active_ = false;
    int ticksAsked_ = 0;
    bool wanted_ = false;
    bool parked_ = false;
    std::uint64_t demandEnded_ = 0;
    std::optional<Snapshot> gateway_;
    std::uint64_t reports_ = 0;
    State current_;
    std::shared_ptr<LocalHandsChildHandle> child_;
    bool killed_ = false;
    int failures_ = 0;
    std::jthread thread_;  // last: stopped and joined before the rest goes
};

} // namespace pelorin
