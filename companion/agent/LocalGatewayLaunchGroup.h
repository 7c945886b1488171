#pragma once

// A launch's own control group, in the cgroup v2 subtree the system delegated to the agent. The
// kernel keeps every process the launch starts in that group, whatever the process does with its
// session, group, user or environment, and keeps every other program out of it unless the owner
// moves one in on purpose. So what the launch is needs no reading of the process table and no
// numbers another program could take: the group's process lists name its members, its events say
// whether any runs, and its kill ends them all, a setuid member included.
//
// The group is named after the launch's operation, so the agent that comes after a crash or an
// update finds it in the same subtree. Where the agent has no delegated subtree, or another agent
// made the launch elsewhere, there is no group and the launch is found by its numbers and its
// mark (LocalGatewayLaunchProcesses).

#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class LocalGatewayLaunchGroup {
public:
    // The folder of the agent's own control group, where the system delegated it one: a group of
    // the unified hierarchy other than its root, whose folder and process list belong to the
    // agent's user (`user`, else the effective one), who is not root (root owns every group the
    // system keeps for itself), marked delegated as a service manager marks a unit's group it
    // hands over ("user.delegate" or "trusted.delegate" set to 1). Read from `procRoot`'s
    // self/cgroup and self/mountinfo; none where there is no such group.
    static std::optional<std::string> delegatedSubtree(const std::string& procRoot = "/proc",
                                                       std::optional<uid_t> user = std::nullopt);

    // The launch's group below `subtree`: made for a spawn (an earlier spawn of the same operation
    // may have made it already), or found for a launch made earlier; none where it cannot be had.
    static std::optional<LocalGatewayLaunchGroup> make(const std::string& subtree, const std::string& operationID);
    static std::optional<LocalGatewayLaunchGroup> find(const std::string& subtree, const std::string& operationID);

    const std::string& path() const { return path_; }

    // Moves `pid` in. The gateway child is moved before its gate opens, while it has started
    // nothing, so that everything of the launch is born inside.
    bool join(pid_t pid) const;

    // Whether any process of the group, or of a group a member made below it, runs; a zombie does not.
    bool populated() const;

    // Every process in the group and below it, as the kernel lists them.
    std::vector<pid_t> members() const;

    // Ends every member: the polite signal through each one's pidfd, the group's kill after the
    // grace, the agent's own children among them reaped, and the group removed once empty. True
    // once none runs.
    bool end(const LocalGatewayLaunchProcesses::EndOptions& options) const;

    // Removes the group, and the empty groups a member made below it.
    bool remove() const;

private:
    explicit LocalGatewayLaunchGroup(std::string path) : path_(std::move(path)) {}

    std::string path_;
};

} // namespace pelorin
