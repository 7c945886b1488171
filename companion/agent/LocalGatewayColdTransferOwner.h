#pragma once

// The agent's one owner of the hand-over of the gateway's state directory between the fixed
// service and the companion-run gateway: a transfer (prepare, a restart, finish, or cancel before
// the restart) and its restore (request, a restart, finish). Every connection calls the same
// owner, and its operations run one at a time (the owner's turn, a mutex), so no two transfer
// operations ever overlap in this process; the lifecycle admission lock keeps other processes out
// where a new intent is admitted.
//
// The owner keeps nothing between calls: every answer is derived again from the transfer journal,
// the launch journal, the fixed service and the current boot. Progress lives only in the
// journal's receipts, so an operation called again after a crash skips what is recorded and
// repeats what is not. A condition that stops an operation for now is a status with phase blocked
// and its reason, never an error.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayColdStorage.h"
#include "companion/agent/LocalGatewayColdTransferJournal.h"
#include "companion/agent/LocalGatewayCompanionServices.h"
#include "companion/agent/LocalGatewayFixedService.h"
#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayLaunchConfiguration.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLifecycleAdmission.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/CompanionTransfer.h"
#include "companion/protocol/Uuid.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin {

class LocalGatewayColdTransferOwner {
public:
    using Journal = LocalGatewayColdTransferJournal;
    using Step = Journal::Step;
    using Kind = Journal::Kind;
    using ProcessSnapshot = LocalGatewayProcessIdentity::Snapshot;
    using SelfAudit = LocalGatewayProcessObserver::SelfAudit;
    // The launch owner's expected selection: six text values.
    using Selection = CompanionLaunchSelection;
    using Phase = CompanionTransferPhase;
    using BlockedReason = CompanionTransferBlockedReason;
    using FixedServiceState = CompanionFixedServiceState;
    using OwnerKey = CompanionTransferOwnerKey;

    // The owner's own refusals.
    struct Failure {
        enum class Kind {
            blocked,  // stopped for now by `reason`; a changing operation reports it as a status
            changed,  // the request contradicts what is recorded
            held,  // the journal's state does not allow the request now
            untrusted,  // the caller is no longer trusted, or the agent's own identity failed its checks
            unavailable,  // raised by no operation; the connection reports it as it is
        };
        Kind kind = Kind::unavailable;
        std::optional<BlockedReason> reason;  // with blocked only

        static Failure blocked(BlockedReason reason) { return {Kind::blocked, reason}; }
        static Failure of(Kind kind) { return {kind, std::nullopt}; }
        bool operator==(const Failure&) const = default;
    };
    // Every error an operation reports: its own, or one of the parts it relies on, unchanged.
    using Error = std::variant<Failure, LocalGatewayJournalFailure, LocalGatewayFixedService::Failure,
                               LocalGatewayLifecycleAdmission::Failure, LocalGatewayColdStorage::Failure,
                               LocalGatewayPackageSelection::Failure, LocalGatewayLaunchConfiguration::Failure,
                               CompanionFailure>;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;

    // Whether the requesting client is still trusted; asked right before each irreversible step.
    using StillAuthorized = std::function<bool()>;

    // What every operation answers; the connection copies it field by field.
    struct Status {
        Phase phase = Phase::none;
        std::optional<Uuid> transferID;
        std::optional<Uuid> restoreID;
        std::optional<Uuid> cancelledTransferID;  // the latest operation, a cancelled transfer
        FixedServiceState fixedService = FixedServiceState::unknown;
        std::optional<bool> fixedServiceLoaded;  // none when unknown or without a unit file
        std::optional<bool> originallyDisabled;  // the fixed service was disabled before the transfer
        std::optional<bool> sameBoot;  // no restart since the live operation's intent
        std::vector<Uuid> retainedNativeGenerations;  // restores' generations a transfer may bring back
        std::optional<Selection> selection;  // the one the operation expects, else the current one
        std::optional<BlockedReason> blockedReason;  // exactly with phase blocked
        std::optional<OwnerKey> ownerKey;  // only with phase finished

        bool operator==(const Status&) const = default;
    };

    // The owner's replaceable collaborators; tests hand in their own.
    struct Dependencies {
        // The expected selection of the package and configuration installed now.
        std::function<Result<Selection>()> selection;
        // The agent's own process identity and boot, read for every operation.
        LocalGatewayProcessObserver observer;
        LocalGatewayFixedService fixedService;
        // What the launch journal holds now.
        std::function<Result<LocalGatewayLaunchJournal::Inspection>()> launchJournal;
        // Handed to the transfer journal; synchronize to the lifecycle admission and cold storage too.
        Journal::CheckpointHook checkpoint;
        Journal::Synchronize synchronize;
        // Handed to cold storage, which seals only what had settled when a verification began.
        LocalGatewayColdStorage::ChangeClock changeClock = changeClockNow;

