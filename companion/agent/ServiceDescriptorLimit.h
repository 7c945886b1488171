#pragma once

// The descriptor limit of the agent, which serves many connections: raised to the hard limit for
// itself, and given back as it was to the programs it starts, which expect what their session
// gives them (a program that walks every descriptor below its limit, or hands one to select(),
// would otherwise pay for the agent's).

#include <sys/resource.h>
#include <sys/types.h>

namespace pelorin {

struct ServiceDescriptorLimit {
    // Raises the soft limit to the hard one and gives the soft limit now. Remembers the soft limit
    // it found whenever it raised one; with nothing left to raise, the one remembered stays.
    static rlim_t raise();
    // The soft limit before the raise (the one now when there was none), with the hard limit now.
    static rlimit forChildren();
    // Gives that limit to `pid`, a child of this process not yet reaped, so that its number is
    // its own. False with errno when it could not.
    static bool giveTo(pid_t pid);
};

} // namespace pelorin
