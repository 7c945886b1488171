#pragma once

// The launch owner's read side: the expected selection, the status of a recorded launch, a restart
// of the computer since the launch was admitted, the agent's own identity and the private state
// chain. It reads the owner only through its site.

#include "companion/agent/LocalGatewayLaunchOwnerPart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pelorin {

class LocalGatewayLaunchOwnerStatus : public LocalGatewayLaunchOwnerPart {
public:
    using LocalGatewayLaunchOwnerPart::LocalGatewayLaunchOwnerPart;

    // The selection a launch would run now. `inspectState` reads the installation's identity.
    static Result<Selection> currentSelection(
        const LocalGatewayState& state, const Package::Selection& package,
        const std::function<Result<LocalGatewaySnapshot>(const LocalGatewayState&)>& inspectState);
    // The package as it is now and the selection a launch would run with it.
    Result<std::pair<Package::Selection, Selection>> selectionNow(const Package::Step& step) const;
    // The selection as a client was shown it: after a confirmed credential rotation, the running
    // launch's own revision in place of the rotated one.
    Result<Selection> presented(const Selection& selection) const;
    // The same for a selection read beside `original`.
    static Selection presentedBeside(const Journal::OriginalInspection& original, const Selection& selection);
    static bool matches(const Journal::Intent& intent, const Selection& selection);
    static bool rotated(const Journal::OriginalInspection& original);
    // Equal in everything but the executable path, which changes when the child executes the
    // node runtime.
    static bool sameProcess(const ProcessSnapshot& a, const ProcessSnapshot& b);
    // No record of the launch is left unfinished but a credential rotation.
    static bool onlyRotationsPending(const Journal::OriginalInspection& original);
    // What was left unfinished is what a launch of which nothing runs may leave: a rotation, an
    // interrupted step record, and for a launch that never recorded a spawn attempt its admission
    // and custody. A retirement finishes them.
    static bool onlyEndedLaunchPending(const Journal::OriginalInspection& original);

    // The status of a recorded launch, and the live identity of an admitted child.
    std::pair<Status, std::optional<ProcessSnapshot>> status(const Journal::OriginalInspection& original,
                                                             const Selection& current,
                                                             const Package::Selection& package) const;
    // The owner's current status: no launch, a retiring one, or the original's.
    Result<Status> current(const Package::Step& step) const;
    RetirementAvailability retirementAvailability(const Journal::OriginalInspection& original) const;
    bool bootChanged(const Journal::Intent& intent) const;
    // Nothing of the launch runs: this agent holds neither its child nor its descriptor copies,
    // the prepared child is not seen alive, no process of its session, group or tree remains, and
    // nobody holds its lifetime lock (which the gateway holds, but not what it starts).
    bool nothingOfLaunchRuns(const Journal::OriginalInspection& original) const;
    // The process at `process`'s pid still shows its identity.
    bool seenAlive(const ProcessSnapshot& process) const;
    // What the prepared child runs, by one read of its program, when it is the child this agent
    // spawned for the launch and holds: its pidfd names that very process until it is reaped,
    // however /proc's two reads of it disagree in mid-exec. Nothing for any other process.
    std::optional<std::string> ownChildProgram(const Uuid& operationID, const ProcessSnapshot& prepared) const;
    // A process of the prepared child's session, group or tree still runs.
    bool launchRemains(const Journal::OriginalInspection& original) const;
    // Ends what `launchRemains` finds, without the owner's turn; true once nothing is left.
    bool endLaunchRest(const Journal::OriginalInspection& original);
    // The agent that recorded the launch's spawn attempt no longer runs: what the launch left is
    // nobody's, as the service manager would have ended it with that agent.
    bool spawnedByGoneAgent(const Journal::OriginalInspection& original) const;

    // The agent is the package's helper program, running as the current user.
    Result<std::pair<ProcessSnapshot, LocalGatewayProcessObserver::SelfAudit>> selfIdentity(
        const Package::Selection& package) const;
    // The state directory chain down to "local-tls" is private.
    Result<Done> requirePrerequisites() const;
    // The shared ".tessary" carries no access list that could let anyone else in.
    static Result<Done> verifySharedAncestorACL(int fd);
};

} // namespace pelorin
