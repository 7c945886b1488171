// Initialize and inspect: the first-time setup of the gateway's home behind the checks that must
// hold before it, and the status a client shows and acts on. Neither takes the admission lock;
// initialize changes the journal only by settling a committed rotation, inspect changes nothing.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

namespace pelorin {

namespace {

using InspectOwner = LocalGatewayLaunchOwner;

} // namespace

CompanionFailure companionFailure(const LocalGatewayLaunchOwner::Error& error)
{
    if (const auto* companion = std::get_if<CompanionFailure>(&error))
        return *companion;
    // An install without its gateway package misses a part of its setup.
    if (const auto* package = std::get_if<LocalGatewayPackageSelection::Failure>(&error);
        package && *package == LocalGatewayPackageSelection::Failure::missing)
        return CompanionFailure::setupMissing;
    if (const auto* own = std::get_if<InspectOwner::Failure>(&error)) {
        switch (*own) {
        case InspectOwner::Failure::changed: return CompanionFailure::localStateChanged;
        case InspectOwner::Failure::held: return CompanionFailure::responseUnconfirmed;
        case InspectOwner::Failure::untrusted: return CompanionFailure::untrustedPeer;
        case InspectOwner::Failure::unavailable: return CompanionFailure::unavailable;
        case InspectOwner::Failure::notOwned: return CompanionFailure::stopNotOwned;
        }
    }
    return CompanionFailure::unavailable;
}

InspectOwner::Result<InspectOwner::Done> InspectOwner::requireNativeLaunch()
{
    auto blocked = dependencies_.nativeLaunch.blocksNativeLaunch();
    if (!blocked)
        return Unexpected{blocked.error()};
    if (*blocked)
        return Unexpected{Failure::held};
    return Done{};
}

InspectOwner::Result<LocalGatewaySnapshot> InspectOwner::initialize(const Uuid& operationID,
                                                                    const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto native = requireNativeLaunch(); !native)
        return Unexpected{native.error()};
    if (auto package = dependencies_.package(Package::beginStep()); !package)
        return Unexpected{package.error()};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    // An unreadable journal only skips the settling; the setup itself decides.
    if (auto inspection = inspectJournal(); inspection) {
        if (const auto* original = inspection->original(); original && stillAuthorized())
            if (auto settled = dependencies_.initialization.settleIfCommitted(*original, stillAuthorized); !settled)
                return Unexpected{settled.error()};
    }

    auto snapshot = dependencies_.initialization.prepare(operationID, stillAuthorized);
    if (!snapshot)
        return Unexpected{snapshot.error()};

    auto inspection = inspectJournal();
    if (!inspection)
        return std::move(*snapshot);
    const auto* original = inspection->original();
    if (original && rotated(*original) && original->intent.hostID == snapshot->hostID
        && snapshot->revision == original->effectiveRevision())
        snapshot->revision = original->intent.configRevision;
    return std::move(*snapshot);
}

InspectOwner::Result<InspectOwner::Status> InspectOwner::inspect()
{
    const std::lock_guard turn(turn_);
    return inspectHeld(Package::beginStep());
}

InspectOwner::Result<InspectOwner::Status> InspectOwner::inspectHeld(const Package::Step& step)
{
    auto launch = inspectLaunch(step);
    if (!launch)
        return Unexpected{launch.error()};
    auto& [status, node] = *launch;
    if (dependencies_.handsDemand) {
        if (status.retirement == RetirementAvailability::pending) {
            dependencies_.handsDemand(false, std::nullopt);
        } else {
            switch (status.phase) {
            case Phase::executionAdmitted: dependencies_.handsDemand(true, node); break;
            case Phase::available:
            case Phase::stoppedObserved: dependencies_.handsDemand(false, std::nullopt); break;
            // The helper keeps what it was last told while the launch is on its way or unclear.
            case Phase::originalHeld:
            case Phase::preparing: break;
            }
        }
    }
    return std::move(status);
}

InspectOwner::Result<std::pair<InspectOwner::Status, std::optional<InspectOwner::ProcessSnapshot>>>
InspectOwner::inspectLaunch(const Package::Step& step)
{
    auto package = dependencies_.package(step);
    if (!package)
        return Unexpected{package.error()};
    auto current = currentSelection(state_, *package, dependencies_.inspectState);
    if (!current)
        return Unexpected{current.error()};
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    using Kind = Journal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        if (auto ready = requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        if (auto vacant = dependencies_.socketBinding.requireVacantPath(state_); !vacant)
            return Unexpected{vacant.error()};
    }
    return inspectLaunchStatus(*inspection, *current, *package);
}

std::pair<InspectOwner::Status, std::optional<InspectOwner::ProcessSnapshot>> InspectOwner::inspectLaunchStatus(
    const Journal::Inspection& inspection, const Selection& current, const Package::Selection& package)
{
    if (const auto* original = inspection.original()) {
        Selection shown = current;
        if (rotated(*original) && current.hostID == original->intent.hostID
            && current.revision == original->effectiveRevision())
            shown.revision = original->intent.configRevision;
        return status(*original, shown, package);
    }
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