        // The agent's own: the verified package, the kernel's facts, the user's systemctl, the
        // launch journal under its lock, no checkpoint, fsync and the kernel's coarse clock.
        static Dependencies live(const LocalGatewayState& state);
    };

    // The agent's process snapshot and audit identity, checked; the snapshot's boot is the
    // current boot.
    struct Identity {
        ProcessSnapshot process;
        SelfAudit audit;

        bool operator==(const Identity&) const = default;
    };

    // Reads nothing when made.
    explicit LocalGatewayColdTransferOwner(LocalGatewayState state);
    LocalGatewayColdTransferOwner(LocalGatewayState state, Dependencies dependencies);
    LocalGatewayColdTransferOwner(const LocalGatewayColdTransferOwner&) = delete;
    LocalGatewayColdTransferOwner& operator=(const LocalGatewayColdTransferOwner&) = delete;

    // The current status; a reason given wins over every computed one. Changes nothing.
    Result<Status> inspect(std::optional<BlockedReason> blocked = std::nullopt);
    // Admits a transfer, switches the fixed service off and waits for the restart.
    Result<Status> prepare(const Uuid& transferID, const Selection& expected,
                           const std::optional<Uuid>& retainedGeneration, const StillAuthorized& stillAuthorized);
    // Puts the fixed service back as it was and archives the transfer as unfinished; only before
    // the restart.
    Result<Status> cancel(const Uuid& transferID, const StillAuthorized& stillAuthorized);
    // After the restart: keeps the fixed service's state as a generation, readies the state
    // directory and adopts the installation.
    Result<Status> finish(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                          const StillAuthorized& stillAuthorized);
    // Records a restore of a finished transfer, to be finished after the next restart.
    Result<Status>
    requestRestore(const Uuid& transferID, const Uuid& restoreID, const StillAuthorized& stillAuthorized);
    // After that restart: writes the earlier generation back and switches the fixed service on.
    Result<Status> finishRestore(const Uuid& transferID, const Uuid& restoreID, const StillAuthorized& stillAuthorized);

    // The zero UUID, refused as an operation identifier.
    static constexpr Uuid zero{};

    // One reading of the fixed service.
    struct Fixed {
        FixedServiceState state = FixedServiceState::unknown;
        std::optional<bool> loaded;  // none when the manager's answer is unknown
        std::optional<LocalGatewayFixedService::PlistObservation> plist;  // none without, or unreadable
        bool unreadable = false;  // reading the unit file failed

        bool operator==(const Fixed&) const = default;
    };

    // What the journal says about one operation identifier.
    struct Resolution {
        enum class Kind {
            live,  // the active operation
            completed,  // archived and still the latest (an archive resolve completed included)
            unrecorded,  // nothing active, and the archive does not hold it
            superseded,  // archived, but a later operation is the latest
            elsewhere,  // another operation is active or being archived
        };
        Kind kind = Kind::unrecorded;
        std::optional<Journal::Inspection> inspection;  // with live and completed

        static Resolution live(Journal::Inspection i) { return {Kind::live, std::move(i)}; }
        static Resolution completed(Journal::Inspection i) { return {Kind::completed, std::move(i)}; }
        static Resolution of(Kind kind) { return {kind, std::nullopt}; }
    };

private:
    friend struct LocalGatewayColdTransferOwnerTesting;

    // ---- shared internals ------------------------------------------------------------------------

    Journal journal() const;
    LocalGatewayColdStorage storage() const;

    // The frame of every changing operation: runs `body` on the owner's turn; a blocked refusal
    // becomes the status with that reason, every other error stays.
    Result<Status> changing(const std::function<Result<Status>()>& body);

    Result<Resolution> resolve(const Uuid& operationID, const StillAuthorized& stillAuthorized);
    // What prepare and a restore's request check first: the caller's trust, the request's own
    // identifier (neither zero nor the other one it names), the agent's identity, and what the
    // journal holds of the request.
    Result<std::pair<Identity, Resolution>> openRequest(const Uuid& operationID, const std::optional<Uuid>& other,
                                                        const StillAuthorized& stillAuthorized);
    // What a transfer's and a restore's finish check first: the caller's trust, then the operation
    // as the journal holds it: live, to be finished; or finished already and `ownEnded`, nothing.
    Result<std::optional<Journal::Inspection>>
    toFinish(const Uuid& operationID, const std::function<Result<Done>(const Journal::Intent&)>& ownEnded,
             const StillAuthorized& stillAuthorized);
    Result<Journal::Intent> admit(const Journal::Intent& intent);
    Result<Journal::Inspection> requireActive(const Journal::Intent& intent);
    Result<Identity> selfIdentity();
    Result<Done> record(const Journal::Intent& intent, Step step, const Identity& identity,
                        const std::function<void(Journal::Receipt&)>& fill = {});

