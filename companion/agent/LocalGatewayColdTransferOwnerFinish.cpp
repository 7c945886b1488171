// A transfer's second half, after the restart: the boot has changed and the fixed service is
// still cold, so its state directory is kept as the transfer's generation, a retained generation
// of the companion-run gateway is written back when the transfer names one, the directory is
// readied for the companion-run gateway and the installation adopted. Each step is a receipt; a
// call cut off anywhere is repeated from the receipts it finds, and nothing recorded is undone.

#include "companion/agent/LocalGatewayColdTransferOwnerFinish.h"
#include "companion/agent/LocalGatewayColdTransferOwnerStatus.h"
#include "companion/agent/LocalGatewayColdTransferOwnerPreserve.h"

namespace pelorin {

namespace {

using FinishOwner = LocalGatewayColdTransferOwnerFinish;
using FinishFailure = FinishOwner::Failure;
using FinishOverride = LocalGatewayFixedService::OverrideState;
using FinishObservation = LocalGatewayFixedService::Observation;

FinishOwner::Error finishRefusal(FinishFailure::Kind kind) { return FinishFailure::of(kind); }
FinishOwner::Error finishBlocked(FinishOwner::BlockedReason reason) { return FinishFailure::blocked(reason); }

} // namespace

// Works from one reading of the journal: each step below is skipped when its receipt was already
// there, while the checks in between run again on each call that gets this far. A call cut off
// after generationPreserved, for example, checks the service, the launch journal and the selection
// again and then goes on with the write back.
FinishOwner::Result<FinishOwner::Status> FinishOwner::finish(const Uuid& transferID,
                                                             const std::optional<Uuid>& retainedGeneration,
                                                             const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{finishRefusal(Failure::Kind::untrusted)};
    auto resolution = site_.resolve(transferID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    // A live transfer is the one case that goes on below. The others are answered here without
    // touching the state directory.
    switch (resolution->kind) {
    case Resolution::Kind::unrecorded:
    case Resolution::Kind::elsewhere: return Unexpected{finishRefusal(Failure::Kind::held)};
    case Resolution::Kind::superseded: return Unexpected{finishRefusal(Failure::Kind::changed)};
    // A cancelled transfer is archived too, so having ended is not enough: without the finished
    // receipt the answer is held, not a status.
    case Resolution::Kind::completed: {
        const Journal::Inspection& ended = *resolution->inspection;
        if (ended.intent.kind != Kind::transfer || !ended.receipts.contains(Step::finished))
            return Unexpected{finishRefusal(Failure::Kind::held)};
        // Looser than the check for a live transfer below: a repeat may leave the retained
        // generation out. If the intent holds G, a call with none or with G gets the status, and a
        // call with H is refused as changed.
        if (retainedGeneration && retainedGeneration != ended.intent.retainedGeneration)
            return Unexpected{finishRefusal(Failure::Kind::changed)};
        return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
    }
    case Resolution::Kind::live: break;
    }

    // The receipts as they were now; what this call records is not read back.
    const Journal::Inspection live = std::move(*resolution->inspection);
    // intent and holds both refer into live, so live must stay whole until the function returns.
    // The inspection inside resolution has been moved from and must not be read again.
    const Journal::Intent& intent = live.intent;
    const auto holds = [&live](Step step) { return live.receipts.contains(step); };
    // prepared is the last receipt of the first half. A live transfer with a cancelled receipt is
    // a cancellation cut off before its archiving; it is left for cancel to end.
    if (intent.kind != Kind::transfer || !holds(Step::prepared) || holds(Step::cancelled))
        return Unexpected{finishRefusal(Failure::Kind::held)};
    // Strict in both directions: naming none when the intent holds G is refused just as naming H
    // is.
    if (retainedGeneration != intent.retainedGeneration)
        return Unexpected{finishRefusal(Failure::Kind::changed)};
    const auto identity = site_.selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};
    // The intent carries the boot ID read at admission, so an equal ID means there was no restart
    // since. The service was disabled but not stopped by prepare, so it may still be running in
    // that boot.
    if (identity->process.bootID == intent.bootID)
        return Unexpected{finishBlocked(BlockedReason::sameBoot)};
    // Checked on each call, even with bootVerified recorded: that receipt tells what an earlier
    // call saw, and the service may have been switched on since.
    if (auto cold = verifyCold(intent); !cold)
        return Unexpected{cold.error()};
    if (!holds(Step::bootVerified))
        if (auto made = site_.record(intent, Step::bootVerified, *identity); !made)
            return Unexpected{made.error()};

    const auto launch = dependencies().launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    // An original launch blocks here whatever boot it came from. The restore's finish is less
    // strict and lets one of an earlier boot pass when nothing of it is pending.
    if (launch->original() || launch->retiring())
        return Unexpected{finishBlocked(BlockedReason::nativeOriginalHeld)};
    const auto current = dependencies().selection();
    if (!current)
        return Unexpected{current.error()};
    // The test for a missing selection has to come first, because the comparison dereferences it.
    if (!intent.expected || *current != *intent.expected)
        return Unexpected{finishRefusal(Failure::Kind::changed)};

    if (!stillAuthorized())
        return Unexpected{finishRefusal(Failure::Kind::untrusted)};
    // The generation takes the transfer's own ID, which is how a later restore finds it. This has
    // to come before the write back, which replaces the directory's content. The call is made even
    // when the receipt exists, since preserve then verifies the generation against it. On a repeat
    // it finds the generation in place and does not capture a directory that was already written
    // over.
    LocalGatewayColdTransferOwnerPreserve preserving(site_);
    if (auto kept = preserving.preserve(transferID, Step::generationPreserved, live, intent, *identity,
                                        stillAuthorized);
        !kept)
        return Unexpected{kept.error()};

    if (retainedGeneration && !holds(Step::retainedGenerationRestored))
        if (auto written = preserving.writeBack(*retainedGeneration, transferID, Step::retainedGenerationRestored,
                                                intent, *identity, stillAuthorized);
            !written)
            return Unexpected{written.error()};

    // Comes after the write back, so that what is readied is the directory as it will be used.
    if (!holds(Step::prerequisitesReady)) {
        if (!stillAuthorized())
            return Unexpected{finishRefusal(Failure::Kind::untrusted)};
        if (!site_.storage().ensureNativePrerequisites())
            return Unexpected{finishBlocked(BlockedReason::storageUnverified)};
        if (auto made = site_.record(intent, Step::prerequisitesReady, *identity); !made)
            return Unexpected{made.error()};
    }

    if (!holds(Step::finished)) {
        if (!stillAuthorized())
            return Unexpected{finishRefusal(Failure::Kind::untrusted)};
        // The transfer completes whatever the adoption gives; the owner key tells it later.
        if (const auto files = LocalGatewayColdTransferOwnerStatus(site_).preservedFiles(transferID)) {
            // The checkpoint callback answers Done each time, so it never stops the adoption
            // midway.
            const LocalGatewayInitialization initialization(
                site_.state(),
                [](const LocalGatewayInitialization::Checkpoint&) -> LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> {
                    return LocalGatewayInitialization::Done{};
                },
                dependencies().synchronize);
            (void)initialization.adoptTransferredInstallation(transferID, *files, stillAuthorized);
        }
    }
    if (!stillAuthorized())
        return Unexpected{finishRefusal(Failure::Kind::untrusted)};
    // Recorded before the archiving. A call cut off between the two leaves a live transfer with a
    // finished receipt, and the repeat skips the adoption and this record and goes on to the
    // archive.
    if (!holds(Step::finished))
        if (auto made = site_.record(intent, Step::finished, *identity); !made)
            return Unexpected{made.error()};
    if (auto archived = site_.journal().archive(intent, true); !archived)
        return Unexpected{Error{archived.error()}};
    return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
}

// Shared with the restore's finish, which passes its own intent; of that intent just the unit
// file's digest is used.
FinishOwner::Result<FinishOwner::Done> FinishOwner::verifyCold(const Journal::Intent& intent)
{
    const LocalGatewayFixedService& service = dependencies().fixedService;
    const auto plist = service.observePlist();
    // A failed look and a unit file that is not there give the same reason.
    if (!plist || !*plist)
        return Unexpected{finishBlocked(BlockedReason::plistUnreadable)};
    if ((*plist)->digest != intent.plist.digest)
        return Unexpected{finishBlocked(BlockedReason::plistChanged)};
    const auto enablement = service.overrideState();
    if (!enablement)
        return Unexpected{Error{enablement.error()}};
    // Switched on again by hand counts as unknown too: only "disabled" is cold.
    if (*enablement != FinishOverride::disabled)
        return Unexpected{finishBlocked(BlockedReason::overrideUnknown)};
    // Needed besides the override: disabling a unit does not stop one that is already running, so
    // a disabled service can still be loaded.
    const auto observed = service.observeService();
    if (!observed)
        return Unexpected{Error{observed.error()}};
    switch (observed->kind) {
    case FinishObservation::Kind::loaded: return Unexpected{finishBlocked(BlockedReason::fixedServiceRunning)};
    case FinishObservation::Kind::unknown: return Unexpected{finishBlocked(BlockedReason::overrideUnknown)};
    case FinishObservation::Kind::notLoaded: break;
    }
    return Done{};
}

} // namespace pelorin
