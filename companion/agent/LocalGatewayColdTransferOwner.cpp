// What every transfer operation shares: the live collaborators, the owner's turn and the frame of
// a changing operation, the resolution of an operation identifier against the journal, the
// admission of a new intent, the active-operation check, the agent's own identity and the common
// fields of a receipt.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include "companion/agent/LocalGatewayColdTransferOwnerFinish.h"
#include "companion/agent/LocalGatewayColdTransferOwnerPrepare.h"
#include "companion/agent/LocalGatewayColdTransferOwnerRestore.h"
#include "companion/agent/LocalGatewayColdTransferOwnerStatus.h"

#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"

#include <unistd.h>

#include <memory>

namespace pelorin {

namespace {

using TransferOwner = LocalGatewayColdTransferOwner;

// A launch owner's error from the selection, as the transfer owner's own.
TransferOwner::Error transferError(const LocalGatewayLaunchOwner::Error& error)
{
    using LaunchFailure = LocalGatewayLaunchOwner::Failure;
    using Failure = TransferOwner::Failure;
    struct Visitor {
        TransferOwner::Error operator()(LaunchFailure f) const
        {
            switch (f) {
            case LaunchFailure::changed: return Failure::of(Failure::Kind::changed);
            case LaunchFailure::held: return Failure::of(Failure::Kind::held);
            case LaunchFailure::untrusted: return Failure::of(Failure::Kind::untrusted);
            case LaunchFailure::unavailable:
            case LaunchFailure::notOwned: break;
            }
            return Failure::of(Failure::Kind::unavailable);
        }
        TransferOwner::Error operator()(LocalGatewayJournalFailure f) const { return f; }
        TransferOwner::Error operator()(LocalGatewayPackageSelection::Failure f) const { return f; }
        TransferOwner::Error operator()(LocalGatewayLaunchConfiguration::Failure f) const { return f; }
        TransferOwner::Error operator()(LocalGatewayLifetimeLock::Failure) const { return CompanionFailure::unavailable; }
        TransferOwner::Error operator()(CompanionFailure f) const { return f; }
    };
    return std::visit(Visitor{}, error);
}

TransferOwner::Error ownerFailure(TransferOwner::Failure::Kind kind) { return TransferOwner::Failure::of(kind); }

} // namespace

TransferOwner::Dependencies TransferOwner::Dependencies::live(const LocalGatewayState& state)
{
    Dependencies d{
        [state]() -> Result<Selection> {
            const auto package = LocalGatewayPackageSelection::current();
            if (!package)
                return Unexpected{Error{package.error()}};
            const auto selection = LocalGatewayLaunchOwner::currentSelection(
                state, *package, [](const LocalGatewayState& s) -> LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot> {
                    auto snapshot = s.inspect();
                    if (!snapshot)
                        return Unexpected{LocalGatewayLaunchOwner::Error{snapshot.error()}};
                    return *snapshot;
                });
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
                [](const LocalGatewayLaunchJournal::Checkpoint&) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
                    return LocalGatewayLaunchJournal::Done{};
                },
                [](int fd) { return ::fsync(fd); });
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

TransferOwner::LocalGatewayColdTransferOwner(LocalGatewayState state)
    : LocalGatewayColdTransferOwner(state, Dependencies::live(state))
{
}

TransferOwner::LocalGatewayColdTransferOwner(LocalGatewayState state, Dependencies dependencies)
    : state_(std::move(state)), dependencies_(std::move(dependencies))
{
}

TransferOwner::Journal TransferOwner::journal() const
{
    return Journal(state_, dependencies_.checkpoint, dependencies_.synchronize);
}

LocalGatewayColdStorage TransferOwner::storage() const
{
    return LocalGatewayColdStorage{state_, dependencies_.synchronize, verified_, dependencies_.changeClock};
}

// ---- the operations and their frame ---------------------------------------------------------------

TransferOwner::Result<TransferOwner::Status> TransferOwner::inspect(std::optional<BlockedReason> blocked)
{
    const std::lock_guard turn(turn_);
    return LocalGatewayColdTransferOwnerStatus(site_).inspect(blocked);
}

TransferOwner::Result<TransferOwner::Status> TransferOwner::changing(const std::function<Result<Status>()>& body)
{
    const std::lock_guard turn(turn_);
    auto status = body();
    if (status)
        return status;
    // Whatever was recorded before the refusal stays; the status tells where it stands.
    if (const auto* failure = std::get_if<Failure>(&status.error()); failure && failure->kind == Failure::Kind::blocked)
        return LocalGatewayColdTransferOwnerStatus(site_).inspect(failure->reason);
    return status;
}

TransferOwner::Result<TransferOwner::Status> TransferOwner::prepare(const Uuid& transferID, const Selection& expected,
                                                                    const std::optional<Uuid>& retainedGeneration,
                                                                    const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return LocalGatewayColdTransferOwnerPrepare(site_).prepare(transferID, expected, retainedGeneration,
                                                               stillAuthorized);
    });
}

