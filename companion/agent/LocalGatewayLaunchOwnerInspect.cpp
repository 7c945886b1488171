// Initialize and inspect: the first-time setup of the gateway's home behind the checks that must
// hold before it, and the status a client shows and acts on. Neither takes the admission lock;
// initialize changes the journal only by settling a committed rotation, inspect changes nothing.

#include "companion/agent/LocalGatewayLaunchOwnerInspect.h"

#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

namespace pelorin {

LocalGatewayLaunchOwnerInspect::Result<LocalGatewayLaunchOwnerInspect::Done>
LocalGatewayLaunchOwnerInspect::requireNativeLaunch()
{
    auto blocked = dependencies().nativeLaunch.blocksNativeLaunch();
    if (!blocked)
        return Unexpected{blocked.error()};
    if (*blocked)
        return Unexpected{Failure::held};
    return Done{};
}

LocalGatewayLaunchOwnerInspect::Result<LocalGatewaySnapshot>
LocalGatewayLaunchOwnerInspect::initialize(const Uuid& operationID, const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto native = requireNativeLaunch(); !native)
        return Unexpected{native.error()};
    if (auto package = dependencies().package(Package::beginStep()); !package)
        return Unexpected{package.error()};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    // An unreadable journal only skips the settling; the setup itself decides.
    if (auto inspection = site_.inspectJournal(); inspection) {
        if (const auto* original = inspection->original(); original && stillAuthorized())
            if (auto settled = dependencies().initialization.settleIfCommitted(*original, stillAuthorized); !settled)
                return Unexpected{settled.error()};
    }

    auto snapshot = dependencies().initialization.prepare(operationID, stillAuthorized);
    if (!snapshot)
        return Unexpected{snapshot.error()};

    auto inspection = site_.inspectJournal();
    if (!inspection)
        return std::move(*snapshot);
    if (const auto* original = inspection->original(); original && LocalGatewayLaunchOwnerStatus::rotated(*original)
        && original->intent.hostID == snapshot->hostID && snapshot->revision == original->effectiveRevision())
        snapshot->revision = original->intent.configRevision;
    return std::move(*snapshot);
}

LocalGatewayLaunchOwnerInspect::Result<LocalGatewayLaunchOwnerInspect::Status>
LocalGatewayLaunchOwnerInspect::inspect(const Package::Step& step)
{
    auto launch = inspectLaunch(step);
    if (!launch)
        return Unexpected{launch.error()};
    auto& [status, node] = *launch;
    if (dependencies().handsDemand) {
        if (status.retirement == RetirementAvailability::pending) {
            dependencies().handsDemand(false, std::nullopt);
        } else {
            switch (status.phase) {
            case Phase::executionAdmitted:
                // In mid-exec there is no settled process to name yet; the next look names it.
                if (node)
                    dependencies().handsDemand(true, node);
                break;
            case Phase::available:
            case Phase::stoppedObserved: dependencies().handsDemand(false, std::nullopt); break;
            // The helper keeps what it was last told while the launch is on its way or unclear.
            case Phase::originalHeld:
            case Phase::preparing: break;
            }
        }
    }
    return std::move(status);
}

LocalGatewayLaunchOwnerInspect::Result<
    std::pair<LocalGatewayLaunchOwnerInspect::Status, std::optional<LocalGatewayLaunchOwnerInspect::ProcessSnapshot>>>
LocalGatewayLaunchOwnerInspect::inspectLaunch(const Package::Step& step)
{
    auto now = status_.selectionNow(step);
    if (!now)
        return Unexpected{now.error()};
    const auto& [package, current] = *now;
    auto inspection = site_.inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        if (auto ready = status_.requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        if (auto vacant = dependencies().socketBinding.requireVacantPath(site_.state()); !vacant)
            return Unexpected{vacant.error()};
    }
    return inspectLaunchStatus(*inspection, current, package);
}

std::pair<LocalGatewayLaunchOwnerInspect::Status, std::optional<LocalGatewayLaunchOwnerInspect::ProcessSnapshot>>
LocalGatewayLaunchOwnerInspect::inspectLaunchStatus(const LocalGatewayLaunchJournal::Inspection& inspection,
                                                    const Selection& current, const Package::Selection& package)
{
    if (const auto* original = inspection.original())
        return status_.status(*original, LocalGatewayLaunchOwnerStatus::presentedBeside(*original, current), package);
    Status status;
    status.selection = current;
    if (const auto* retiring = inspection.retiring()) {
        status.operationID = retiring->intent.operationID;
        status.phase = Phase::originalHeld;
        status.retirement = RetirementAvailability::pending;
        status.intentDigest = retiring->intentDigest;
    }
    return {std::move(status), std::nullopt};
}

} // namespace pelorin
