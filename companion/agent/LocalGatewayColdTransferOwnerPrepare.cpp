// A transfer's first half and its undoing: prepare admits the transfer under the lifecycle
// admission lock, switches the fixed service off for the next boot and records that it waits for
// the restart; cancel, only before that restart, switches the service back on unless it was off
// before and archives the transfer as unfinished. Both resume from their receipts when called
// again with the same arguments and never do a recorded step twice.

#include "companion/agent/LocalGatewayColdTransferOwnerPrepare.h"
#include "companion/agent/LocalGatewayColdTransferOwnerStatus.h"

#include <unistd.h>

#include <algorithm>

namespace pelorin {

namespace {

using PrepareOwner = LocalGatewayColdTransferOwnerPrepare;
using PrepareFailure = PrepareOwner::Failure;
using PrepareOverride = LocalGatewayFixedService::OverrideState;

PrepareOwner::Error refusal(PrepareFailure::Kind kind) { return PrepareFailure::of(kind); }
PrepareOwner::Error blockedBy(PrepareOwner::BlockedReason reason) { return PrepareFailure::blocked(reason); }

} // namespace

// A new admission and a live transfer picked up again both leave the switch with intent set and
// share the steps after it; the other cases return. Those steps follow the receipts read by
// requireActive, so a new transfer runs them all and a resumed one just what is missing.
PrepareOwner::Result<PrepareOwner::Status> PrepareOwner::prepare(const Uuid& transferID, const Selection& expected,
                                                                 const std::optional<Uuid>& retainedGeneration,
                                                                 const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // The finish keeps the state directory as a generation named transferID, so a retained
    // generation of the same name would stand in its place. With no retained generation the
    // comparison is false and the call goes on.
    if (transferID == zero || retainedGeneration == transferID)
        return Unexpected{refusal(Failure::Kind::changed)};
    const auto identity = site_.selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};

