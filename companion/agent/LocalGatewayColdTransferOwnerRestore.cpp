// The restore of a finished transfer to the fixed service, around another restart. The request
// only records the restore, under the lifecycle admission lock, which from then on keeps the
// companion-run gateway down; after the restart its finish keeps the companion-run state directory
// as a generation of the restore's own, writes the transfer's generation back and switches the
// fixed service on again unless it was off before the transfer. Each step is a receipt, and a
// call cut off anywhere goes on from the receipts it finds.

#include "companion/agent/LocalGatewayColdTransferOwnerRestore.h"
#include "companion/agent/LocalGatewayColdTransferOwnerStatus.h"
#include "companion/agent/LocalGatewayColdTransferOwnerPreserve.h"
#include "companion/agent/LocalGatewayColdTransferOwnerFinish.h"

#include <unistd.h>

namespace pelorin {

namespace {

using RestoreOwner = LocalGatewayColdTransferOwnerRestore;
using RestoreFailure = RestoreOwner::Failure;
using RestoreOverride = LocalGatewayFixedService::OverrideState;
using RestoreObservation = LocalGatewayFixedService::Observation;

RestoreOwner::Error restoreRefusal(RestoreFailure::Kind kind) { return RestoreFailure::of(kind); }
RestoreOwner::Error restoreBlocked(RestoreOwner::BlockedReason reason) { return RestoreFailure::blocked(reason); }

// A restore of exactly this transfer.
bool undoes(const LocalGatewayColdTransferJournal::Intent& intent, const Uuid& transferID)
{
    // Operations are looked up by the restore's ID alone, so this ties the one found to the
    // transfer the caller named. If R was recorded for T1, a call with T2 and R does not match.
    return intent.kind == LocalGatewayColdTransferJournal::Kind::restore && intent.originalTransferID == transferID;
}

} // namespace

// Leaves the fixed service and the state directory alone: all it adds is the intent and its
// prepared receipt. The work is left to finishRestore after the restart.
RestoreOwner::Result<RestoreOwner::Status> RestoreOwner::requestRestore(const Uuid& transferID,
                                                                        const Uuid& restoreID,
                                                                        const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
    // The restore keeps a generation under its own ID, and transferID already names the one the
    // transfer kept. Equal IDs would make preserve take the transfer's generation for the
    // restore's.
    if (restoreID == zero || restoreID == transferID)
        return Unexpected{restoreRefusal(Failure::Kind::changed)};
    const auto identity = site_.selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};

