/*
 * Hands the gateway's state directory from the fixed service to the companion-run gateway and back
 * again, as journaled operations that each span a restart. Public calls take the owner's turn and
 * run a body named "OnTurn", which resolves the operation identifier against the journal, checks
 * what the journal and the machine say now, performs the steps whose receipts are missing and
 * answers with a freshly read status. In these bodies an effect comes first and its receipt
 * second, so a call cut off between the two repeats the effect. A new operation is admitted under
 * the lifecycle admission lock; after that its active journal record holds other operations back
 * until it is archived. Callers pass a stillAuthorized callback, which is asked again before the
 * changing steps because authorisation may lapse while a call runs.
 */
#include "companion/agent/LocalGatewayColdTransferOwner.h"

// First what every transfer operation shares: the live collaborators, the owner's turn and the
// frame of a changing operation, the resolution of an operation identifier against the journal,
// the admission of a new intent, the active-operation check, the agent's own identity and the
// common fields of a receipt. Then each operation as it runs on the turn: the status, prepare and
// cancel, finish, a generation kept and one written back, the restore.

#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unistd.h>

namespace pelorin {

namespace {

// A launch owner's error from the selection, as the transfer owner's own.
LocalGatewayColdTransferOwner::Error transferError(const LocalGatewayLaunchOwner::Error& error)
{
    using LaunchFailure = LocalGatewayLaunchOwner::Failure;
    using Failure = LocalGatewayColdTransferOwner::Failure;
    // One overload for each kind of error a launch owner can return. std::visit needs a match for
    // every alternative of the variant, so a new alternative that none of these overloads accepts
    // stops the build here instead of being mapped by accident.
    struct Visitor {
        LocalGatewayColdTransferOwner::Error operator()(LaunchFailure f) const
        {
            // changed, held and untrusted keep their meaning as the transfer owner's own kinds.
            // unavailable and notOwned leave the switch and share the return below, so a caller of
            // this owner cannot tell those two apart.
            switch (f) {
            case LaunchFailure::changed: return Failure::of(Failure::Kind::changed);
            case LaunchFailure::held: return Failure::of(Failure::Kind::held);
            case LaunchFailure::untrusted: return Failure::of(Failure::Kind::untrusted);
            case LaunchFailure::unavailable:
            case LaunchFailure::notOwned: break;
            }
            return Failure::of(Failure::Kind::unavailable);
        }
        LocalGatewayColdTransferOwner::Error operator()(LocalGatewayJournalFailure f) const { return f; }
        LocalGatewayColdTransferOwner::Error operator()(LocalGatewayPackageSelection::Failure f) const { return f; }
        LocalGatewayColdTransferOwner::Error operator()(LocalGatewayLaunchConfiguration::Failure f) const { return f; }
        LocalGatewayColdTransferOwner::Error operator()(LocalGatewayLifetimeLock::Failure) const
        {
            // The lifetime lock's failure has no alternative of its own in this owner's Error, so
            // it is folded into the companion's general unavailable and its detail is lost here.
            return CompanionFailure::unavailable;
        }
        LocalGatewayColdTransferOwner::Error operator()(CompanionFailure f) const { return f; }
    };
    return std::visit(Visitor{}, error);
}

using Override = LocalGatewayFixedService::OverrideState;
using Observation = LocalGatewayFixedService::Observation;

// The owner's own refusals.
LocalGatewayColdTransferOwner::Error refusal(LocalGatewayColdTransferOwner::Failure::Kind kind)
{
    return LocalGatewayColdTransferOwner::Failure::of(kind);
}
// A blocked refusal does not reach the public caller as an error when it comes from a body run by
// changing(): that frame turns it into a status with phase blocked and this reason. The kinds
// built by refusal() above pass through as errors, so choosing between the two helpers decides
// what the caller gets.
LocalGatewayColdTransferOwner::Error blockedBy(LocalGatewayColdTransferOwner::BlockedReason reason)
{
    return LocalGatewayColdTransferOwner::Failure::blocked(reason);
}
LocalGatewayColdTransferOwner::Error storageUnverified()
{
    return blockedBy(LocalGatewayColdTransferOwner::BlockedReason::storageUnverified);
}

} // namespace

// Builds the collaborators used outside of injected ones. The initialisers below are positional,
// so their order has to follow the order of the members in Dependencies; changeClock gets no value
// here. The closures capture the state by value and therefore do not depend on the argument
// outliving this call.
LocalGatewayColdTransferOwner::Dependencies
LocalGatewayColdTransferOwner::Dependencies::live(const LocalGatewayState& state)
{
    Dependencies d{
        [state]() -> Result<Selection> {
            // The package is looked up on every call and not once at construction. prepare and
            // finish compare this reading with the selection the caller or the intent expected,
            // and a remembered value would hide a package that changed in between.
            const auto package = LocalGatewayPackageSelection::current();
            if (!package)
                return Unexpected{Error{package.error()}};
            const auto selection = LocalGatewayLaunchOwner::currentSelection(
                state, *package,
                [](const LocalGatewayState& s) -> LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot> {
                    auto snapshot = s.inspect();
                    if (!snapshot)
                        return Unexpected{LocalGatewayLaunchOwner::Error{snapshot.error()}};
                    return *snapshot;
                });
            // The selection fails with the launch owner's error type, which this owner's Result
            // cannot carry, so it goes through transferError() first. The package failure above is
            // already an alternative of Error and is wrapped directly.
            if (!selection)
                return Unexpected{transferError(selection.error())};
            return *selection;
        },
        LocalGatewayLaunchOwnerLive::observer(std::make_shared<const LocalGatewayProcessIdentity>()),
        LocalGatewayFixedService(state),
        [state]() -> Result<LocalGatewayLaunchJournal::Inspection> {
            // Read-only: the inspection walks without creating, a missing root is `missing`, and
            // it reads under the launch journal's lock.
            const LocalGatewayLaunchJournal launch(
                state,
                [](const LocalGatewayLaunchJournal::Checkpoint&)
                    -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
                    return LocalGatewayLaunchJournal::Done{};
                },
                [](int fd) { return ::fsync(fd); });
            // The launch journal is built for this one inspection, with a checkpoint that does
            // nothing. Its failures stay journal failures in the Error and are not turned into a
            // blocked reason; callers that want a blocked answer derive it from what the
            // inspection contains.
            auto inspection = launch.inspect();
            if (!inspection)
                return Unexpected{Error{inspection.error()}};
            return std::move(*inspection);
        },
        [](const Journal::Checkpoint&) -> Journal::Result<Journal::Done> { return Journal::Done{}; },
        [](int fd) { return ::fsync(fd); },
    };
    return d;
}

// Delegates to the constructor below, and copies the state for both arguments. Moving it into the
// first would be wrong, because the order in which the two arguments are evaluated is not fixed
// and Dependencies::live() could then read a moved-from state.
LocalGatewayColdTransferOwner::LocalGatewayColdTransferOwner(LocalGatewayState state)
    : LocalGatewayColdTransferOwner(state, Dependencies::live(state))
{
}

LocalGatewayColdTransferOwner::LocalGatewayColdTransferOwner(LocalGatewayState state, Dependencies dependencies)
    : state_(std::move(state)), dependencies_(std::move(dependencies))
{
}

// A journal is made anew for each use, so nothing may be kept in the object from one use to the
// next. What a later call has to know must be in the journal's records, which is also what makes
// an operation resumable after the agent has gone.
LocalGatewayColdTransferOwner::Journal LocalGatewayColdTransferOwner::journal() const
{
    return Journal(state_, dependencies_.checkpoint, dependencies_.synchronize);
}

// The storage object is as short-lived as the journal, but verified_ belongs to the owner and is
// handed to each storage built here. It is the link between them, and preserve() relies on it when
// a generation that was verified before is checked again.
LocalGatewayColdStorage LocalGatewayColdTransferOwner::storage() const
{
    return LocalGatewayColdStorage{state_, dependencies_.synchronize, verified_, dependencies_.changeClock};
}

// ---- the operations and their frame ---------------------------------------------------------------

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::inspect(std::optional<BlockedReason> blocked)
{
    // Holds the turn for the whole reading, so a status is not taken in the middle of another call
    // on this owner. Code that already has the turn calls inspectOnTurn() directly and does not
    // come back through here.
    const std::lock_guard turn(turn_);
    return inspectOnTurn(blocked);
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::changing(const std::function<Result<Status>()>& body)
{
    // The turn covers the body and the status read after a blocked refusal, so no other call on
    // this owner changes the journal between the two. With a finish called too early, the body
    // gives blocked(sameBoot) and the caller receives a successful Result whose phase is blocked
    // and whose reason is sameBoot; a held refusal stays an error. If that closing inspection
    // fails itself, its error replaces the blocked reason.
    const std::lock_guard turn(turn_);
    auto status = body();
    if (status)
        return status;
    // Whatever was recorded before the refusal stays; the status tells where it stands.
    if (const auto* failure = std::get_if<Failure>(&status.error()); failure && failure->kind == Failure::Kind::blocked)
        return inspectOnTurn(failure->reason);
    return status;
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::prepare(const Uuid& transferID, const Selection& expected,
                                       const std::optional<Uuid>& retainedGeneration,
                                       const StillAuthorized& stillAuthorized)
{
    // The lambda captures the arguments by reference, which holds because changing() runs it
    // before returning. The four operations below rely on the same thing, so the frame may not
    // store the body or run it later.
    return changing([&] {
        return prepareOnTurn(transferID, expected, retainedGeneration, stillAuthorized);
    });
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::cancel(const Uuid& transferID, const StillAuthorized& stillAuthorized)
{
    return changing([&] { return cancelOnTurn(transferID, stillAuthorized); });
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::finish(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                                      const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return finishOnTurn(transferID, retainedGeneration, stillAuthorized);
    });
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::requestRestore(const Uuid& transferID, const Uuid& restoreID,
                                              const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return requestRestoreOnTurn(transferID, restoreID, stillAuthorized);
    });
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::finishRestore(const Uuid& transferID, const Uuid& restoreID,
                                             const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return finishRestoreOnTurn(transferID, restoreID, stillAuthorized);
    });
}

