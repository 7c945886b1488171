#pragma once

// The per-request proof that the gateway behind the private socket is the node process of the
// agent's own recorded launch: captured once per request from the launch journal, the verified
// package and a deadline, then validated again before every later step. On the authorization
// path it also takes the gateway's readiness offer and records the node as ready.
//
// Every check reads the journal, the state directory, the package, the launch configuration and
// the process table afresh, and its first failure ends the request. The request is one step of
// the package check: its first check reads the package and the node in full, its later checks
// look at each file by status and read again what changed, and nothing read outlives the request.
// The value is immutable and its callbacks may run on any thread.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayLaunchConfiguration.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLocalEndpoint.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin {

class LocalGatewayReadiness {
public:
    using Journal = LocalGatewayLaunchJournal;
    using Package = LocalGatewayPackageSelection;
    using Configuration = LocalGatewayLaunchConfiguration;
    using ProcessSnapshot = LocalGatewayProcessIdentity::Snapshot;
    using Observation = LocalGatewayProcessIdentity::Observation;

    // Its own refusals are companion failures; those of the parts it relies on pass unchanged.
    using Error = std::variant<CompanionFailure, Journal::Failure, Package::Failure, Configuration::Failure>;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;
    using StillAuthorized = std::function<bool()>;

    // How long one readiness lives, in nanoseconds of uptime.
    static constexpr std::uint64_t lifetime = 15'000'000'000;

    // The gateway's readiness offer (LocalGatewayReadinessOffer.h).
    struct Listener;
    struct Offer;
    // Compact JSON, members in ascending key order, "/" unescaped.
    template <wire::Record R>
    static Expected<std::string, CompanionFailure> canonical(const R& value);
    static Expected<std::string, CompanionFailure> canonical(const std::vector<Listener>& listeners);

    struct Dependencies {
        // The gateway package as it verifies now, within the request's step.
        std::function<Package::Result<Package::Selection>(const Package::Step& step)> package;
        // What the process with this pid is now.
        std::function<Observation(std::int32_t pid)> observe;
        // The process is the package's node runtime, as released; within the request's step.
        std::function<Result<Done>(const ProcessSnapshot& process, const Package::Selection& selection,
                                   const Package::Step& step)>
            verifyNode;
        // Nanoseconds of CLOCK_MONOTONIC.
        std::function<std::uint64_t()> now;
        // The socket file and its folders still carry the recorded identities.
        std::function<CompanionCheck(const LocalGatewayState&, const LocalGatewaySocketBinding::Snapshot&)>
            validateSocket;
        // Two agreeing observations of the launch configuration, and the digest of the first.
        std::function<Configuration::Result<Configuration::Current>(const LocalGatewayState&)> configuration;

        static Dependencies live();
    };

    // Nothing when the journal holds no launch (missing or pristine); a validated readiness for
    // a live original launch; refused otherwise.
    static Result<std::optional<LocalGatewayReadiness>> capture(const LocalGatewayState& state,
                                                                StillAuthorized stillAuthorized,
                                                                Dependencies dependencies);
    // For a rotation: the node must already be recorded ready; an unfinished rotation is allowed.
    static Result<LocalGatewayReadiness> captureForRotation(const LocalGatewayState& state,
                                                            StillAuthorized stillAuthorized,
                                                            Dependencies dependencies);

    // The running node, while the launch is the captured one with no rotation since.
    Result<ProcessSnapshot> validate() const;
    // The same, with rotations allowed to move on and the token revision left unchecked.
    Result<ProcessSnapshot> validateForRotation() const;

    // Checks the offer against the launch and the endpoint and records node-ready.json.
    // `validateCredential` fails when the caller's own view of the credential changed.
    Result<Done> accept(std::string_view offer, const CompanionLocalEndpoint& endpoint,
                        const std::function<Result<Done>()>& validateCredential) const;

    // The companion failure an error carries, if it is one.
    static std::optional<CompanionFailure> companionFailureOf(const Error& error);

    // Passes only while the journal holds no launch.
    static Result<Done> requireUnowned(const LocalGatewayState& state);

    const LocalGatewayState& state() const { return state_; }
    const Journal::OriginalInspection& original() const { return original_; }
    const Package::Selection& selection() const { return selection_; }
    std::uint64_t absoluteDeadline() const { return absoluteDeadline_; }
    // The socket recorded by the launch's spawn attempt; every captured readiness has one.
    const LocalGatewaySocketBinding::Snapshot& socket() const { return original_.records.attempt->socket; }

private:
    LocalGatewayReadiness(LocalGatewayState state, Journal::OriginalInspection original, Package::Selection selection,
                          Package::Step step, std::uint64_t absoluteDeadline, Dependencies dependencies,
                          StillAuthorized stillAuthorized);

    static Result<Journal::Inspection> inspect(const LocalGatewayState& state);
    static Result<LocalGatewayReadiness> assemble(const LocalGatewayState& state, Journal::OriginalInspection original,
                                                  StillAuthorized stillAuthorized, Dependencies dependencies);
    Result<Journal::OriginalInspection> currentOriginal(const std::set<Journal::PendingRecord>& allowed) const;
    Result<ProcessSnapshot> validateCurrent(const std::optional<std::string>& revision) const;

    LocalGatewayState state_;
    Journal::OriginalInspection original_;
    Package::Selection selection_;
    // What this request has read of the package; shared by its copies, made with it.
    Package::Step step_;
    std::uint64_t absoluteDeadline_ = 0;
    Dependencies dependencies_;
    StillAuthorized stillAuthorized_;
};

// Compact JSON with every object's members in ascending key order and "/" unescaped: the form the
// offer is checked against and the listener digest is taken over.
template <wire::Record R>
Expected<std::string, CompanionFailure> LocalGatewayReadiness::canonical(const R& value)
{
    try {
        return wire::sortedText(wire::encodeRecord(value));
    } catch (...) {
        return Unexpected{CompanionFailure::gatewayUnverified};
    }
}

} // namespace pelorin
