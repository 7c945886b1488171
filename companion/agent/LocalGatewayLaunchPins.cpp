/*
 * Holds a launch's listed members by pidfd and signals, awaits and reaps them through those
 * descriptors. The set is fixed at construction, so a process started later needs a new object.
 * LocalGatewayLaunchProcesses::end builds one each round, then signals, waits and reaps.
 */
#include "companion/agent/LocalGatewayLaunchPins.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pelorin {

LocalGatewayLaunchPins::LocalGatewayLaunchPins(const std::function<std::vector<pid_t>()>& list)
{
    // A pid whose pidfd cannot be opened is skipped, so an empty set alone does not prove that
    // nothing runs.
    for (const pid_t pid : list())
        if (UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); pidfd)
            pinned_.emplace_back(pid, std::move(pidfd));
    const auto after = list();
    // A pid missing now may have been reused before its pidfd was opened; erasing the pair closes
    // that descriptor.
    std::erase_if(pinned_, [&](const auto& member) {
        return std::find(after.begin(), after.end(), member.first) == after.end();
    });
}

void LocalGatewayLaunchPins::signal(int signal) const
{
    for (const auto& [pid, pidfd] : pinned_)
        (void)::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
}

bool LocalGatewayLaunchPins::awaitExited(std::uint64_t span) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(span);
    std::vector<pollfd> waiting;
    for (const auto& [pid, pidfd] : pinned_)
        waiting.push_back({pidfd.get(), POLLIN, 0});
    while (!waiting.empty()) {
        // Truncated to whole milliseconds: 0.4 ms left gives 0. A zero span still polls once.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready =
            ::poll(waiting.data(), waiting.size(), static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR)
            return false;
        // After EINTR, revents stays 0, so nothing is dropped and the wait resumes.
        std::erase_if(waiting, [](const pollfd& item) { return item.revents != 0; });
        if (ready == 0 && left.count() <= 0)
            return waiting.empty();
    }
    return true;
}

void LocalGatewayLaunchPins::reapOwn(const std::vector<pid_t>& keep) const
{
    for (const auto& [pid, pidfd] : pinned_) {
        if (std::find(keep.begin(), keep.end(), pid) != keep.end())
            continue;
        // WNOHANG keeps a child that still runs from blocking the agent.
        siginfo_t info{};
        (void)::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG);
    }
}

} // namespace pelorin