// ---- shared internals -----------------------------------------------------------------------------

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Resolution>
LocalGatewayColdTransferOwner::resolve(const Uuid& operationID, const StillAuthorized& stillAuthorized)
{
    // Tells where an identifier stands: live, completed, elsewhere, unrecorded or superseded. An
    // operation in hand, active or being archived, decides first, and the archive is asked only
    // when there is none. This is not a pure lookup: for the operation asked about it may settle
    // an interrupted write or complete an archiving, which is why it takes stillAuthorized.
    const Journal journal = this->journal();
    auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    using Case = Journal::State::Case;
    switch (state->which) {
    case Case::active: {
        const Journal::Inspection& inspection = *state->inspection;
        // Another operation in hand wins over anything the archive knows. While restore R of
        // transfer A is active, asking for A gives elsewhere even though A is archived as
        // finished, and cancel(A) then answers held.
        if (inspection.intent.operationID != operationID)
            return Resolution::of(Resolution::Kind::elsewhere);
        // live is returned only for an operation with no pending receipt and a published intent.
        // The callers count on this: they treat the receipts they are given as the full record of
        // what has been done.
        if (inspection.pending.empty() && inspection.intentPublished)
            return Resolution::live(inspection);
        // The previous attempt stopped half-way: finish what it wrote before going on.
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        if (auto settled = journal.settle(inspection.intent); !settled)
            return Unexpected{Error{settled.error()}};
        // Settling may have published or removed a receipt, so the inspection from before it can
        // no longer be used. The journal is read again, and live is returned only if the same
        // intent is still active with nothing left pending; otherwise the answer is held and
        // nothing further is attempted.
        auto again = journal.inspect();
        if (!again)
            return Unexpected{Error{again.error()}};
        if (again->which == Case::active && again->inspection->intent == inspection.intent
            && again->inspection->pending.empty() && again->inspection->intentPublished)
            return Resolution::live(*again->inspection);
        return Unexpected{refusal(Failure::Kind::held)};
    }
    case Case::archiving: {
        const Journal::Inspection& inspection = *state->inspection;
        if (inspection.intent.operationID != operationID)
            return Resolution::of(Resolution::Kind::elsewhere);
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The receipts say how the operation ended, since no caller's wish is known here: with a
        // finished receipt it is archived as finished, otherwise, as after a cancellation, as
        // unfinished. That flag later decides whether another transfer may be admitted.
        if (auto archived = journal.archive(inspection.intent, inspection.receipts.contains(Step::finished)); !archived)
            return Unexpected{Error{archived.error()}};
        // The inspection read before the archiving still serves, because archiving moves the
        // operation's directory and leaves its intent and receipts as they were.
        return Resolution::completed(inspection);
    }
    case Case::missing:
    case Case::pristine: break;
    }
    // No operation is in hand, so an identifier can only belong to the past. One without an
    // archive entry is unrecorded, which is the case that lets prepare and a restore request admit
    // something new.
    auto archived = journal.archived(operationID);
    if (!archived)
        return Unexpected{Error{archived.error()}};
    if (!*archived)
        return Resolution::of(Resolution::Kind::unrecorded);
    const auto latest = journal.latest();
    if (!latest)
        return Unexpected{Error{latest.error()}};
    // Only the operation that ended last counts as completed. If transfer A finished and restore R
    // then finished, latest names R: asking for R gives completed, while A gives superseded, so a
    // late repeat of a call for A is refused as changed instead of being answered with R's status.
    if (*latest && (*latest)->operationID == operationID)
        return Resolution::completed(std::move(**archived));
    return Resolution::of(Resolution::Kind::superseded);
}

// Hands a new intent to the journal and translates the two refusals that concern the caller:
// occupied becomes held, conflict becomes changed. Other journal failures keep their own kind so
// that they can be told apart in errorText().
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Journal::Intent>
LocalGatewayColdTransferOwner::admit(const Journal::Intent& intent)
{
    auto admission = journal().admit(intent);
    if (!admission) {
        switch (admission.error()) {
        case LocalGatewayJournalFailure::occupied: return Unexpected{refusal(Failure::Kind::held)};
        case LocalGatewayJournalFailure::conflict: return Unexpected{refusal(Failure::Kind::changed)};
        default: return Unexpected{Error{admission.error()}};
        }
    }
    // The intent returned is the one the admission gives back, not the argument. Callers continue
    // with it, and requireActive() compares it in full with the active one.
    return std::move(admission->intent);
}

// Reads the journal again and insists that exactly this intent is active, comparing all of it and
// not the identifier alone. Its receipts are the ones a prepare or a restore request goes by in
// deciding which steps are still missing; anything else in the active place gives held.
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Journal::Inspection>
LocalGatewayColdTransferOwner::requireActive(const Journal::Intent& intent)
{
    auto state = journal().inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    if (state->which != Journal::State::Case::active || state->inspection->intent != intent)
        return Unexpected{refusal(Failure::Kind::held)};
    return std::move(*state->inspection);
}

// Observes this agent's own process in two ways, through the process observer and through the
// audit reading, and accepts it only when both name the same process and user. The result supplies
// the boot identifier that restarts are judged by and the helper entry of receipts. An observer
// that lacks either function, a failed reading and a mismatch alike give untrusted.
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Identity>
LocalGatewayColdTransferOwner::selfIdentity()
{
    const Error untrusted = refusal(Failure::Kind::untrusted);
    if (!dependencies_.observer.observe || !dependencies_.observer.observeSelfAudit)
        return Unexpected{untrusted};
    const auto self = dependencies_.observer.observe(static_cast<std::int32_t>(::getpid()), std::nullopt);
    if (self.kind != LocalGatewayProcessObserver::Observation::Kind::present || !self.snapshot)
        return Unexpected{untrusted};
    const auto audit = dependencies_.observer.observeSelfAudit();
    if (!audit)
        return Unexpected{untrusted};
    const ProcessSnapshot& process = *self.snapshot;
    const auto user = static_cast<std::uint32_t>(::getuid());
    // Besides agreeing with each other, the readings must match the user this process runs as.
    // Root is refused, and so is a process whose effective user differs from its real one: started
    // by user 1000 with an effective user of 0, it passes the comparisons with getuid() and fails
    // the last test.
    if (process.userID != user || process.realUserID != user || process.pid != audit->pid
        || process.userID != audit->userID || user == 0 || ::geteuid() != ::getuid())
        return Unexpected{untrusted};
    return Identity{process, *audit};
}

// Writes one receipt for a step. The common fields are set here, and `fill` adds those a
// particular step requires, for example overrideState for disabled; steps that carry none are
// recorded without it. The caller must have carried out the step already, since a durable receipt
// makes later calls skip it.
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Done>
LocalGatewayColdTransferOwner::record(const Journal::Intent& intent, Step step, const Identity& identity,
                                      const std::function<void(Journal::Receipt&)>& fill)
{
    // The digest ties the receipt to the exact intent and not just to its identifier. The step
    // rules refuse a receipt whose digest differs from that of the operation's intent.
    const auto digest = Journal::intentDigest(intent);
    if (!digest)
        return Unexpected{Error{digest.error()}};
    Journal::Receipt receipt;
    receipt.schema = 1;
    receipt.operationID = intent.operationID;
    receipt.intentDigest = *digest;
    receipt.step = step;
    // The boot is taken from the same snapshot that is stored as helper. The step rules require
    // the two to agree, and compare this boot with the intent's to see whether a step was done
    // before or after the restart.
    receipt.bootID = identity.process.bootID;
    receipt.helper = identity.process;
    if (fill)
        fill(receipt);
    if (auto recorded = journal().record(receipt, intent); !recorded)
        return Unexpected{Error{recorded.error()}};
    return Done{};
}

// ---- names ------------------------------------------------------------------------------------------

std::string failureText(const LocalGatewayColdTransferOwner::Failure& failure)
{
    using Kind = LocalGatewayColdTransferOwner::Failure::Kind;
    // A blocked failure without a reason still gives a readable text, "blocked()". The switch has
    // no default, so the last return is reached only by a value that is none of the named kinds.
    switch (failure.kind) {
    case Kind::blocked:
        return "blocked(" + (failure.reason ? std::string(wireName(*failure.reason)) : std::string()) + ")";
    case Kind::changed: return "changed";
    case Kind::held: return "held";
    case Kind::untrusted: return "untrusted";
    case Kind::unavailable: return "unavailable";
    }
    return "unknown";
}

