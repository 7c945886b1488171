#pragma once

// The launch owner's live parts: the kernel's process facts, the real socket binding, the spawn
// of the agent itself as the gateway child, the child's code check, the package of the running
// agent, the installation's identity files, the lifecycle admission lock, and the transfer
// journal's gate on a native launch.

#include "companion/agent/LocalGatewayCompanionServices.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewayState.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct LocalGatewayLaunchOwnerLive {
    using Owner = LocalGatewayLaunchOwner;
    using HandsDemand = std::function<void(bool wanted, const std::optional<Owner::ProcessSnapshot>& process)>;

    struct Options {
        // Entries added to the gateway child's environment; only test builds of the agent set any.
        std::vector<std::string> childEnvironment;
    };

    // Without options of its own, the process's options apply.
    static Owner::Dependencies dependencies(const LocalGatewayState& state, HandsDemand handsDemand,
                                            const Options& options = {});

    // The process observer over the kernel's facts.
    static LocalGatewayProcessObserver observer(std::shared_ptr<const LocalGatewayProcessIdentity> identity);

    // `body` under the lifecycle admission lock; busy at once when it is held elsewhere. The
    // lock's failures come as the launch journal's cases of the same names.
    static Owner::Result<Owner::Done> exclusiveAdmission(const LocalGatewayState& state,
                                                         const std::function<Owner::Result<Owner::Done>()>& body);

    // Options every owner this process makes takes; set once at start by a test build.
    static void setProcessOptions(Options options);
    static Options processOptions();
};

} // namespace pelorin