    // ---- the operations on the turn ----------------------------------------------------------------
    // Each runs on the turn its public operation took through the frame: it answers with
    // inspectOnTurn(), and raises a blocked refusal as Failure::blocked.

    // The status: what the journal, the launch journal, the fixed service and the current boot say
    // now, read afresh on every call.
    Result<Status> inspectOnTurn(std::optional<BlockedReason> blocked);
    Fixed observeFixed();
    // Why the fixed service is not cold against the unit file an intent recorded; none when it is.
    static std::optional<BlockedReason> coldRefusal(const LocalGatewayFixedService::PlistObservation& recorded,
                                                    const Fixed& fixed);
    // The identity-file digests of a kept generation.
    Result<LocalGatewayInitialization::TransferredFiles> preservedFiles(const Uuid& generationID);
    std::optional<OwnerKey> transferredOwnerKey(const Uuid& transferID);
    // At most retainedLimit, in listing order.
    Result<std::vector<Uuid>> retainedNativeGenerations();
    static constexpr std::size_t retainedLimit = 64;

    // Prepare and cancel: a new transfer admitted under the lifecycle admission lock with the fixed
    // service disabled before it, and a transfer given up before its restart.
    Result<Status> prepareOnTurn(const Uuid& transferID, const Selection& expected,
                                 const std::optional<Uuid>& retainedGeneration, const StillAuthorized& stillAuthorized);
    Result<Status> cancelOnTurn(const Uuid& transferID, const StillAuthorized& stillAuthorized);
    // What runs under the lifecycle admission lock: the new transfer's checks and its admission.
    Result<Journal::Intent> admitTransfer(const Uuid& transferID, const Selection& expected,
                                          const std::optional<Uuid>& retainedGeneration, const Identity& identity,
                                          const StillAuthorized& stillAuthorized);

    // Finish: after the restart, the fixed service checked cold, the state directory kept as a
    // generation, a retained one written back, and the transfer finished.
    Result<Status> finishOnTurn(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                                const StillAuthorized& stillAuthorized);
    // The fixed service is still as prepare left it: the unit file unchanged, disabled, not running.
    Result<Done> verifyCold(const Journal::Intent& intent);

    // The state directory kept as generation `generationID`, its receipt `step` recorded; the
    // manifest's digest.
    Result<std::string> preserve(const Uuid& generationID, Step step, const Journal::Inspection& inspection,
                                 const Journal::Intent& intent, const Identity& identity,
                                 const StillAuthorized& stillAuthorized);
    // Generation `from` written back over the state directory, checked against the generation
    // `preserved` just kept of it; receipt `step` records `from` and the written manifest's digest.
    Result<Done> writeBack(const Uuid& from, const Uuid& preserved, Step step, const Journal::Intent& intent,
                           const Identity& identity, const StillAuthorized& stillAuthorized);

    // The restore: requested under the lifecycle admission lock, then after a restart the native
    // generation kept, the prior one written back and the fixed service enabled and settled.
    Result<Status> requestRestoreOnTurn(const Uuid& transferID, const Uuid& restoreID,
                                        const StillAuthorized& stillAuthorized);
    Result<Status> finishRestoreOnTurn(const Uuid& transferID, const Uuid& restoreID,
                                       const StillAuthorized& stillAuthorized);
    // What runs under the lifecycle admission lock: the restore's checks and its admission.
    Result<Journal::Intent> admitRestore(const Uuid& transferID, const Uuid& restoreID, const Identity& identity,
                                         const StillAuthorized& stillAuthorized);

    LocalGatewayState state_;
    Dependencies dependencies_;
    std::mutex turn_;
    // The generations this agent verified in full: a repeated finish checks them again by status
    // alone, so that its cost does not grow with the generation's size on every call.
    std::shared_ptr<LocalGatewayColdStorage::VerifiedGenerations> verified_ =
        std::make_shared<LocalGatewayColdStorage::VerifiedGenerations>();
};

// "blocked(sameBoot)", "changed", ...: for logs and tests.
std::string failureText(const LocalGatewayColdTransferOwner::Failure& failure);
// Any error of the owner by its kind's name, prefixed with whose it is ("journal unsafeStorage").
std::string errorText(const LocalGatewayColdTransferOwner::Error& error);

} // namespace pelorin