std::string errorText(const LocalGatewayColdTransferOwner::Error& error)
{
    // The prefix tells which part failed, because several of these failure types share names:
    // unavailable from the owner stays "unavailable", while the fixed service's reads "fixed
    // service unavailable". commandFailed also carries its status, as in "fixed service
    // commandFailed 1".
    struct Visitor {
        std::string operator()(const LocalGatewayColdTransferOwner::Failure& f) const { return failureText(f); }
        std::string operator()(LocalGatewayJournalFailure f) const { return "journal " + std::string(failureName(f)); }
        std::string operator()(const LocalGatewayFixedService::Failure& f) const
        {
            using Kind = LocalGatewayFixedService::Failure::Kind;
            switch (f.kind) {
            case Kind::commandFailed: return "fixed service commandFailed " + std::to_string(f.status);
            case Kind::unsafeStorage: return "fixed service unsafeStorage";
            case Kind::unavailable: return "fixed service unavailable";
            case Kind::changed: return "fixed service changed";
            case Kind::invalidPlist: return "fixed service invalidPlist";
            case Kind::timedOut: return "fixed service timedOut";
            }
            return "fixed service unknown";
        }
        std::string operator()(LocalGatewayLifecycleAdmission::Failure f) const
        {
            return "admission " + std::string(failureName(f));
        }
        std::string operator()(LocalGatewayColdStorage::Failure f) const
        {
            return "storage " + std::string(failureName(f));
        }
        std::string operator()(LocalGatewayPackageSelection::Failure f) const
        {
            return "package " + std::string(failureName(f));
        }
        std::string operator()(LocalGatewayLaunchConfiguration::Failure f) const
        {
            return "configuration " + std::string(failureName(f));
        }
        std::string operator()(CompanionFailure f) const { return "companion " + std::string(wireName(f)); }
    };
    return std::visit(Visitor{}, error);
}

// ---- the status, read afresh on every call ------------------------------------------------------

// The transfer status and the readings that feed it: the fixed service, whether it is cold, the
// identity files of a kept generation, how a finished transfer's owner key stands, and the kept
// generations a later transfer may bring back. Only the transfer journal's own reads may fail the
// status; every other reading that fails leaves its part unknown or empty.

namespace {

using StatusReason = LocalGatewayColdTransferOwner::BlockedReason;
using StatusPhase = LocalGatewayColdTransferOwner::Phase;
using StatusStep = LocalGatewayColdTransferOwner::Step;

// Only the first reason recorded counts; a caller's reason is recorded before any other.
void noteReason(std::optional<StatusReason>& reason, StatusReason found)
{
    // The order of the calls is thus the priority of the reasons. If a caller passed sameBoot and
    // the inspection then finds a pending receipt, storageUnverified is dropped and the status
    // says sameBoot.
    if (!reason)
        reason = found;
}

bool holdsStep(const LocalGatewayColdTransferJournal::Inspection& inspection, StatusStep step)
{
    return inspection.receipts.contains(step);
}

} // namespace

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::inspectOnTurn(std::optional<BlockedReason> blocked)
{
    // The fixed service is read once, up front. The phase is judged by this reading and the same
    // values are reported at the end, so the two cannot contradict each other within one status.
    const Fixed fixed = observeFixed();
    std::optional<Uuid> currentBoot;
    // An identity that cannot be established does not fail the status. currentBoot stays empty,
    // which an active operation reports as bootUnreadable, while an operation being archived
    // merely leaves sameBoot unset.
    if (const auto identity = selfIdentity())
        currentBoot = identity->process.bootID;
    std::vector<Uuid> retained;
    if (auto kept = retainedNativeGenerations())
        retained = std::move(*kept);

    Status status;
    std::optional<BlockedReason> reason = blocked;
    const Journal journal = this->journal();
    const auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};

    using Case = Journal::State::Case;
    // Each case fills in what it knows and may note a reason; the phase is settled only after the
    // switch, where a reason overrides whatever was chosen here. A branch that notes a reason may
    // therefore leave the phase at its initial value.
    switch (state->which) {
    case Case::active: {
        const Journal::Inspection& inspection = *state->inspection;
        const Journal::Intent& intent = inspection.intent;
        status.originallyDisabled = intent.originallyDisabled;
        if (!currentBoot)
            noteReason(reason, BlockedReason::bootUnreadable);
        else
            status.sameBoot = *currentBoot == intent.bootID;
        if (intent.kind == Kind::restore) {
            status.restoreID = intent.operationID;
            status.transferID = intent.originalTransferID;
            // A restore is admitted first and gets its prepared receipt afterwards. A request cut
            // off between the two is shown as blocked until the request is repeated and records
            // it.
            if (!holdsStep(inspection, Step::prepared))
                noteReason(reason, BlockedReason::storageUnverified);
            // sameBoot is an optional, and an empty one does not equal true. With an unreadable
            // boot the later branches run as if a restart had happened, but bootUnreadable is
            // already noted by then and makes the phase blocked anyway.
            if (status.sameBoot == true) {
                status.phase = Phase::restoreWaitingForRestart;
            } else if (holdsStep(inspection, Step::nativeGenerationPreserved)
                       || holdsStep(inspection, Step::priorGenerationRestored)
                       || holdsStep(inspection, Step::fixedServiceEnabled)) {
                // These steps are tested before the coldness of the service because the restore
                // itself switches the service on: after that, a running service is expected and
                // must not be reported as an obstacle. A restore that has only bootVerified is
                // still judged by coldRefusal().
                status.phase = Phase::restoring;
            } else if (const auto refusal = coldRefusal(intent.plist, fixed)) {
                noteReason(reason, *refusal);
            } else {
                status.phase = Phase::restoreReady;
            }
        } else {
            status.transferID = intent.operationID;
            status.selection = intent.expected;
            // Without its prepared receipt a transfer shows as preparing in any boot, even after a
            // restart. Once bootVerified is recorded it shows as preserving, and the service is
            // not judged here again, although finish checks it on every call.
            if (!holdsStep(inspection, Step::prepared)) {
                status.phase = Phase::preparing;
            } else if (status.sameBoot == true) {
                status.phase = Phase::waitingForRestart;
            } else if (holdsStep(inspection, Step::bootVerified)) {
                status.phase = Phase::preserving;
            } else if (const auto refusal = coldRefusal(intent.plist, fixed)) {
                noteReason(reason, *refusal);
            } else {
                status.phase = Phase::readyToFinish;
            }
        }
        // The phase may look ready although a write was cut off, so this is noted for both kinds
        // of operation. It is repaired by the next changing call for the same operation, through
        // resolve(), and not by the status, which writes nothing.
        if (!inspection.pending.empty() || !inspection.intentPublished)
            noteReason(reason, BlockedReason::storageUnverified);
        break;
    }
    case Case::archiving: {
        // Being archived: no boot or storage check holds it back.
        const Journal::Inspection& inspection = *state->inspection;
        const Journal::Intent& intent = inspection.intent;
        status.originallyDisabled = intent.originallyDisabled;
        if (currentBoot)
            status.sameBoot = *currentBoot == intent.bootID;
        if (intent.kind == Kind::restore) {
            status.restoreID = intent.operationID;
            status.transferID = intent.originalTransferID;
            status.phase = Phase::restoring;
        } else {
            status.transferID = intent.operationID;
            status.selection = intent.expected;
            // A transfer reaches the archive in two ways. With a finished receipt it is shown as
            // still preserving, and without one, as after a cancellation, as still preparing,
            // until the archiving has ended.
            status.phase = holdsStep(inspection, Step::finished) ? Phase::preserving : Phase::preparing;
        }
        break;
    }
    case Case::missing:
    case Case::pristine: {
        const auto latest = journal.latest();
        if (!latest)
            return Unexpected{Error{latest.error()}};
        // With no operation in hand the status comes from the one that ended last. If there is
        // none, or if the archive has no entry for the one that is named, the phase stays none and
        // the status is still a success.
        if (!*latest)
            break;
        const auto archived = journal.archived((*latest)->operationID);
        if (!archived)
            return Unexpected{Error{archived.error()}};
        if (!*archived)
            break;
        const Journal::Latest& last = **latest;
        const Journal::Inspection& inspection = **archived;
        if (last.kind == Kind::restore) {
            if (last.finished) {
                status.phase = Phase::restored;
                status.restoreID = last.operationID;
                status.transferID = inspection.intent.originalTransferID;
                status.originallyDisabled = inspection.intent.originallyDisabled;
            }
        } else if (last.finished) {
            status.phase = Phase::finished;
            status.transferID = last.operationID;
            status.selection = inspection.intent.expected;
            status.originallyDisabled = inspection.intent.originallyDisabled;
        } else if (holdsStep(inspection, Step::cancelled)) {
            // A cancelled transfer leaves the phase at none and is named only in this field. The
            // client that cancelled can so see that its transfer has ended, while the gateway is
            // free for another.
            status.cancelledTransferID = last.operationID;
        }
        break;
    }
    }

    if (reason) {
        status.phase = Phase::blocked;
        status.blockedReason = reason;
        // The desk reads a cancelled transfer only beside phase none, and refuses the whole
        // status otherwise.
        status.cancelledTransferID.reset();
    } else if (status.phase == Phase::finished && status.transferID) {
        // The key is looked up only for a finished transfer that nothing blocks. It means opening
        // the kept generation and reading the launch journal, and an empty result says that it
        // could not be told, without failing the status.
        status.ownerKey = transferredOwnerKey(*status.transferID);
    }
    // Transfers carry the selection recorded in their intent. The current one is asked for only
    // when nothing is under way or a restore has ended; in blocked phases and in those of a
    // running restore a missing selection stays missing, as it does when the reading fails.
    if (!status.selection && (status.phase == Phase::none || status.phase == Phase::restored)
        && dependencies_.selection) {
        if (auto current = dependencies_.selection())
            status.selection = std::move(*current);
    }
    status.fixedService = fixed.state;
    status.fixedServiceLoaded = fixed.loaded;
    status.retainedNativeGenerations = std::move(retained);
    return status;
}