    const auto resolution = site_.resolve(transferID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    std::optional<Journal::Intent> intent;
    switch (resolution->kind) {
    case Resolution::Kind::unrecorded: {
        const auto current = dependencies().selection();
        if (!current)
            return Unexpected{current.error()};
        if (*current != expected)
            return Unexpected{refusal(Failure::Kind::changed)};
        // Resolving ran outside the lock, so another operation may have been admitted since;
        // admitTransfer looks at the journal again once the lock is held. The second callback
        // turns a failure of the lock itself into this owner's error.
        auto admitted = LocalGatewayLifecycleAdmission(site_.state(), dependencies().synchronize)
                            .exclusive([&] { return admitTransfer(transferID, expected, retainedGeneration, *identity,
                                                                  stillAuthorized); },
                                       [](LocalGatewayLifecycleAdmission::Failure f) { return Error{f}; });
        if (!admitted)
            return Unexpected{admitted.error()};
        intent = std::move(*admitted);
        break;
    }
    case Resolution::Kind::live: {
        // An earlier prepare of this transfer stopped before its end.
        const Journal::Inspection& live = *resolution->inspection;
        // The ID belongs to a restore under way, which this call must not continue as a transfer.
        if (live.intent.kind == Kind::restore)
            return Unexpected{refusal(Failure::Kind::held)};
        // A resumed call must still match both the selection of now and the arguments recorded at
        // admission. A transfer admitted with no retained generation and repeated with G is
        // refused as changed, and so is one whose cancellation has been recorded.
        const auto current = dependencies().selection();
        if (!current)
            return Unexpected{current.error()};
        if (*current != expected || live.intent.expected != expected
            || live.intent.retainedGeneration != retainedGeneration || live.receipts.contains(Step::cancelled))
            return Unexpected{refusal(Failure::Kind::changed)};
        // The restart came before the transfer was prepared: it can only be cancelled now.
        if (!live.receipts.contains(Step::prepared) && identity->process.bootID != live.intent.bootID)
            return Unexpected{blockedBy(BlockedReason::bootChanged)};
        intent = live.intent;
        break;
    }
    // A repeat with the same arguments gets the status whether the transfer ended finished or
    // cancelled; the receipts are not looked at, and no step runs again.
    case Resolution::Kind::completed: {
        const Journal::Intent& ended = resolution->inspection->intent;
        if (ended.kind == Kind::transfer && ended.expected == expected && ended.retainedGeneration == retainedGeneration)
            return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
        return Unexpected{refusal(Failure::Kind::changed)};
    }
    case Resolution::Kind::superseded: return Unexpected{refusal(Failure::Kind::changed)};
    case Resolution::Kind::elsewhere: return Unexpected{refusal(Failure::Kind::held)};
    }

    // The receipts are read here for both ways in, so the steps below do not depend on which case
    // set the intent.
    const auto active = site_.requireActive(*intent);
    if (!active)
        return Unexpected{active.error()};
    const LocalGatewayFixedService& service = dependencies().fixedService;
    if (!active->receipts.contains(Step::disabled)) {
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The manager's own words do not matter here; the next call tries again.
        const auto disabled = service.disable();
        // A call that succeeds is not enough, the override must read disabled. The receipt comes
        // after it, so a call cut off in between disables the service again, which leaves it in
        // the same state.
        if (!disabled || *disabled != PrepareOverride::disabled)
            return Unexpected{blockedBy(BlockedReason::disableFailed)};
        if (auto recorded = site_.record(*intent, Step::disabled, *identity,
                                   [](Journal::Receipt& r) { r.overrideState = PrepareOverride::disabled; });
            !recorded)
            return Unexpected{recorded.error()};
    } else {
        // The receipt tells what was true when it was written. If the service has been switched on
        // since, the call is refused and does not disable it a second time.
        const auto state = service.overrideState();
        if (!state)
            return Unexpected{Error{state.error()}};
        if (*state != PrepareOverride::disabled)
            return Unexpected{blockedBy(BlockedReason::overrideUnknown)};
    }
    // This receipt hands the transfer to its second half, as finish refuses without it. A call cut
    // off after disabled and repeated in the same boot checks the override and records just this;
    // repeated after a restart, it is refused above as bootChanged.
    if (!active->receipts.contains(Step::prepared)) {
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        if (auto recorded = site_.record(*intent, Step::prepared, *identity); !recorded)
            return Unexpected{recorded.error()};
    }
    return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
}

// Runs inside the admission lock. The checks come first and the journal's prepare and admit last,
// so a refusal by any check leaves no new intent behind.
PrepareOwner::Result<PrepareOwner::Journal::Intent> PrepareOwner::admitTransfer(
    const Uuid& transferID, const Selection& expected, const std::optional<Uuid>& retainedGeneration,
    const Identity& identity, const StillAuthorized& stillAuthorized)
{
    const Journal journal = site_.journal();
    const auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    // One operation at a time: an intent still being archived counts as much as an active one.
    if (state->which == Journal::State::Case::active || state->which == Journal::State::Case::archiving)
        return Unexpected{refusal(Failure::Kind::held)};
    // A launch of the companion-run gateway holds the state directory.
    const auto launch = dependencies().launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    if (launch->original() || launch->retiring())
        return Unexpected{blockedBy(BlockedReason::nativeOriginalHeld)};
    // A finished transfer is restored before another begins.
    const auto latest = journal.latest();
    // An empty latest means that no operation has ended yet, and passes. So do a cancelled
    // transfer, archived as not finished, and a restore. After T1 finished, T2 is held; once a
    // restore of T1 has ended, T2 can be admitted.
    if (!latest)
        return Unexpected{Error{latest.error()}};
    if (*latest && (*latest)->kind == Kind::transfer && (*latest)->finished)
        return Unexpected{refusal(Failure::Kind::held)};

    const LocalGatewayFixedService& service = dependencies().fixedService;
    // What is observed here goes into the intent, and its digest is what finish and the restore
    // later compare the unit file with.
    const auto plist = service.observePlist();
    if (!plist || !*plist)
        return Unexpected{blockedBy(BlockedReason::plistUnreadable)};

    // A generation is named after the operation that kept it. One kept by a transfer is the fixed
    // service's directory, one kept by a restore is the companion-run gateway's, so an ID that
    // belongs to a transfer is refused.
    if (retainedGeneration) {
        const auto archived = journal.archived(*retainedGeneration);
        if (!archived)
            return Unexpected{Error{archived.error()}};
        if (!*archived || (*archived)->intent.kind == Kind::transfer)
            return Unexpected{refusal(Failure::Kind::changed)};
        // The archived record and the kept generation are looked up separately, and both must be
        // there: finish needs the directory itself to write back, not just its record.
        const auto kept = journal.generations();
        if (!kept)
            return Unexpected{Error{kept.error()}};
        if (std::find(kept->begin(), kept->end(), *retainedGeneration) == kept->end())
            return Unexpected{refusal(Failure::Kind::changed)};
    }

    // Has to be read before prepare disables the service, as afterwards the earlier state can no
    // longer be seen. Unknown is refused because cancel and the restore would not know whether to
    // switch the service on again.
    const auto before = service.overrideState();
    if (!before)
        return Unexpected{Error{before.error()}};
    if (*before == PrepareOverride::unknown)
        return Unexpected{blockedBy(BlockedReason::overrideUnknown)};

    Journal::Intent intent;
    intent.schema = 1;
    intent.kind = Kind::transfer;
    intent.operationID = transferID;
    // The boot of the admission, which finish requires to have changed and which cancel requires
    // to be the same once the transfer is prepared.
    intent.bootID = identity.process.bootID;
    intent.userID = static_cast<std::uint32_t>(::getuid());
    intent.auditSessionID = identity.audit.sessionID;
    intent.helper = identity.process;
    intent.expected = expected;
    intent.plist = **plist;
    // Decides how the transfer is undone: a service found enabled gives false, and cancel or the
    // restore enables it; one found disabled gives true, and it is left off.
    intent.originallyDisabled = *before == PrepareOverride::disabled;
    intent.retainedGeneration = retainedGeneration;

    // Asked once more here because the checks above take time, and what follows writes to the
    // journal.
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    if (auto made = journal.prepare(); !made)
        return Unexpected{Error{made.error()}};
    return site_.admit(intent);
}

// Puts the override back first, then records cancelled, then archives. A call cut off between any
// two of these goes on from the receipt when repeated.
PrepareOwner::Result<PrepareOwner::Status> PrepareOwner::cancel(const Uuid& transferID,
                                                                const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    const auto resolution = site_.resolve(transferID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    switch (resolution->kind) {
    case Resolution::Kind::live: break;
    // A repeated cancel gets the status. A transfer that ended finished is refused here; undoing
    // that one is the restore's work.
    case Resolution::Kind::completed: {
        const Journal::Inspection& ended = *resolution->inspection;
        if (ended.intent.kind == Kind::transfer && ended.receipts.contains(Step::cancelled))
            return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
        return Unexpected{refusal(Failure::Kind::held)};
    }
    case Resolution::Kind::unrecorded:
    case Resolution::Kind::elsewhere: return Unexpected{refusal(Failure::Kind::held)};
    case Resolution::Kind::superseded: return Unexpected{refusal(Failure::Kind::changed)};
    }

    // Both references point into resolution, which must stay alive until the archiving below.
    const Journal::Inspection& live = *resolution->inspection;
    const Journal::Intent& intent = live.intent;
    // Once the finish has begun, the transfer can no longer be cancelled.
    if (intent.kind == Kind::restore || live.receipts.contains(Step::bootVerified))
        return Unexpected{refusal(Failure::Kind::held)};
    // Take a transfer admitted in boot A and cancelled in boot B. Without prepared it goes on,
    // which is the way out for a prepare refused as bootChanged. With prepared alone it is held.
    // With prepared and cancelled it goes on to the archive.
    const auto identity = site_.selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};
    // A prepared transfer is cancelled only in the boot it was prepared in. One whose cancellation
    // is already recorded is only archived, in any boot: refused here, it would stay active and
    // hold every native launch back for good.
    if (live.receipts.contains(Step::prepared) && !live.receipts.contains(Step::cancelled)
        && identity->process.bootID != intent.bootID)
        return Unexpected{refusal(Failure::Kind::held)};

    if (!live.receipts.contains(Step::cancelled)) {
        // A service that was off before the transfer stays off; systemctl is not run for it.
        if (!intent.originallyDisabled) {
            if (!stillAuthorized())
                return Unexpected{refusal(Failure::Kind::untrusted)};
            // Runs even when no disabled receipt exists, because a prepare may have disabled the
            // service and been cut off before recording it. Enabling a service that is already
            // enabled changes nothing.
            const auto enabled = dependencies().fixedService.enable();
            if (!enabled || *enabled != PrepareOverride::enabled)
                return Unexpected{blockedBy(BlockedReason::enableFailed)};
        }
        // The receipt names the state the service is left in, so it is filled in also when enable
        // was not run.
        const PrepareOverride restored = intent.originallyDisabled ? PrepareOverride::disabled : PrepareOverride::enabled;
        if (auto recorded = site_.record(intent, Step::cancelled, *identity,
                                   [restored](Journal::Receipt& r) { r.overrideState = restored; });
            !recorded)
            return Unexpected{recorded.error()};
    }
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // The false marks the transfer as not finished, so a new transfer may follow it and a restore
    // of it is refused as changed.
    if (auto archived = site_.journal().archive(intent, false); !archived)
        return Unexpected{Error{archived.error()}};
    return LocalGatewayColdTransferOwnerStatus(site_).inspect(std::nullopt);
}

} // namespace pelorin
