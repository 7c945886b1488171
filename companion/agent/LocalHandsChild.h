#pragma once

// One started screen-control program. Its standard input is the read end of a lifeline pipe whose
// write end stays in the agent: closing it (a polite stop) or the agent's own end gives the
// program end of input. Its descriptors are exactly 0 (the lifeline), 1 and 2 ("/dev/null").
//
// A watcher thread of its own waits for the end through a pidfd, marks the handle ended under its
// lock before it reaps, then records how it ended. Signals go only through the pidfd, under the
// same lock and only while the program has not ended, so none can reach a reused pid.

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalHandsChildHandle.h"
#include "companion/agent/LocalHandsSupervisor.h"

#include <memory>
#include <mutex>

namespace pelorin {

class LocalHandsChild final : public LocalHandsChildHandle, public std::enable_shared_from_this<LocalHandsChild> {
public:
    using Failure = LocalHandsChildFailure;

    static Expected<std::shared_ptr<LocalHandsChild>, Failure> start(const LocalHandsSupervisor::Launch& launch);

    pid_t pid() const override { return pid_; }
    Outcome outcome() const override;
    void terminate() override;
    void forceKill() override;

    LocalHandsChild(const LocalHandsChild&) = delete;
    LocalHandsChild& operator=(const LocalHandsChild&) = delete;

private:
    LocalHandsChild(pid_t pid, UniqueFd pidfd, UniqueFd lifeline);

    void watch();
    void signalUnlessEnded(int signal);

    const pid_t pid_;
    const UniqueFd pidfd_;
    mutable std::mutex lock_;
    UniqueFd lifeline_;  // closed by terminate() or once the program has ended
    bool exited_ = false;  // set before the reap
    Outcome result_;
};

} // namespace pelorin