// Reads the unit file first and goes on to the service only if there is one. The outcomes stay
// distinct: an unreadable file gives unknown with `unreadable` set, no file gives absent, and
// otherwise the two further readings fill in what they can.
LocalGatewayColdTransferOwner::Fixed LocalGatewayColdTransferOwner::observeFixed()
{
    const LocalGatewayFixedService& service = dependencies_.fixedService;
    const auto plist = service.observePlist();
    if (!plist)
        return Fixed{FixedServiceState::unknown, std::nullopt, std::nullopt, true};
    if (!*plist)
        return Fixed{FixedServiceState::absent, std::nullopt, std::nullopt, false};
    // Starts from unknown and from an empty `loaded`, and each reading replaces its own part only
    // on success. A failed or undecided observation thus stays visible as unknown and is not taken
    // for a service that is not running.
    Fixed fixed{FixedServiceState::unknown, std::nullopt, **plist, false};
    if (const auto state = service.overrideState()) {
        using Override = LocalGatewayFixedService::OverrideState;
        fixed.state = *state == Override::enabled    ? FixedServiceState::enabled
                      : *state == Override::disabled ? FixedServiceState::disabled
                                                     : FixedServiceState::unknown;
    }
    if (const auto observed = service.observeService()) {
        using Seen = LocalGatewayFixedService::Observation::Kind;
        if (observed->kind == Seen::loaded)
            fixed.loaded = true;
        else if (observed->kind == Seen::notLoaded)
            fixed.loaded = false;
    }
    return fixed;
}

// Judges from a reading already taken whether the fixed service is cold, and returns the reason if
// it is not. The order matters: a missing or changed unit file is reported before anything about
// the service, since the service's state means little if the file is no longer the recorded one.
std::optional<LocalGatewayColdTransferOwner::BlockedReason>
LocalGatewayColdTransferOwner::coldRefusal(const LocalGatewayFixedService::PlistObservation& recorded,
                                           const Fixed& fixed)
{
    if (fixed.unreadable || !fixed.plist)
        return BlockedReason::plistUnreadable;
    if (fixed.plist->digest != recorded.digest)
        return BlockedReason::plistChanged;
    if (fixed.loaded == true)
        return BlockedReason::fixedServiceRunning;
    // Cold needs two positive findings, disabled and not loaded. A disabled service whose loaded
    // state could not be read falls through to overrideUnknown, and so does an enabled one that is
    // not loaded.
    if (fixed.state == FixedServiceState::disabled && fixed.loaded == false)
        return std::nullopt;
    return BlockedReason::overrideUnknown;
}

// Gives the digests of the two files that identify an installation, as they stand in a kept
// generation. They serve the adoption at the end of a finish and the owner key in the status.
LocalGatewayColdTransferOwner::Result<LocalGatewayInitialization::TransferredFiles>
LocalGatewayColdTransferOwner::preservedFiles(const Uuid& generationID)
{
    const Journal journal = this->journal();
    const auto walked = journal.walkRoot(false, false);
    if (!walked)
        return Unexpected{Error{walked.error()}};
    // The walk creates nothing here, so it can succeed and still find no root. That has to be
    // tested apart from its failure, before the chain is used.
    if (!*walked)
        return Unexpected{Error{LocalGatewayJournalFailure::unsafeStorage}};
    const Journal::Chain& chain = **walked;
    // The lock is needed only while the generation is opened. The descriptor that comes out keeps
    // referring to that directory, so the digests can be read without holding the journal
    // meanwhile.
    auto generation = journal.withLock(chain, false, [&]() -> Journal::Result<UniqueFd> {
        return Journal::openGeneration(chain.root(), generationID);
    });
    if (!generation)
        return Unexpected{Error{generation.error()}};
    const auto digests = storage().identityDigests(generation->get());
    if (!digests)
        return Unexpected{Error{digests.error()}};
    // Both entries must be present; a generation with only one of them cannot identify the
    // installation and is refused as storageUnverified.
    const auto token = digests->find("token");
    const auto host = digests->find("session-runtime/host-id");
    if (token == digests->end() || host == digests->end())
        return Unexpected{Error{Failure::blocked(BlockedReason::storageUnverified)}};
    return LocalGatewayInitialization::TransferredFiles{token->second, host->second};
}

// Tells how the owner key of a finished transfer stands now, from the kept files and the token
// rotations of the present launch. An empty result stands for every reading that failed on the
// way, so callers must read it as not known.
std::optional<LocalGatewayColdTransferOwner::OwnerKey>
LocalGatewayColdTransferOwner::transferredOwnerKey(const Uuid& transferID)
{
    const auto files = preservedFiles(transferID);
    if (!files)
        return std::nullopt;
    if (!dependencies_.launchJournal)
        return std::nullopt;
    const auto launch = dependencies_.launchJournal();
    if (!launch)
        return std::nullopt;
    // Holds the digests of tokens that rotations of the original launch have started. Without an
    // original launch the set stays empty, which is not an error.
    std::set<std::string> rotations;
    if (const auto* original = launch->original())
        for (const auto& rotation : original->rotations)
            rotations.insert(rotation.started.tokenSHA256);
    const LocalGatewayInitialization initialization(state_);
    return initialization.transferredOwnerKey(*files, rotations, [] { return true; });
}

// Finds generations a later transfer may bring back. A restore keeps the companion-run directory
// as a generation named after the restore itself, so an identifier that is both a generation and
// an archived, finished restore marks such a directory. Generations kept by transfers are passed
// over, because their identifiers belong to transfers in the archive.
LocalGatewayColdTransferOwner::Result<std::vector<Uuid>> LocalGatewayColdTransferOwner::retainedNativeGenerations()
{
    const Journal journal = this->journal();
    const auto listed = journal.generations();
    if (!listed)
        return Unexpected{Error{listed.error()}};
    std::vector<Uuid> kept;
    for (const Uuid& id : *listed) {
        const auto archived = journal.archived(id);
        if (!archived)
            return Unexpected{Error{archived.error()}};
        if (*archived && (*archived)->intent.kind == Kind::restore && holdsStep(**archived, Step::finished))
            kept.push_back(id);
        // Tested after each candidate so that the archive is not read further than needed. Of a
        // longer list, the first matches in the order given by generations() are reported.
        if (kept.size() == retainedLimit)
            break;
    }
    return kept;
}

// ---- prepare and cancel -------------------------------------------------------------------------

// A transfer's first half and its undoing: prepare admits the transfer under the lifecycle
// admission lock, switches the fixed service off for the next boot and records that it waits for
// the restart; cancel, only before that restart, switches the service back on unless it was off
// before and archives the transfer as unfinished. Both resume from their receipts when called
// again with the same arguments and never do a recorded step twice.

LocalGatewayColdTransferOwner::Result<
    std::pair<LocalGatewayColdTransferOwner::Identity, LocalGatewayColdTransferOwner::Resolution>>