TransferOwner::Result<TransferOwner::Status> TransferOwner::cancel(const Uuid& transferID,
                                                                   const StillAuthorized& stillAuthorized)
{
    return changing([&] { return LocalGatewayColdTransferOwnerPrepare(site_).cancel(transferID, stillAuthorized); });
}

TransferOwner::Result<TransferOwner::Status> TransferOwner::finish(const Uuid& transferID,
                                                                   const std::optional<Uuid>& retainedGeneration,
                                                                   const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return LocalGatewayColdTransferOwnerFinish(site_).finish(transferID, retainedGeneration, stillAuthorized);
    });
}

TransferOwner::Result<TransferOwner::Status> TransferOwner::requestRestore(const Uuid& transferID, const Uuid& restoreID,
                                                                           const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return LocalGatewayColdTransferOwnerRestore(site_).requestRestore(transferID, restoreID, stillAuthorized);
    });
}

TransferOwner::Result<TransferOwner::Status> TransferOwner::finishRestore(const Uuid& transferID, const Uuid& restoreID,
                                                                          const StillAuthorized& stillAuthorized)
{
    return changing([&] {
        return LocalGatewayColdTransferOwnerRestore(site_).finishRestore(transferID, restoreID, stillAuthorized);
    });
}

std::optional<TransferOwner::BlockedReason> TransferOwner::coldRefusal(
    const LocalGatewayFixedService::PlistObservation& recorded, const Fixed& fixed)
{
    return LocalGatewayColdTransferOwnerStatus::coldRefusal(recorded, fixed);
}

TransferOwner::Result<LocalGatewayInitialization::TransferredFiles> TransferOwner::preservedFiles(
    const Uuid& generationID)
{
    return LocalGatewayColdTransferOwnerStatus(site_).preservedFiles(generationID);
}

// ---- the site --------------------------------------------------------------------------------------

const LocalGatewayState& TransferOwner::OwnSite::state() const { return owner_.state_; }

const TransferOwner::Dependencies& TransferOwner::OwnSite::dependencies() const { return owner_.dependencies_; }

TransferOwner::Journal TransferOwner::OwnSite::journal() const { return owner_.journal(); }

LocalGatewayColdStorage TransferOwner::OwnSite::storage() const { return owner_.storage(); }

TransferOwner::Result<TransferOwner::Resolution> TransferOwner::OwnSite::resolve(const Uuid& operationID,
                                                                                 const StillAuthorized& stillAuthorized)
{
    return owner_.resolve(operationID, stillAuthorized);
}

TransferOwner::Result<TransferOwner::Journal::Intent> TransferOwner::OwnSite::admit(const Journal::Intent& intent)
{
    return owner_.admit(intent);
}

TransferOwner::Result<TransferOwner::Journal::Inspection> TransferOwner::OwnSite::requireActive(
    const Journal::Intent& intent)
{
    return owner_.requireActive(intent);
}

TransferOwner::Result<TransferOwner::Identity> TransferOwner::OwnSite::selfIdentity() { return owner_.selfIdentity(); }

TransferOwner::Result<TransferOwner::Done> TransferOwner::OwnSite::record(
    const Journal::Intent& intent, Step step, const Identity& identity,
    const std::function<void(Journal::Receipt&)>& fill)
{
    return owner_.record(intent, step, identity, fill);
}

// ---- shared internals -----------------------------------------------------------------------------

