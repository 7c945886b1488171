#include "companion/agent/LocalGatewayChildProcess.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pelorin {

namespace {

using ChildOutcome = LocalGatewayChildProcess::Outcome;

// The wait status word the kernel's siginfo stands for.
ChildOutcome childOutcomeOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        if (info.si_status < 0 || info.si_status > 255)
            return ChildOutcome::unexpectedStatus();
        return ChildOutcome::exited(info.si_status, info.si_status << 8);
    case CLD_KILLED:
        return ChildOutcome::signaled(info.si_status, info.si_status);
    case CLD_DUMPED:
        return ChildOutcome::signaled(info.si_status, info.si_status | 0x80);
    default:
        return ChildOutcome::unexpectedStatus();
    }
}

ChildOutcome reapChild(int pidfd)
{
    for (;;) {
        siginfo_t info {};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) == 0)
            return childOutcomeOf(info);
        if (errno != EINTR)
            return ChildOutcome::waitUnavailable();
    }
}

} // namespace

LocalGatewayChildProcess::LocalGatewayChildProcess(pid_t pid, std::shared_ptr<Shared> shared)
    : pid_(pid), shared_(std::move(shared))
{
}

LocalGatewayChildProcess::~LocalGatewayChildProcess() = default;

std::shared_ptr<LocalGatewayChildProcess> LocalGatewayChildProcess::watch(pid_t pid, UniqueFd pidfd,
                                                                          std::function<void()> afterReap)
{
    auto shared = std::make_shared<Shared>();
    const bool valid = pidfd.valid();
    shared->pidfd = std::move(pidfd);
    if (!valid) {
        shared->result = Outcome::waitUnavailable();
    } else {
        // Detached: it ends when the child does, whoever still holds the handle.
        std::thread([shared, afterReap = std::move(afterReap)] {
            const Outcome outcome = reapChild(shared->pidfd.get());
            if (afterReap)
                afterReap();
            {
                const std::lock_guard guard(shared->lock);
                shared->result = outcome;
            }
            shared->ended.notify_all();
        }).detach();
    }
    return std::shared_ptr<LocalGatewayChildProcess>(new LocalGatewayChildProcess(pid, std::move(shared)));
}

bool LocalGatewayChildProcess::signalable() const
{
    return shared_->pidfd.valid();
}

ChildOutcome LocalGatewayChildProcess::result() const
{
    const std::lock_guard guard(shared_->lock);
    return shared_->result;
}

std::optional<ChildOutcome> LocalGatewayChildProcess::waitForTermination(std::stop_token stop) const
{
    std::unique_lock guard(shared_->lock);
    if (!shared_->ended.wait(guard, stop, [this] { return !shared_->result.isRunning(); }))
        return std::nullopt;
    return shared_->result;
}

LocalGatewayChildProcess::SignalResult LocalGatewayChildProcess::signalIfRunning(int signal)
{
    const std::lock_guard guard(shared_->lock);
    if (!shared_->result.isRunning())
        return SignalResult::notRunning;
    if (!shared_->pidfd.valid())
        return SignalResult::notSignalable;
    // Never kill(pid): once reaped, the pid may be someone else's; the pidfd answers ESRCH.
    if (::syscall(SYS_pidfd_send_signal, shared_->pidfd.get(), signal, nullptr, 0) != 0)
        return SignalResult::failed;
    return SignalResult::sent;
}

} // namespace pelorin
