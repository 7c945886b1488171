#pragma once

// The members of a launch as its keeper (its control group, its scope) lists them, each pinned by
// a pidfd that is known to name a member: opened first, its pid still listed after. A signal then
// reaches the member and never a process that took its pid since, and the agent's own children
// among them are reaped through the same pidfd.

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace pelorin {

class LocalGatewayLaunchPins {
public:
    // `list`: the keeper's members now; asked before the pins are opened and again after.
    explicit LocalGatewayLaunchPins(const std::function<std::vector<pid_t>()>& list);

    bool empty() const { return pinned_.empty(); }

    void signal(int signal) const;

    // Until every pinned member has exited, as its pidfd tells, at most `span` nanoseconds. A
    // keeper's word that nothing runs comes as a member's last thread leaves it, a moment before
    // that thread has ended.
    bool awaitExited(std::uint64_t span) const;

    // Reaps the agent's children among the pinned that have ended, except `keep` (a watcher of
    // its own reaps those); for any other process this does nothing.
    void reapOwn(const std::vector<pid_t>& keep) const;

private:
    std::vector<std::pair<pid_t, UniqueFd>> pinned_;
};

} // namespace pelorin