TransferOwner::Result<TransferOwner::Resolution> TransferOwner::resolve(const Uuid& operationID,
                                                                        const StillAuthorized& stillAuthorized)
{
    const Journal journal = this->journal();
    auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    using Case = Journal::State::Case;
    switch (state->which) {
    case Case::active: {
        const Journal::Inspection& inspection = *state->inspection;
        if (inspection.intent.operationID != operationID)
            return Resolution::of(Resolution::Kind::elsewhere);
        if (inspection.pending.empty() && inspection.intentPublished)
            return Resolution::live(inspection);
        // The previous attempt stopped half-way: finish what it wrote before going on.
        if (!stillAuthorized())
            return Unexpected{ownerFailure(Failure::Kind::untrusted)};
        if (auto settled = journal.settle(inspection.intent); !settled)
            return Unexpected{Error{settled.error()}};
        auto again = journal.inspect();
        if (!again)
            return Unexpected{Error{again.error()}};
        if (again->which == Case::active && again->inspection->intent == inspection.intent
            && again->inspection->pending.empty() && again->inspection->intentPublished)
            return Resolution::live(*again->inspection);
        return Unexpected{ownerFailure(Failure::Kind::held)};
    }
    case Case::archiving: {
        const Journal::Inspection& inspection = *state->inspection;
        if (inspection.intent.operationID != operationID)
            return Resolution::of(Resolution::Kind::elsewhere);
        if (!stillAuthorized())
            return Unexpected{ownerFailure(Failure::Kind::untrusted)};
        if (auto archived = journal.archive(inspection.intent, inspection.receipts.contains(Step::finished)); !archived)
            return Unexpected{Error{archived.error()}};
        return Resolution::completed(inspection);
    }
    case Case::missing:
    case Case::pristine: break;
    }
    auto archived = journal.archived(operationID);
    if (!archived)
        return Unexpected{Error{archived.error()}};
    if (!*archived)
        return Resolution::of(Resolution::Kind::unrecorded);
    const auto latest = journal.latest();
    if (!latest)
        return Unexpected{Error{latest.error()}};
    if (*latest && (*latest)->operationID == operationID)
        return Resolution::completed(std::move(**archived));
    return Resolution::of(Resolution::Kind::superseded);
}

TransferOwner::Result<TransferOwner::Journal::Intent> TransferOwner::admit(const Journal::Intent& intent)
{
    auto admission = journal().admit(intent);
    if (!admission) {
        switch (admission.error()) {
        case LocalGatewayJournalFailure::occupied: return Unexpected{ownerFailure(Failure::Kind::held)};
        case LocalGatewayJournalFailure::conflict: return Unexpected{ownerFailure(Failure::Kind::changed)};
        default: return Unexpected{Error{admission.error()}};
        }
    }
    return std::move(admission->intent);
}

TransferOwner::Result<TransferOwner::Journal::Inspection> TransferOwner::requireActive(const Journal::Intent& intent)
{
    auto state = journal().inspect();
    if (!state)
        return Unexpected{Error{state.error()}};
    if (state->which != Journal::State::Case::active || state->inspection->intent != intent)
        return Unexpected{ownerFailure(Failure::Kind::held)};
    return std::move(*state->inspection);
}

TransferOwner::Result<TransferOwner::Identity> TransferOwner::selfIdentity()
{
    const Error untrusted = ownerFailure(Failure::Kind::untrusted);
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
    if (process.userID != user || process.realUserID != user || process.pid != audit->pid
        || process.userID != audit->userID || user == 0 || ::geteuid() != ::getuid())
        return Unexpected{untrusted};
    return Identity{process, *audit};
}

TransferOwner::Result<TransferOwner::Done> TransferOwner::record(const Journal::Intent& intent, Step step,
                                                                 const Identity& identity,
                                                                 const std::function<void(Journal::Receipt&)>& fill)
{
    const auto digest = Journal::intentDigest(intent);
    if (!digest)
        return Unexpected{Error{digest.error()}};
    Journal::Receipt receipt;
    receipt.schema = 1;
    receipt.operationID = intent.operationID;
    receipt.intentDigest = *digest;
    receipt.step = step;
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
        std::string operator()(LocalGatewayColdStorage::Failure f) const { return "storage " + std::string(failureName(f)); }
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

} // namespace pelorin
