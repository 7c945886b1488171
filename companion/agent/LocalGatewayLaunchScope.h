#pragma once

// A launch's own scope with the user's service manager, where the system delegated the agent no
// control group but the manager answers on the user's bus. The manager keeps the scope's processes
// in a control group of its own, as the kernel lists it, so what the launch is rests on nothing
// another program can take: the manager's list of the scope's processes names its members, and
// its kill reaches every one of them, whatever each did with its session, user or environment.
//
// The scope is named after the launch's operation, so the agent that comes after a crash or an
// update finds it. A manager that cannot be asked proves nothing either way: the launch is then
// found by its numbers and its mark (LocalGatewayLaunchProcesses), never read ended.

#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;

namespace pelorin {

class LocalGatewayLaunchScope {
public:
    // "vantra-launch-<operation>.scope".
    static std::string unitName(const std::string& operationID);

    // A scope made for the launch's gateway child `pid`, once the manager's job for it is done;
    // none where the manager cannot be asked, refused it or its job did not end done.
    static std::optional<LocalGatewayLaunchScope> make(pid_t pid, const std::string& operationID);

    // The launch's scope where the manager knows it; none where it does not, or cannot be asked.
    static std::optional<LocalGatewayLaunchScope> find(const std::string& operationID);

    const std::string& unit() const { return unit_; }

    // Whether any process of the scope runs (a scope the manager no longer knows has none); none
    // where the manager cannot be asked.
    std::optional<bool> populated() const;

    // Every process of the scope as the manager lists them; none where it cannot be asked.
    std::optional<std::vector<pid_t>> members() const;

    // Ends every member: the polite signal to the whole scope, SIGKILL after the grace, the
    // agent's own children among them reaped. True once none runs.
    bool end(const LocalGatewayLaunchProcesses::EndOptions& options) const;

private:
    LocalGatewayLaunchScope(std::shared_ptr<sd_bus> bus, std::string unit)
        : bus_(std::move(bus))
        , unit_(std::move(unit))
    {
    }

    bool kill(int signal) const;
    bool awaitEmpty(std::uint64_t span) const;

    std::shared_ptr<sd_bus> bus_;
    std::string unit_;
};

} // namespace pelorin
