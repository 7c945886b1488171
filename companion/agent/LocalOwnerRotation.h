#pragma once

// What the rotation handler hands the installation's owner-token rotation: the state directory,
// the readiness of the running launch, the call that presents the new token to the gateway, the
// caller's admission check and the rotation's own dependencies. The rotation (journal records,
// token generation, the rotation chain) and its recovery belong to the installation and arrive as
// `Perform` and `Recover`; the handler only builds these values and turns outcomes into replies.
// The launch owner settles a launch's rotations through `settleIfCommitted`.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/Uuid.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

struct LocalOwnerRotation {
    using Error = LocalGatewayReadiness::Error;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;
    using StillAuthorized = std::function<bool()>;

    struct Outcome {
        Uuid rotationID;
        std::string hostID;
        std::string revision;  // of the new token

        bool operator==(const Outcome&) const = default;
    };

    // The replacement tokens of rotations whose start may be journaled, by rotation id: one store
    // for the whole process, in memory only.
    struct CommittedValues {
        std::mutex lock;
        std::map<Uuid, std::string> values;

        static CommittedValues& shared();
        // The token kept for this record's rotation, only when it is the one the record names.
        std::optional<std::string> value(const LocalGatewayLaunchJournal::CredentialRotation& rotation);
        void store(const Uuid& rotationID, std::string token);
        void remove(const Uuid& rotationID);
    };

    struct Dependencies {
        // Runs a step under the companion-wide lifecycle admission.
        std::function<Result<Done>(const std::function<Result<Done>()>& step)> exclusive;
        std::function<Result<Done>()> requireNoPendingTransfer;
        std::function<Result<Done>()> requireRotationSupport;
        // The rotation-chain link of a confirmed rotation.
        std::function<Result<Done>(const LocalGatewayLaunchJournal::CredentialRotation& confirmed)>
            recordInitialization;
        std::function<Result<std::string>()> generate;
        CommittedValues* values = nullptr;

        // The companion's own: its admission lock, the installation's chain, the shared values.
        static Dependencies live(const LocalGatewayState& state, const StillAuthorized& stillAuthorized);
    };

    // What the recovery of an interrupted rotation reads and changes besides the journal and the
    // state directory.
    struct Recovery {
        // The rotation-chain link of a confirmed rotation.
        std::function<Result<Done>(const LocalGatewayLaunchJournal::CredentialRotation& confirmed)>
            recordInitialization;
        // Where the request's rotation stands in the installation's published chain.
        std::function<Result<LocalGatewayInitialization::LinkedRotation>(const CompanionRotationRequest& request)>
            linkedRotation;
        // Whether the launch that was to receive the token is over: its child's exit is recorded,
        // or the machine has booted since.
        std::function<bool(const LocalGatewayLaunchJournal::OriginalInspection& original)> launchEnded;
        CommittedValues* values = nullptr;

        // The companion's own: the installation's chain, its own boot as the kernel tells it, the
        // shared values.
        static Recovery live(const LocalGatewayState& state, const StillAuthorized& stillAuthorized);
        // The same, with the boot read through `identity`.
        static Recovery observing(const LocalGatewayState& state, const StillAuthorized& stillAuthorized,
                                  std::shared_ptr<const LocalGatewayProcessIdentity> identity);
    };

    // The failures of the relink of the newest confirmation after which the launch owner's
    // settling still commits an applied rotation.
    static constexpr std::array<CompanionFailure, 3> unlinkableFiles{
        CompanionFailure::setupMissing, CompanionFailure::unsafeLocalState, CompanionFailure::localStateChanged};

    LocalGatewayState state;
    LocalGatewayReadiness readiness;
    // Presents the replacement token with the current one; the gateway's body is not kept.
    std::function<Result<Done>(std::string_view presented, std::string_view replacement)> rotate;
    std::function<Result<Done>()> validateAdmission;
    Dependencies dependencies;

    // The failures passed to the app as they are, with no recovery.
    static bool definiteRefusal(const Error& error)
    {
        const auto failure = LocalGatewayReadiness::companionFailureOf(error);
        return failure
            && (*failure == CompanionFailure::rotationLimit || *failure == CompanionFailure::rotationUnsupported
                || *failure == CompanionFailure::untrustedPeer);
    }

    // The live rotation of one request (its steps in LocalOwnerRotationPerform.cpp). Fits `Perform`.
    static Result<Outcome> perform(const LocalOwnerRotation& rotation, const CompanionRotationRequest& request,
                                   const StillAuthorized& stillAuthorized);
    // The commit of a started rotation the state directory shows applied: the chain link, then the
    // journal's confirmation. Nothing while the directory does not hold the rotation's token.
    static Result<std::optional<Outcome>> finish(
        const LocalGatewayLaunchJournal::CredentialRotation& started, const LocalGatewayLaunchJournal::Intent& intent,
        const LocalGatewayState& state,
        const std::function<Result<Done>(const LocalGatewayLaunchJournal::CredentialRotation&)>& recordInitialization,
        CommittedValues& values, const StillAuthorized& stillAuthorized);
    // Links a confirmed rotation into the installation's chain; a linked one again changes nothing.
    static Result<Done> link(const LocalGatewayLaunchJournal::CredentialRotation& confirmed,
                             const LocalGatewayState& state, const StillAuthorized& stillAuthorized);
    // The second answer to a request whose rotation failed otherwise than by a definite refusal,
    // from the journal, the state directory and the chain alone: the outcome, rotationNotStarted
    // (the id was never applied and never will be), or a failure leaving the rotation as it stands
    // (its steps in LocalOwnerRotationRecover.cpp). Fits `Recover`.
    static Result<Outcome> recover(const CompanionRotationRequest& request, const LocalGatewayState& state,
                                   const Recovery& recovery, const StillAuthorized& stillAuthorized);
    // Run by the launch owner before it initializes over a held launch or retires one: relinks
    // the newest confirmation and commits an unfinished rotation the state directory shows
    // applied; an unapplied one is left started.
    static Result<Done> settleIfCommitted(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                          const LocalGatewayState& state, const StillAuthorized& stillAuthorized);
    // The same with the chain link and the values given, for tests that interpose on the link.
    static Result<Done> settleIfCommitted(
        const LocalGatewayLaunchJournal::OriginalInspection& original, const LocalGatewayState& state,
        const StillAuthorized& stillAuthorized,
        const std::function<Result<Done>(const LocalGatewayLaunchJournal::CredentialRotation&)>& link,
        CommittedValues& values);
    // SHA-256 of the token's bytes, 64 lower-case hex digits.
    static std::string digest(std::string_view token);
    // 32 bytes of the system's random source as 64 lower-case hex digits; unavailable on failure.
    static Result<std::string> generate();

    using Perform = std::function<Result<Outcome>(const LocalOwnerRotation& rotation,
                                                  const CompanionRotationRequest& request,
                                                  const StillAuthorized& stillAuthorized)>;
    using Recover = std::function<Result<Outcome>(const CompanionRotationRequest& request,
                                                  const LocalGatewayState& state, const Recovery& recovery,
                                                  const StillAuthorized& stillAuthorized)>;
    using LiveDependencies = std::function<Dependencies(const LocalGatewayState&, const StillAuthorized&)>;
    using LiveRecovery = std::function<Recovery(const LocalGatewayState&, const StillAuthorized&)>;
};

} // namespace pelorin