LocalGatewayColdTransferOwner::openRequest(const Uuid& operationID, const std::optional<Uuid>& other,
                                           const StillAuthorized& stillAuthorized)
{
    // The common opening of prepare and of a restore request. Authorisation and the identifiers
    // are checked before resolve(), which may already write to the journal while completing an
    // earlier attempt.
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // Generations are named after operations, so an operation may not share its identifier with
    // the generation or transfer it refers to: one name would then stand for both the directory
    // being kept and the one being written back. An absent `other` does not equal any identifier
    // and passes.
    if (operationID == zero || other == operationID)
        return Unexpected{refusal(Failure::Kind::changed)};
    auto identity = selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};
    auto resolution = resolve(operationID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    return std::pair{std::move(*identity), std::move(*resolution)};
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::prepareOnTurn(const Uuid& transferID, const Selection& expected,
                                             const std::optional<Uuid>& retainedGeneration,
                                             const StillAuthorized& stillAuthorized)
{
    // Brings a transfer to the point where it waits for the restart. The switch below either
    // admits a new intent or picks up the recorded one, and from there both go the same way: find
    // the receipts, switch the service off, record prepared.
    const auto opened = openRequest(transferID, retainedGeneration, stillAuthorized);
    if (!opened)
        return Unexpected{opened.error()};
    const auto& [identity, resolution] = *opened;
    std::optional<Journal::Intent> intent;
    switch (resolution.kind) {
    case Resolution::Kind::unrecorded: {
        const auto current = dependencies_.selection();
        if (!current)
            return Unexpected{current.error()};
        // The caller names the selection it decided on. If the package or configuration has
        // changed since, the transfer is refused before anything is recorded.
        if (*current != expected)
            return Unexpected{refusal(Failure::Kind::changed)};
        // The admission lock covers only the checks and the admission. Switching the service off
        // comes after its release; by then the active intent makes further admissions answer held.
        auto admitted = LocalGatewayLifecycleAdmission(state_, dependencies_.synchronize)
                            .exclusive([&] { return admitTransfer(transferID, expected, retainedGeneration, identity,
                                                                  stillAuthorized); },
                                       [](LocalGatewayLifecycleAdmission::Failure f) { return Error{f}; });
        if (!admitted)
            return Unexpected{admitted.error()};
        intent = std::move(*admitted);
        break;
    }
    case Resolution::Kind::live: {
        // An earlier prepare of this transfer stopped before its end.
        const Journal::Inspection& live = *resolution.inspection;
        if (live.intent.kind == Kind::restore)
            return Unexpected{refusal(Failure::Kind::held)};
        const auto current = dependencies_.selection();
        if (!current)
            return Unexpected{current.error()};
        // A repeated call must mean the same transfer. If it was admitted without a retained
        // generation and is now called with one, the answer is changed and the recorded intent
        // stays as it is. A transfer with a recorded cancellation cannot be prepared again either.
        if (*current != expected || live.intent.expected != expected
            || live.intent.retainedGeneration != retainedGeneration || live.receipts.contains(Step::cancelled))
            return Unexpected{refusal(Failure::Kind::changed)};
        // The restart came before the transfer was prepared: it can only be cancelled now.
        if (!live.receipts.contains(Step::prepared) && identity.process.bootID != live.intent.bootID)
            return Unexpected{blockedBy(BlockedReason::bootChanged)};
        intent = live.intent;
        break;
    }
    case Resolution::Kind::completed: {
        const Journal::Intent& ended = resolution.inspection->intent;
        // Repeating a prepare whose transfer has meanwhile ended gives the present status if the
        // arguments agree. This covers a cancelled transfer too: it is reported as ended and not
        // started anew.
        if (ended.kind == Kind::transfer && ended.expected == expected &&
            ended.retainedGeneration == retainedGeneration)
            return inspectOnTurn(std::nullopt);
        return Unexpected{refusal(Failure::Kind::changed)};
    }
    case Resolution::Kind::superseded: return Unexpected{refusal(Failure::Kind::changed)};
    case Resolution::Kind::elsewhere: return Unexpected{refusal(Failure::Kind::held)};
    }

    // The receipts are read again after the admission or resolution, and this reading decides
    // which of the steps below are left.
    const auto active = requireActive(*intent);
    if (!active)
        return Unexpected{active.error()};
    const LocalGatewayFixedService& service = dependencies_.fixedService;
    // The service is switched off before the receipt says so. A crash in between leaves no
    // receipt, and the next call runs disable() again; the other order could leave a receipt for
    // something that had not happened.
    if (!active->receipts.contains(Step::disabled)) {
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The manager's own words do not matter here; the next call tries again.
        const auto disabled = service.disable();
        if (!disabled || *disabled != Override::disabled)
            return Unexpected{blockedBy(BlockedReason::disableFailed)};
        if (auto recorded = record(*intent, Step::disabled, identity,
                                   [](Journal::Receipt& r) { r.overrideState = Override::disabled; });
            !recorded)
            return Unexpected{recorded.error()};
    } else {
        // With the receipt in place the service is only looked at. If it has been switched on
        // again since, the call reports that and does not switch it off a second time.
        const auto state = service.overrideState();
        if (!state)
            return Unexpected{Error{state.error()}};
        if (*state != Override::disabled)
            return Unexpected{blockedBy(BlockedReason::overrideUnknown)};
    }
    if (!active->receipts.contains(Step::prepared)) {
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The step rules accept prepared only beside a durable disabled receipt, and for a
        // transfer only in the boot of its intent. From here on the transfer waits for a boot
        // identifier other than the intent's.
        if (auto recorded = record(*intent, Step::prepared, identity); !recorded)
            return Unexpected{recorded.error()};
    }
    return inspectOnTurn(std::nullopt);
}

// Checks everything a new transfer depends on and then admits it; runs inside the exclusive
// section of the lifecycle admission. The checks only read, and writing starts with
// journal.prepare() near the end, so a refusal before that leaves no trace of the transfer.
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Journal::Intent>
LocalGatewayColdTransferOwner::admitTransfer(const Uuid& transferID, const Selection& expected,
                                             const std::optional<Uuid>& retainedGeneration, const Identity& identity,
                                             const StillAuthorized& stillAuthorized)
{
    const Journal journal = this->journal();
    // resolve() saw no operation in hand, but that was before the admission lock was taken. The
    // question is asked again here, where another admission can no longer come between the answer
    // and the new intent.
    const auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    if (state->which == Journal::State::Case::active || state->which == Journal::State::Case::archiving)
        return Unexpected{refusal(Failure::Kind::held)};
    // A launch of the companion-run gateway holds the state directory.
    const auto launch = dependencies_.launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    // A launch being retired counts as much as one that is held, because its records are not yet
    // out of the way.
    if (launch->original() || launch->retiring())
        return Unexpected{blockedBy(BlockedReason::nativeOriginalHeld)};
    // A finished transfer is restored before another begins.
    const auto latest = journal.latest();
    if (!latest)
        return Unexpected{Error{latest.error()}};
    // After transfer A has finished, a prepare for B answers held until a restore of A has ended.
    // A cancelled transfer is archived as unfinished, so it does not stand in the way.
    if (*latest && (*latest)->kind == Kind::transfer && (*latest)->finished)
        return Unexpected{refusal(Failure::Kind::held)};

    const LocalGatewayFixedService& service = dependencies_.fixedService;
    const auto plist = service.observePlist();
    if (!plist || !*plist)
        return Unexpected{blockedBy(BlockedReason::plistUnreadable)};

    // The generation must come from an archived operation that is not a transfer, and must still
    // be among the stored generations. The second test is needed because an archive entry alone
    // does not show that the directory exists.
    if (retainedGeneration) {
        const auto archived = journal.archived(*retainedGeneration);
        if (!archived)
            return Unexpected{Error{archived.error()}};
        if (!*archived || (*archived)->intent.kind == Kind::transfer)
            return Unexpected{refusal(Failure::Kind::changed)};
        const auto kept = journal.generations();
        if (!kept)
            return Unexpected{Error{kept.error()}};
        if (std::find(kept->begin(), kept->end(), *retainedGeneration) == kept->end())
            return Unexpected{refusal(Failure::Kind::changed)};
    }

    const auto before = service.overrideState();
    if (!before)
        return Unexpected{Error{before.error()}};
    // The present setting is what a cancellation or a restore will return the service to. If it is
    // unknown there is nothing to return to, so the transfer is refused before it switches
    // anything.
    if (*before == Override::unknown)
        return Unexpected{blockedBy(BlockedReason::overrideUnknown)};

    Journal::Intent intent;
    intent.schema = 1;
    intent.kind = Kind::transfer;
    intent.operationID = transferID;
    // This boot is the reference for the whole operation: finish requires a different one, and the
    // step rules measure receipts against it.
    intent.bootID = identity.process.bootID;
    intent.userID = static_cast<std::uint32_t>(::getuid());
    intent.auditSessionID = identity.audit.sessionID;
    intent.helper = identity.process;
    intent.expected = expected;
    intent.plist = **plist;
    // Decides much later whether enable() is run at all. With disabled found here, both cancel and
    // the restore leave the service off.
    intent.originallyDisabled = *before == Override::disabled;
    intent.retainedGeneration = retainedGeneration;

    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // The journal may not exist yet, which the inspection above accepts as the missing case, so it
    // is prepared before the intent is admitted. The authorisation is asked for directly before
    // this first write.
    if (auto made = journal.prepare(); !made)
        return Unexpected{Error{made.error()}};
    return admit(intent);
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::cancelOnTurn(const Uuid& transferID, const StillAuthorized& stillAuthorized)
{
    // Undoes a transfer that has not gone past its restart. It works from the receipts: switch the
    // service back if needed, record cancelled, archive. A call cut off after the receipt goes
    // straight to the archiving when repeated.
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    const auto resolution = resolve(transferID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    switch (resolution->kind) {
    case Resolution::Kind::live: break;
    case Resolution::Kind::completed: {
        const Journal::Inspection& ended = *resolution->inspection;
        // Cancelling twice is answered with the status. A transfer that ended as finished gives
        // held instead, as it can be undone only by a restore.
        if (ended.intent.kind == Kind::transfer && ended.receipts.contains(Step::cancelled))
            return inspectOnTurn(std::nullopt);
        return Unexpected{refusal(Failure::Kind::held)};
    }
    case Resolution::Kind::unrecorded:
    case Resolution::Kind::elsewhere: return Unexpected{refusal(Failure::Kind::held)};
    case Resolution::Kind::superseded: return Unexpected{refusal(Failure::Kind::changed)};
    }

    const Journal::Inspection& live = *resolution->inspection;
    const Journal::Intent& intent = live.intent;
    // Once the finish has begun, the transfer can no longer be cancelled.
    if (intent.kind == Kind::restore || live.receipts.contains(Step::bootVerified))
        return Unexpected{refusal(Failure::Kind::held)};
    // The boot matters only for a prepared transfer. One that recorded just disabled before the
    // machine restarted can no longer be prepared, since prepare answers bootChanged; it passes
    // the test below in the new boot, and the step rules accept its cancellation there too.
    const auto identity = selfIdentity();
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
            const auto enabled = dependencies_.fixedService.enable();
            if (!enabled || *enabled != Override::enabled)
                return Unexpected{blockedBy(BlockedReason::enableFailed)};
        }
        // The receipt must state the setting from before the transfer, as the step rules compare
        // it with the intent: disabled if the service was off then, otherwise enabled, which
        // enable() has just confirmed.
        const Override restored =
            intent.originallyDisabled ? Override::disabled : Override::enabled;
        if (auto recorded = record(intent, Step::cancelled, *identity,
                                   [restored](Journal::Receipt& r) { r.overrideState = restored; });
            !recorded)
            return Unexpected{recorded.error()};
    }
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // Archived as unfinished. The latest record then does not count as a finished transfer, so a
    // new prepare is possible at once.
    if (auto archived = journal().archive(intent, false); !archived)
        return Unexpected{Error{archived.error()}};
    return inspectOnTurn(std::nullopt);
}

// ---- finish -------------------------------------------------------------------------------------

// A transfer's second half, after the restart: the boot has changed and the fixed service is
// still cold, so its state directory is kept as the transfer's generation, a retained generation
// of the companion-run gateway is written back when the transfer names one, the directory is
// readied for the companion-run gateway and the installation adopted. Each step is a receipt; a
// call cut off anywhere is repeated from the receipts it finds, and nothing recorded is undone.

LocalGatewayColdTransferOwner::Result<std::optional<LocalGatewayColdTransferJournal::Inspection>>
LocalGatewayColdTransferOwner::toFinish(const Uuid& operationID,
                                        const std::function<Result<Done>(const Journal::Intent&)>& ownEnded,
                                        const StillAuthorized& stillAuthorized)
{
    // The common opening of both finishes, with three outcomes: an error, an empty optional when
    // the operation has already ended as finished, and otherwise the inspection of the live
    // operation. `ownEnded` lets the caller check that an ended operation is the one it means
    // before a repeated call is answered as a success.
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    auto resolution = resolve(operationID, stillAuthorized);
    if (!resolution)
        return Unexpected{resolution.error()};
    switch (resolution->kind) {
    case Resolution::Kind::unrecorded:
    case Resolution::Kind::elsewhere: return Unexpected{refusal(Failure::Kind::held)};
    case Resolution::Kind::superseded: return Unexpected{refusal(Failure::Kind::changed)};
    case Resolution::Kind::completed: {
        const Journal::Inspection& ended = *resolution->inspection;
        // Completed includes a cancelled transfer, which has no finished receipt. Finishing it is
        // refused, so a cancellation is not taken for success.
        if (!ended.receipts.contains(Step::finished))
            return Unexpected{refusal(Failure::Kind::held)};
        if (auto own = ownEnded(ended.intent); !own)
            return Unexpected{own.error()};
        return std::optional<Journal::Inspection>{};
    }
    case Resolution::Kind::live: break;
    }
    return std::move(resolution->inspection);
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::finishOnTurn(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                                            const StillAuthorized& stillAuthorized)
{
    auto resolved = toFinish(
        transferID,
        [&](const Journal::Intent& ended) -> Result<Done> {
            if (ended.kind != Kind::transfer)
                return Unexpected{refusal(Failure::Kind::held)};
            // An ended transfer is judged more leniently than a live one. Calling finish again
            // without naming the retained generation is accepted here, while for a live transfer
            // the argument must equal the intent exactly, absence included.
            if (retainedGeneration && retainedGeneration != ended.retainedGeneration)
                return Unexpected{refusal(Failure::Kind::changed)};
            return Done{};
        },
        stillAuthorized);
    if (!resolved)
        return Unexpected{resolved.error()};
    if (!*resolved)
        return inspectOnTurn(std::nullopt);

    // The receipts as they were now; what this call records is not read back.
    const Journal::Inspection live = std::move(**resolved);
    const Journal::Intent& intent = live.intent;
    const auto holds = [&live](Step step) { return live.receipts.contains(step); };
    if (intent.kind != Kind::transfer || !holds(Step::prepared) || holds(Step::cancelled))
        return Unexpected{refusal(Failure::Kind::held)};
    // The intent settled at prepare which generation is written back. A different one named now,
    // or one left out, is refused before anything changes.
    if (retainedGeneration != intent.retainedGeneration)
        return Unexpected{refusal(Failure::Kind::changed)};
    const auto identity = selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};
    // A restart is recognised by a changed boot identifier. If it equals the one recorded at
    // prepare, the call reports sameBoot and records nothing.
    if (identity->process.bootID == intent.bootID)
        return Unexpected{blockedBy(BlockedReason::sameBoot)};
    // Checked on every call, also when bootVerified is already recorded. A transfer's finish does
    // not switch the service on at any point, so it must be cold for as long as its directory is
    // copied and overwritten.
    if (auto cold = verifyCold(intent); !cold)
        return Unexpected{cold.error()};
    // Recorded only after the service was found cold. It also closes the way back: cancel refuses
    // a transfer with this receipt, so the later refusals in this method leave it live, to be
    // finished by another call.
    if (!holds(Step::bootVerified))
        if (auto made = record(intent, Step::bootVerified, *identity); !made)
            return Unexpected{made.error()};

    const auto launch = dependencies_.launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    if (launch->original() || launch->retiring())
        return Unexpected{blockedBy(BlockedReason::nativeOriginalHeld)};
    const auto current = dependencies_.selection();
    if (!current)
        return Unexpected{current.error()};
    // The selection is compared with the one recorded at prepare, because the restart may have
    // brought another package or configuration into place.
    if (!intent.expected || *current != *intent.expected)
        return Unexpected{refusal(Failure::Kind::changed)};

    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // Called even when the receipt exists. preserve() then verifies the kept generation against
    // that receipt, so the state directory is not overwritten below unless the copy of its earlier
    // contents is still intact.
    if (auto kept = preserve(transferID, Step::generationPreserved, live, intent, *identity,
                                        stillAuthorized);
        !kept)
        return Unexpected{kept.error()};

    // Writes the named companion-run generation over the state directory, which has just been kept
    // under the transfer's identifier. Without a retained generation this step is left out, and
    // the step rules then accept prerequisitesReady directly after generationPreserved.
    if (retainedGeneration && !holds(Step::retainedGenerationRestored))
        if (auto written = writeBack(*retainedGeneration, transferID, Step::retainedGenerationRestored,
                                                intent, *identity, stillAuthorized);
            !written)
            return Unexpected{written.error()};

    if (!holds(Step::prerequisitesReady)) {
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The directory is readied before the receipt, and a failure blocks the transfer while
        // keeping what was recorded. The next call starts again at this step.
        if (!storage().ensureNativePrerequisites())
            return Unexpected{blockedBy(BlockedReason::storageUnverified)};
        if (auto made = record(intent, Step::prerequisitesReady, *identity); !made)
            return Unexpected{made.error()};
    }

    // The adoption has no receipt of its own. If the call is cut off between it and the finished
    // receipt, it is run again; once finished is recorded it is skipped.
    if (!holds(Step::finished)) {
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The transfer completes whatever the adoption gives; the owner key tells it later.
        if (const auto files = preservedFiles(transferID)) {
            const LocalGatewayInitialization initialization(
                state_,
                [](const LocalGatewayInitialization::Checkpoint&)
                    -> LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> {
                    return LocalGatewayInitialization::Done{};
                },
                dependencies_.synchronize);
            (void)initialization.adoptTransferredInstallation(transferID, *files, stillAuthorized);
        }
    }
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    if (!holds(Step::finished))
        if (auto made = record(intent, Step::finished, *identity); !made)
            return Unexpected{made.error()};
    // Also reached when an earlier call recorded finished and stopped before archiving. The
    // archive makes this the latest finished transfer, which is what a restore request looks for.
    if (auto archived = journal().archive(intent, true); !archived)
        return Unexpected{Error{archived.error()}};
    return inspectOnTurn(std::nullopt);
}

// Confirms with fresh readings that the unit file is the recorded one and that the service is
// disabled and not loaded. It asks the same as coldRefusal(), but a service reading that fails is
// returned as its own error here, so a finish stops with the cause and not with a blocked status.
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Done>
LocalGatewayColdTransferOwner::verifyCold(const Journal::Intent& intent)
{
    const LocalGatewayFixedService& service = dependencies_.fixedService;
    const auto plist = service.observePlist();
    if (!plist || !*plist)
        return Unexpected{blockedBy(BlockedReason::plistUnreadable)};
    if ((*plist)->digest != intent.plist.digest)
        return Unexpected{blockedBy(BlockedReason::plistChanged)};
    const auto enablement = service.overrideState();
    if (!enablement)
        return Unexpected{Error{enablement.error()}};
    // Switched on again by hand counts as unknown too: only "disabled" is cold.
    if (*enablement != Override::disabled)
        return Unexpected{blockedBy(BlockedReason::overrideUnknown)};
    const auto observed = service.observeService();
    if (!observed)
        return Unexpected{Error{observed.error()}};
    switch (observed->kind) {
    case Observation::Kind::loaded: return Unexpected{blockedBy(BlockedReason::fixedServiceRunning)};
    // An undecided observation is refused like a running service, though with another reason: work
    // on the directory starts only when the service is known not to be loaded.
    case Observation::Kind::unknown: return Unexpected{blockedBy(BlockedReason::overrideUnknown)};
    case Observation::Kind::notLoaded: break;
    }
    return Done{};
}

// ---- a generation kept, and one written back ----------------------------------------------------

// Keeping the state directory as a generation, and writing a generation back over it: the steps
// a transfer's finish and a restore's finish share. A generation already in place is verified and
// adopted, never captured again; otherwise a fresh capture is staged and renamed into place whole.
// The step's receipt, tying the generation's manifest to the operation, is recorded when it is
// missing. Every point of it can be cut off and repeated.

LocalGatewayColdTransferOwner::Result<std::string>
LocalGatewayColdTransferOwner::preserve(const Uuid& generationID, Step step, const Journal::Inspection& inspection,
                                        const Journal::Intent& intent, const Identity& identity,
                                        const StillAuthorized& stillAuthorized)
{
    const Journal journal = this->journal();
    const LocalGatewayColdStorage storage = this->storage();
    // Receipt and generation give four cases. Both present: verify and compare. Generation only,
    // as after a crash between rename and receipt: verify it and record the receipt. Receipt only:
    // held. Neither: capture. A repeated call therefore does not replace the first capture with a
    // directory that later steps have changed.
    const auto recorded = inspection.receipts.find(step);
    const bool hasReceipt = recorded != inspection.receipts.end();

    // A generation already in place, opened under the journal lock and verified outside it. One
    // that cannot be opened counts as absent.
    UniqueFd existing;
    // A failed walk or opening leaves `existing` empty and does not end the method. A generation
    // that is there but could not be opened is still not overwritten, because the staging refuses
    // a name that already exists.
    if (const auto walked = journal.walkRoot(false, false); walked && *walked) {
        const Journal::Chain& chain = **walked;
        if (auto opened =
                journal.withLock(chain, false, [&] { return Journal::openGeneration(chain.root(), generationID); }))
            existing = std::move(*opened);
    }

    LocalGatewayColdStorage::Manifest manifest;
    if (existing) {
        // Checked by status alone when this agent verified it in full before and nothing changed.
        auto verified = storage.verify(existing.get());
        if (!verified)
            return Unexpected{storageUnverified()};
        manifest = std::move(*verified);
    } else {
        if (hasReceipt)
            // The journal names a generation that is not there.
            return Unexpected{refusal(Failure::Kind::held)};
        if (!stillAuthorized())
            return Unexpected{refusal(Failure::Kind::untrusted)};
        // The capture fills a staging folder that receives the generation's name only if the
        // callback succeeds. A capture that fails or is cut off so leaves nothing under that name
        // for a later call to adopt.
        auto captured = journal.withGenerationStaging<LocalGatewayColdStorage::Manifest>(
            generationID, [&](int folder) -> Journal::Result<LocalGatewayColdStorage::Manifest> {
                auto made = storage.capture(generationID, folder);
                if (!made)
                    return Unexpected{LocalGatewayJournalFailure::unavailable};
                return std::move(*made);
            });
        // A missing root, a generation that appeared meanwhile and every capture failure alike.
        if (!captured)
            return Unexpected{storageUnverified()};
        manifest = std::move(*captured);
    }

    const auto bytes = LocalGatewayColdStorage::encode(manifest);
    if (!bytes)
        return Unexpected{Error{bytes.error()}};
    // The digest is taken over the encoded manifest. A manifest from verify() has to encode to the
    // same bytes as the one from the capture, since a later call compares the digest with the one
    // recorded then.
    std::string digest = Journal::digest(*bytes);
    if (hasReceipt) {
        // Both receipt fields are optional, and an empty one does not equal a value, so an
        // incomplete receipt is refused along with a different one.
        if (recorded->second.manifestDigest != digest || recorded->second.generationID != generationID)
            return Unexpected{refusal(Failure::Kind::held)};
        return digest;
    }
    if (auto made = record(intent, step, identity,
                           [&](Journal::Receipt& r) {
                               r.generationID = generationID;
                               r.manifestDigest = digest;
                           });
        !made)
        return Unexpected{made.error()};
    return digest;
}

// Writes generation `from` over the state directory and records the manifest of what was written.
// A transfer passes its retained generation as `from` and its own identifier as `preserved`; a
// restore passes the transfer's identifier as `from` and its own as `preserved`.
LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Done>
LocalGatewayColdTransferOwner::writeBack(const Uuid& from, const Uuid& preserved, Step step,
                                         const Journal::Intent& intent, const Identity& identity,
                                         const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    const Journal journal = this->journal();
    const auto source = journal.openGeneration(from);
    if (!source)
        return Unexpected{Error{source.error()}};
    // Both generations must open before the directory is touched. Without the second there would
    // be no kept copy of the contents about to be replaced.
    const auto kept = journal.openGeneration(preserved);
    if (!kept)
        return Unexpected{Error{kept.error()}};
    const auto written = storage().restore(source->get(), kept->get());
    // A changed identity gets a reason of its own, as it tells the user something different from
    // storage that could not be read or checked. Other storage failures are reported as
    // storageUnverified.
    if (!written)
        return Unexpected{Error{Failure::blocked(written.error() == LocalGatewayColdStorage::Failure::identityChanged
                                                     ? BlockedReason::identityChanged
                                                     : BlockedReason::storageUnverified)}};
    const auto bytes = LocalGatewayColdStorage::encode(*written);
    if (!bytes)
        return Unexpected{Error{bytes.error()}};
    // A call cut off after the writing and before this receipt writes the same generation again
    // when repeated; its source is a stored generation, not the directory that has been
    // overwritten.
    return record(intent, step, identity, [&](Journal::Receipt& r) {
        r.generationID = from;
        r.manifestDigest = Journal::digest(*bytes);
    });
}

// ---- the restore --------------------------------------------------------------------------------

// The restore of a finished transfer to the fixed service, around another restart. The request
// only records the restore, under the lifecycle admission lock, which from then on keeps the
// companion-run gateway down; after the restart its finish keeps the companion-run state directory
// as a generation of the restore's own, writes the transfer's generation back and switches the
// fixed service on again unless it was off before the transfer. Each step is a receipt, and a
// call cut off anywhere goes on from the receipts it finds.

namespace {

// A restore of exactly this transfer.
bool undoes(const LocalGatewayColdTransferJournal::Intent& intent, const Uuid& transferID)
{
    // An identifier that belongs to a transfer, or to a restore of another transfer, gives false.
    // Callers use this to refuse a restoreID that was already used for something else.
    return intent.kind == LocalGatewayColdTransferJournal::Kind::restore && intent.originalTransferID == transferID;
}

} // namespace

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::requestRestoreOnTurn(const Uuid& transferID, const Uuid& restoreID,
                                                    const StillAuthorized& stillAuthorized)
{
    // The operation here is the restore, so restoreID comes first and the transfer is the other
    // identifier. With the arguments exchanged, the finished transfer itself would be resolved and
    // refused as no restore of it.
    const auto opened = openRequest(restoreID, transferID, stillAuthorized);
    if (!opened)
        return Unexpected{opened.error()};
    const auto& [identity, resolution] = *opened;
    std::optional<Journal::Intent> intent;
    switch (resolution.kind) {
    case Resolution::Kind::live:
        // The same mismatch gives different answers: a live operation under this identifier is in
        // the way and gives held, an ended one means the identifier was used for something else
        // and gives changed.
        if (!undoes(resolution.inspection->intent, transferID))
            return Unexpected{refusal(Failure::Kind::held)};
        intent = resolution.inspection->intent;
        break;
    case Resolution::Kind::completed:
        if (!undoes(resolution.inspection->intent, transferID))
            return Unexpected{refusal(Failure::Kind::changed)};
        return inspectOnTurn(std::nullopt);
    case Resolution::Kind::unrecorded: {
        auto admitted = LocalGatewayLifecycleAdmission(state_, dependencies_.synchronize)
                            .exclusive([&] { return admitRestore(transferID, restoreID, identity, stillAuthorized); },
                                       [](LocalGatewayLifecycleAdmission::Failure f) { return Error{f}; });
        if (!admitted)
            return Unexpected{admitted.error()};
        intent = std::move(*admitted);
        break;
    }
    case Resolution::Kind::superseded: return Unexpected{refusal(Failure::Kind::changed)};
    case Resolution::Kind::elsewhere: return Unexpected{refusal(Failure::Kind::held)};
    }

    const auto active = requireActive(*intent);
    if (!active)
        return Unexpected{active.error()};
    if (active->receipts.contains(Step::prepared))
        return inspectOnTurn(std::nullopt);
    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // No service is switched here; the transfer left it disabled. For a restore the step rules
    // accept prepared in any boot, so a request cut off by the restart can still be completed
    // after it.
    if (auto made = record(*intent, Step::prepared, identity); !made)
        return Unexpected{made.error()};
    return inspectOnTurn(std::nullopt);
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Journal::Intent>
LocalGatewayColdTransferOwner::admitRestore(const Uuid& transferID, const Uuid& restoreID, const Identity& identity,
                                            const StillAuthorized& stillAuthorized)
{
    const Journal journal = this->journal();
    const auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    // Asked again under the admission lock, as for a transfer, because resolve() looked before the
    // lock was held.
    if (state->which == Journal::State::Case::active || state->which == Journal::State::Case::archiving)
        return Unexpected{refusal(Failure::Kind::held)};
    // Only the transfer that ended last, and ended finished, can be restored.
    const auto latest = journal.latest();
    if (!latest)
        return Unexpected{Error{latest.error()}};
    // If restore R has already undone transfer A, latest names R, and a second restore of A under
    // a new identifier is refused as changed. A cancelled transfer fails the test of `finished`.
    if (!*latest || (*latest)->kind != Kind::transfer || !(*latest)->finished || (*latest)->operationID != transferID)
        return Unexpected{refusal(Failure::Kind::changed)};
    const auto archived = journal.archived(transferID);
    if (!archived)
        return Unexpected{Error{archived.error()}};
    if (!*archived || !(*archived)->receipts.contains(Step::finished))
        return Unexpected{refusal(Failure::Kind::changed)};
    const Journal::Intent& transfer = (*archived)->intent;

    const auto plist = dependencies_.fixedService.observePlist();
    if (!plist || !*plist)
        return Unexpected{blockedBy(BlockedReason::plistUnreadable)};
    // The restore will switch on the service this file describes, so the file must be the one
    // recorded when the transfer was prepared.
    if ((*plist)->digest != transfer.plist.digest)
        return Unexpected{blockedBy(BlockedReason::plistChanged)};

    // An owner-token rotation under way would be cut off by handing the state directory back.
    const auto launch = dependencies_.launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    // A running launch does not hold the request back, in contrast to a new transfer. Only a
    // rotation that is unfinished, or whose record is still pending, does; the launch itself has
    // until the restart to end.
    if (const auto* original = launch->original())
        if (original->unfinishedRotation()
            || original->pending.contains(LocalGatewayLaunchJournal::PendingRecord::credentialRotation))
            return Unexpected{blockedBy(BlockedReason::rotationInProgress)};

    // The state directory must still be the installation the transfer took over: after a
    // confirmed rotation of the owner token it no longer is.
    const auto prior = journal.openGeneration(transferID);
    if (!prior)
        return Unexpected{Error{prior.error()}};
    const auto same = storage().identityMatches(prior->get());
    // Two different answers: the comparison could not be made, or it was made and the identity
    // differs. Only the second says that the installation has changed.
    if (!same)
        return Unexpected{blockedBy(BlockedReason::storageUnverified)};
    if (!*same)
        return Unexpected{blockedBy(BlockedReason::identityChanged)};

    Journal::Intent intent;
    intent.schema = 1;
    intent.kind = Kind::restore;
    intent.operationID = restoreID;
    intent.originalTransferID = transferID;
    // The restore records the present boot, not the transfer's, so it requires a restart of its
    // own.
    intent.bootID = identity.process.bootID;
    intent.userID = static_cast<std::uint32_t>(::getuid());
    intent.auditSessionID = identity.audit.sessionID;
    intent.helper = identity.process;
    // Both values come from the transfer and are not read now. The transfer has switched the
    // service off, so a fresh reading would say disabled: a service that was enabled before the
    // transfer would then be recorded as originally disabled and left off by the restore.
    intent.plist = transfer.plist;
    intent.originallyDisabled = transfer.originallyDisabled;

    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    if (auto made = journal.prepare(); !made)
        return Unexpected{Error{made.error()}};
    return admit(intent);
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::finishRestoreOnTurn(const Uuid& transferID, const Uuid& restoreID,
                                                   const StillAuthorized& stillAuthorized)
{
    auto resolved = toFinish(
        restoreID,
        [&](const Journal::Intent& ended) -> Result<Done> {
            if (!undoes(ended, transferID))
                return Unexpected{refusal(Failure::Kind::held)};
            return Done{};
        },
        stillAuthorized);
    if (!resolved)
        return Unexpected{resolved.error()};
    if (!*resolved)
        return inspectOnTurn(std::nullopt);

    // The receipts as they were now; what this call records is not read back.
    const Journal::Inspection live = std::move(**resolved);
    const Journal::Intent& intent = live.intent;
    const auto holds = [&live](Step step) { return live.receipts.contains(step); };
    // Only a prepared restore of exactly this transfer can go on. There is no test for a
    // cancellation, because the step rules do not let a restore record one.
    if (!undoes(intent, transferID) || !holds(Step::prepared))
        return Unexpected{refusal(Failure::Kind::held)};
    const auto identity = selfIdentity();
    if (!identity)
        return Unexpected{identity.error()};
    if (identity->process.bootID == intent.bootID)
        return Unexpected{blockedBy(BlockedReason::sameBoot)};

    const LocalGatewayFixedService& service = dependencies_.fixedService;
    // Once the generation is written back, the service may have been switched on by a call cut
    // off before its receipt; it must not keep the restore from ending.
    const bool switching = holds(Step::fixedServiceEnabled)
        || (!intent.originallyDisabled && holds(Step::priorGenerationRestored));
    // If the service was enabled before the transfer and a call was cut off after enable() but
    // before its receipt, priorGenerationRestored makes `switching` true, and the running service
    // does not block the repeat. If it was disabled before the transfer, the restore switches
    // nothing on and coldness is required on every call.
    if (!switching) {
        if (auto cold = verifyCold(intent); !cold)
            return Unexpected{cold.error()};
    } else {
        // Switched on, or about to be: only the unit file must still be the same.
        const auto plist = service.observePlist();
        if (!plist)
            return Unexpected{blockedBy(BlockedReason::plistUnreadable)};
        // A file that is gone counts as changed here, while one that cannot be read was reported
        // as unreadable just above.
        if (!*plist || (*plist)->digest != intent.plist.digest)
            return Unexpected{blockedBy(BlockedReason::plistChanged)};
    }

    const auto launch = dependencies_.launchJournal();
    if (!launch)
        return Unexpected{launch.error()};
    if (const auto* original = launch->original()) {
        // A launch of an earlier boot has ended with it, unless its records were cut off.
        if (original->intent.bootID == identity->process.bootID || !original->pending.empty())
            return Unexpected{blockedBy(BlockedReason::nativeOriginalHeld)};
    } else if (launch->retiring()) {
        return Unexpected{blockedBy(BlockedReason::nativeOriginalHeld)};
    }

    if (!holds(Step::bootVerified))
        if (auto made = record(intent, Step::bootVerified, *identity); !made)
            return Unexpected{made.error()};

    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    // Keeps the companion-run directory under the restore's identifier, which is how
    // retainedNativeGenerations() finds it later. It has to precede the write-back: afterwards the
    // directory holds the transfer's generation. A repeat after the write-back finds the kept
    // generation and verifies it, and does not capture the directory again.
    if (auto kept = preserve(restoreID, Step::nativeGenerationPreserved, live, intent, *identity,
                                        stillAuthorized);
        !kept)
        return Unexpected{kept.error()};

    if (!holds(Step::priorGenerationRestored))
        if (auto written = writeBack(transferID, restoreID, Step::priorGenerationRestored, intent, *identity,
                                                stillAuthorized);
            !written)
            return Unexpected{written.error()};

    // The two branches follow the step rules: without enablement, settled comes directly after the
    // write-back; otherwise it requires the fixedServiceEnabled receipt.
    if (intent.originallyDisabled) {
        // Off before the transfer, off after the restore: systemctl is not asked at all.
        if (!holds(Step::fixedServiceSettled))
            if (auto made = record(intent, Step::fixedServiceSettled, *identity,
                                   [](Journal::Receipt& r) {
                                       // These values were observed and not merely assumed: for a
                                       // service that was disabled before, `switching` is false,
                                       // so verifyCold() has found it disabled and not loaded
                                       // earlier in this same call.
                                       r.overrideState = Override::disabled;
                                       r.serviceLoaded = false;
                                   });
                !made)
                return Unexpected{made.error()};
    } else {
        if (!holds(Step::fixedServiceEnabled)) {
            if (!stillAuthorized())
                return Unexpected{refusal(Failure::Kind::untrusted)};
            const auto enabled = service.enable();
            // The setting that enable() reports back is what counts. Anything but enabled blocks
            // the restore without a receipt, and the next call tries again.
            if (!enabled || *enabled != Override::enabled)
                return Unexpected{blockedBy(BlockedReason::enableFailed)};
            if (auto made = record(intent, Step::fixedServiceEnabled, *identity,
                                   [](Journal::Receipt& r) { r.overrideState = Override::enabled; });
                !made)
                return Unexpected{made.error()};
        }
        if (!holds(Step::fixedServiceSettled)) {
            if (!stillAuthorized())
                return Unexpected{refusal(Failure::Kind::untrusted)};
            auto observed = service.observeService();
            if (!observed)
                return Unexpected{Error{observed.error()}};
            // An undecided observation ends the call without a start attempt. A service found
            // loaded, for instance started by an earlier call that was cut off, skips the start
            // and is recorded as settled.
            if (observed->kind == Observation::Kind::unknown)
                return Unexpected{blockedBy(BlockedReason::bootstrapFailed)};
            if (observed->kind == Observation::Kind::notLoaded) {
                // One start and one look: settled only when that look finds it loaded.
                observed = service.bootstrap();
                if (!observed || observed->kind != Observation::Kind::loaded)
                    return Unexpected{blockedBy(BlockedReason::bootstrapFailed)};
            }
            if (auto made = record(intent, Step::fixedServiceSettled, *identity,
                                   [](Journal::Receipt& r) {
                                       r.overrideState = Override::enabled;
                                       r.serviceLoaded = true;
                                   });
                !made)
                return Unexpected{made.error()};
        }
    }

    if (!stillAuthorized())
        return Unexpected{refusal(Failure::Kind::untrusted)};
    if (!holds(Step::finished))
        if (auto made = record(intent, Step::finished, *identity); !made)
            return Unexpected{made.error()};
    // Archived as finished, the restore becomes the latest operation. The status then reads
    // restored, the transfer counts as superseded, and a new transfer may be admitted and may name
    // this restore's generation as the one to bring back.
    if (auto archived = journal().archive(intent, true); !archived)
        return Unexpected{Error{archived.error()}};
    return inspectOnTurn(std::nullopt);
}

} // namespace pelorin
