// Retiring a launch that has ended: the record of why it is over, then the socket file removed,
// the operation archived and the owner's memory of it forgotten. Both steps may run again after an
// interruption at any point; nothing is rolled back.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include <unistd.h>

namespace pelorin {

namespace {

using RetireOwner = LocalGatewayLaunchOwner;
using RetireObservation = LocalGatewayProcessObserver::Observation;

} // namespace

RetireOwner::Result<LocalGatewayLaunchJournal::Retirement> RetireOwner::authorizeRetirement(
    const RetirementRequest& request, const Journal::Intent& intent, const Journal::OriginalInspection& original,
    const LocalGatewayLifetimeLock::Snapshot& custody, const StillAuthorized& stillAuthorized,
    const Package::Step& step)
{
    auto package = dependencies_.package(step);
    if (!package)
        return Unexpected{package.error()};
    // Only proves the package and the installation can be read now; compared with nothing.
    if (auto selection = currentSelection(state_, *package, dependencies_.inspectState); !selection)
        return Unexpected{selection.error()};
    auto self = selfIdentity(*package);
    if (!self)
        return Unexpected{self.error()};
    const Journal::LaunchRecords& records = original.records;
    const Uuid& currentBoot = self->first.bootID;

    Journal::Retirement retirement;
    retirement.retirementID = request.retirementID;
    retirement.operationID = intent.operationID;
    retirement.custody = custody;
    if (records.attempt)
        retirement.socket = records.attempt->socket;
    retirement.retiringHelper = self->first;

    if (currentBoot == intent.bootID) {
        if (child_ && child_->operationID == intent.operationID && !child_->process->result().isExit())
            return Unexpected{Failure::held};  // this agent's child still runs
        if (records.prepared) {
            const ProcessSnapshot& prepared = records.prepared->child;
            const RetireObservation seen = dependencies_.observer.observe(prepared.pid, std::nullopt);
            if (seen.kind == RetireObservation::Kind::present && seen.snapshot && sameProcess(*seen.snapshot, prepared))
                return Unexpected{Failure::held};  // the gateway still runs
        }
        // What the gateway started holds no lifetime lock: the launch's session, group and tree
        // must be empty too.
        if (launchRemains(original))
            return Unexpected{Failure::held};
        // Without an exit record, the lifetime lock the caller holds and the empty session are
        // the proof that nothing of the launch is left.
        if (records.exit) {
            auto exitDigest = Journal::digestOf(*records.exit);
            if (!exitDigest)
                return Unexpected{exitDigest.error()};
            retirement.exitDigest = std::move(*exitDigest);
        }
        retirement.disposition = Journal::Retirement::Disposition::childExit;
    } else {
        // A restart ended every process of the launch; neither the exit nor the old pid matters.
        retirement.disposition = Journal::Retirement::Disposition::bootChange;
        retirement.currentBootID = currentBoot;
    }

    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto intentDigest = Journal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    retirement.intentDigest = std::move(*intentDigest);

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto recorded = journal().recordRetirement(retirement, intent); !recorded)
        return Unexpected{recorded.error()};
    return retirement;
}

RetireOwner::Result<RetireOwner::RetirementOutcome> RetireOwner::finishRetirement(
    const Journal::Retirement& retirement, const Journal::Intent& intent, const StillAuthorized& stillAuthorized,
    const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    // Without a recorded socket, what a cut start may have bound was never handed to a child.
    const auto removed = retirement.socket
                             ? dependencies_.retireSocket(state_, *retirement.socket, dependencies_.synchronize)
                             : dependencies_.socketBinding.vacateUnrecorded(state_);
    if (!removed)
        return Unexpected{removed.error()};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const Journal journal = this->journal();
    if (auto archived = journal.archiveRetiredOriginal(retirement, intent); !archived)
        return Unexpected{archived.error()};
    forgetRetiredOperation(intent.operationID);

    auto archived = journal.archivedRetirement(intent.operationID);
    if (!archived)
        return Unexpected{archived.error()};
    if (!*archived || **archived != retirement)
        return Unexpected{Failure::held};

    auto status = currentStatus(step);
    if (!status)
        return Unexpected{status.error()};
    return RetirementOutcome{retirement.retirementID, retirement.operationID, retirement.intentDigest,
                             retirement.disposition, true, std::move(*status)};
}

void RetireOwner::forgetRetiredOperation(const Uuid& operationID)
{
    closeParentCopies(operationID);
    if (child_ && child_->operationID == operationID)
        child_.reset();
    confirmedExits_.erase(operationID);
    unconfirmedExits_.erase(operationID);
}

} // namespace pelorin