    const auto resolution = site_.resolve(restoreID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    std::optional<Journal::Intent> intent;
    switch (resolution->kind) {
    // An intent under this ID that undoes another transfer is refused: as held while it is under
    // way, as changed once it has ended.
    case Resolution::Kind::live:
        if (!undoes(resolution->inspection->intent, transferID))
            return Unexpected{restoreRefusal(Failure::Kind::held)};
        intent = resolution->inspection->intent;
        break;
    case Resolution::Kind::completed:
        if (!undoes(resolution->inspection->intent, transferID))
            return Unexpected{restoreRefusal(Failure::Kind::changed)};
        return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
    case Resolution::Kind::unrecorded: {
        // The same lifecycle admission that new transfers go through, so a transfer and a restore
        // cannot both be admitted at once. admitRestore reads the journal again under it, since
        // the resolving above ran without it.
        auto admitted = LocalGatewayLifecycleAdmission(site_.state(), dependencies().synchronize)
                            .exclusive([&] { return admitRestore(transferID, restoreID, *identity, stillAuthorized); },
                                       [](LocalGatewayLifecycleAdmission::Failure f) { return Error{f}; });
        if (!admitted)
            return Unexpected{admitted.error()};
        intent = std::move(*admitted);
        break;
    }
    case Resolution::Kind::superseded: return Unexpected{restoreRefusal(Failure::Kind::changed)};
    case Resolution::Kind::elsewhere: return Unexpected{restoreRefusal(Failure::Kind::held)};
    }

    const auto active = site_.requireActive(*intent);
    if (!active)
        return Unexpected{active.error()};
    // A repeated request ends here with the status, before authorization is asked again.
    if (active->receipts.contains(Step::prepared))
        return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
    if (!stillAuthorized())
        return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
    // This function does not compare the boot, unlike prepare. The intent keeps the boot it was
    // admitted in, so a request cut off before this receipt can be repeated after a restart, and
    // finishRestore then sees a changed boot.
    if (auto made = site_.record(*intent, Step::prepared, *identity); !made)
        return Unexpected{made.error()};
    return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
}

// Runs inside the admission lock and answers with the admitted intent. As with a transfer, the
// checks come first and the journal's prepare and admit last, so a refusal by any check leaves no
// restore behind.
RestoreOwner::Result<RestoreOwner::Journal::Intent> RestoreOwner::admitRestore(const Uuid& transferID,
                                                                               const Uuid& restoreID,
                                                                               const Identity& identity,
                                                                               const StillAuthorized& stillAuthorized)
{
    const Journal journal = site_.journal();
    const auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    if (state->which == Journal::State::Case::active || state->which == Journal::State::Case::archiving)
        return Unexpected{restoreRefusal(Failure::Kind::held)};
    // Only the transfer that ended last, and ended finished, can be restored.
    const auto latest = journal.latest();
    if (!latest)
        return Unexpected{Error{latest.error()}};
    // If T1 finished and R1 then restored it, the latest operation is R1, and a second request for
    // T1 under R2 is refused as changed.
    if (!*latest || (*latest)->kind != Kind::transfer || !(*latest)->finished || (*latest)->operationID != transferID)
        return Unexpected{restoreRefusal(Failure::Kind::changed)};
    // The latest entry is enough to choose the transfer, but the unit file and the earlier
    // override state to be restored are taken from its archived intent.
    const auto archived = journal.archived(transferID);
    if (!archived)
        return Unexpected{Error{archived.error()}};
    if (!*archived || !(*archived)->receipts.contains(Step::finished))
        return Unexpected{restoreRefusal(Failure::Kind::changed)};
    const Journal::Intent& transfer = (*archived)->intent;

    const auto plist = dependencies().fixedService.observePlist();
    if (!plist || !*plist)
        return Unexpected{restoreBlocked(BlockedReason::plistUnreadable)};
    // The service to be switched on again must be the one the transfer switched off, so the unit
    // file is held against the digest from before the transfer.
    if ((*plist)->digest != transfer.plist.digest)
        return Unexpected{restoreBlocked(BlockedReason::plistChanged)};

    // An owner-token rotation under way would be cut off by handing the state directory back.
    const auto launch = dependencies().launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    // Unlike the admission of a transfer, a launch of the companion-run gateway does not block as
    // such: it may still be there now, and finishRestore looks at it again after the restart.
    if (const auto* original = launch->original())
        if (original->unfinishedRotation()
            || original->pending.contains(LocalGatewayLaunchJournal::PendingRecord::credentialRotation))
            return Unexpected{restoreBlocked(BlockedReason::rotationInProgress)};

    // The state directory must still be the installation the transfer took over: after a
    // confirmed rotation of the owner token it no longer is.
    const auto prior = journal.openGeneration(transferID);
    // This is the generation the transfer's finish kept under its own ID, and the one
    // finishRestore will write back.
    if (!prior)
        return Unexpected{Error{prior.error()}};
    // A failed comparison and a clear mismatch are told apart: the first gives storageUnverified,
    // the second identityChanged.
    const auto same = site_.storage().identityMatches(prior->get());
    if (!same)
        return Unexpected{restoreBlocked(BlockedReason::storageUnverified)};
    if (!*same)
        return Unexpected{restoreBlocked(BlockedReason::identityChanged)};

    Journal::Intent intent;
    intent.schema = 1;
    intent.kind = Kind::restore;
    intent.operationID = restoreID;
    intent.originalTransferID = transferID;
    intent.bootID = identity.process.bootID;
    intent.userID = static_cast<std::uint32_t>(::getuid());
    intent.auditSessionID = identity.audit.sessionID;
    intent.helper = identity.process;
    intent.plist = transfer.plist;
    // Copied from the transfer and not observed now, because the transfer itself left the service
    // disabled. For a service that was enabled before, the copy holds false and finishRestore
    // enables it; a fresh look would say disabled, and it would stay off.
    intent.originallyDisabled = transfer.originallyDisabled;

    // The last question before the journal is written to; a refusal here still leaves no intent.
    if (!stillAuthorized())
        return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
    if (auto made = journal.prepare(); !made)
        return Unexpected{Error{made.error()}};
    return site_.admit(intent);
}

// Goes in a fixed order: checks, the companion-run directory kept, the transfer's generation
// written back, the fixed service switched on, the archive. The service comes after the write back
// so that it starts on its own state and not on the companion-run gateway's.
RestoreOwner::Result<RestoreOwner::Status> RestoreOwner::finishRestore(const Uuid& transferID,
                                                                       const Uuid& restoreID,
                                                                       const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
    auto resolution = site_.resolve(restoreID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    switch (resolution->kind) {
    case Resolution::Kind::unrecorded:
    case Resolution::Kind::elsewhere: return Unexpected{restoreRefusal(Failure::Kind::held)};
    case Resolution::Kind::superseded: return Unexpected{restoreRefusal(Failure::Kind::changed)};
    case Resolution::Kind::completed: {
        // Ending alone does not count: the archived operation must undo this transfer and carry
        // the finished receipt.
        const Journal::Inspection& ended = *resolution->inspection;
        if (!undoes(ended.intent, transferID) || !ended.receipts.contains(Step::finished))
            return Unexpected{restoreRefusal(Failure::Kind::held)};
        return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
    }
    case Resolution::Kind::live: break;
    }

    // The receipts as they were now; what this call records is not read back.
    const Journal::Inspection live = std::move(*resolution->inspection);
    // intent and holds refer into live, so live must stay whole until the end; the inspection in
    // resolution is moved from.
    const Journal::Intent& intent = live.intent;
    const auto holds = [&live](Step step) { return live.receipts.contains(step); };
    if (!undoes(intent, transferID) || !holds(Step::prepared))
        return Unexpected{restoreRefusal(Failure::Kind::held)};
    const auto identity = site_.selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};
    // The request does not stop the companion-run gateway, so in the same boot it may still be
    // using the directory about to be kept and replaced.
    if (identity->process.bootID == intent.bootID)
        return Unexpected{restoreBlocked(BlockedReason::sameBoot)};

    const LocalGatewayFixedService& service = dependencies().fixedService;
    // Once the generation is written back, the service may have been switched on by a call cut
    // off before its receipt; it must not keep the restore from ending.
    const bool switching = holds(Step::fixedServiceEnabled)
        || (!intent.originallyDisabled && holds(Step::priorGenerationRestored));
    // Take a service that was enabled before the transfer. Until priorGenerationRestored is
    // recorded it must be cold, and finding it enabled is refused; from that receipt on, finding
    // it enabled or running is accepted. For a service that was disabled before, switching stays
    // false, since fixedServiceEnabled is not recorded on that path, and each repeat demands a
    // cold service.
    if (!switching) {
        if (auto cold = LocalGatewayColdTransferOwnerFinish(site_).verifyCold(intent); !cold)
            return Unexpected{cold.error()};
    } else {
        // Switched on, or about to be: only the unit file must still be the same.
        const auto plist = service.observePlist();
        if (!plist)
            return Unexpected{restoreBlocked(BlockedReason::plistUnreadable)};
        // A unit file that is gone counts as changed here, whereas verifyCold reports it as
        // unreadable.
        if (!*plist || (*plist)->digest != intent.plist.digest)
            return Unexpected{restoreBlocked(BlockedReason::plistChanged)};
    }

    const auto launch = dependencies().launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    // With the request made in boot A and this call in boot B, an original launch of A passes if
    // nothing of it is pending. One of B is blocked, and so is one of A with a pending record. A
    // retiring launch without an original is blocked whatever its boot.
    if (const auto* original = launch->original()) {
        // A launch of an earlier boot has ended with it, unless its records were cut off.
        if (original->intent.bootID == identity->process.bootID || !original->pending.empty())
            return Unexpected{restoreBlocked(BlockedReason::nativeOriginalHeld)};
    } else if (launch->retiring()) {
        return Unexpected{restoreBlocked(BlockedReason::nativeOriginalHeld)};
    }

    // Recorded after both the service and the launch journal were checked, so this receipt stands
    // for the two together.
    if (!holds(Step::bootVerified))
        if (auto made = site_.record(intent, Step::bootVerified, *identity); !made)
            return Unexpected{made.error()};

    if (!stillAuthorized())
        return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
    // The companion-run directory is kept under restoreID before anything is written over it. A
    // later transfer can name this ID as its retained generation and have the directory written
    // back. On a repeat preserve verifies the generation in place and does not capture the
    // directory again.
    LocalGatewayColdTransferOwnerPreserve preserving(site_);
    if (auto kept = preserving.preserve(restoreID, Step::nativeGenerationPreserved, live, intent, *identity,
                                        stillAuthorized);
        !kept)
        return Unexpected{kept.error()};

    // Writes the transfer's generation over the directory, checked against the one just kept under
    // restoreID. A call cut off before the receipt writes it again.
    if (!holds(Step::priorGenerationRestored))
        if (auto written = preserving.writeBack(transferID, restoreID, Step::priorGenerationRestored, intent, *identity,
                                                stillAuthorized);
            !written)
            return Unexpected{written.error()};

    if (intent.originallyDisabled) {
        // Off before the transfer, off after the restore: systemctl is not asked at all.
        if (!holds(Step::fixedServiceSettled))
            if (auto made = site_.record(intent, Step::fixedServiceSettled, *identity,
                                   [](Journal::Receipt& r) {
                                       r.overrideState = RestoreOverride::disabled;
                                       // Not observed here, but known: on this path verifyCold ran
                                       // earlier in the same call and found the service not
                                       // loaded.
                                       r.serviceLoaded = false;
                                   });
                !made)
                return Unexpected{made.error()};
    } else {
        // Enabling and starting have a receipt each, so a call whose start failed does not enable
        // the service again when repeated.
        if (!holds(Step::fixedServiceEnabled)) {
            if (!stillAuthorized())
                return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
            const auto enabled = service.enable();
            // Both are needed: the call must succeed and the override must read enabled. A failure
            // leaves no receipt, and the repeat tries again.
            if (!enabled || *enabled != RestoreOverride::enabled)
                return Unexpected{restoreBlocked(BlockedReason::enableFailed)};
            if (auto made = site_.record(intent, Step::fixedServiceEnabled, *identity,
                                   [](Journal::Receipt& r) { r.overrideState = RestoreOverride::enabled; });
                !made)
                return Unexpected{made.error()};
        }
        if (!holds(Step::fixedServiceSettled)) {
            if (!stillAuthorized())
                return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
            // Looks before starting: the service may already be loaded, for instance from a call
            // cut off before its receipt, and is then recorded without a second start. The result
            // is not const because the start below replaces it.
            auto observed = service.observeService();
            if (!observed)
                return Unexpected{Error{observed.error()}};
            // With an unknown state nothing is started, as it cannot be told whether the service
            // is already running.
            if (observed->kind == RestoreObservation::Kind::unknown)
                return Unexpected{restoreBlocked(BlockedReason::bootstrapFailed)};
            if (observed->kind == RestoreObservation::Kind::notLoaded) {
                // One start and one look: settled only when that look finds it loaded.
                observed = service.bootstrap();
                if (!observed || observed->kind != RestoreObservation::Kind::loaded)
                    return Unexpected{restoreBlocked(BlockedReason::bootstrapFailed)};
            }
            if (auto made = site_.record(intent, Step::fixedServiceSettled, *identity,
                                   [](Journal::Receipt& r) {
                                       r.overrideState = RestoreOverride::enabled;
                                       // True on both ways here: either the first look found the
                                       // service loaded, or the start answered loaded.
                                       r.serviceLoaded = true;
                                   });
                !made)
                return Unexpected{made.error()};
        }
    }

    if (!stillAuthorized())
        return Unexpected{restoreRefusal(Failure::Kind::untrusted)};
    // Recorded before the archiving, so a call cut off between the two is repeated with all steps
    // skipped and just the archive left to do.
    if (!holds(Step::finished))
        if (auto made = site_.record(intent, Step::finished, *identity); !made)
            return Unexpected{made.error()};
    // Archived as finished, the restore becomes the latest operation. That is what lets
    // admitTransfer accept a new transfer, which it refuses while the latest is a finished
    // transfer.
    if (auto archived = site_.journal().archive(intent, true); !archived)
        return Unexpected{Error{archived.error()}};
    return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
}

} // namespace pelorin
