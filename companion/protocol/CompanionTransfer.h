/*
 * Each enumeration has a wireCases table that fixes its spelling on the wire, and each record a
 * fields() table from which the codec both reads and writes it. The tables settle names, types and
 * presence; which optional members belong together is a further rule, noted beside the members,
 * that the tables cannot express. The order of the enumerators means nothing on the wire, since
 * values travel by name.
 */
#pragma once

// The messages of inspectGatewayTransfer and performGatewayTransfer: the hand-over of the gateway
// state directory from the earlier service (the "fixed service") to the companion-run gateway,
// and back. These records fix only what the messages carry and which combinations hold.

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelorin {

enum class CompanionTransferAction { prepare, cancel, finish, requestRestore, finishRestore };

// The argument only picks the overload by its type; its value is not read. A new enumerator needs
// a row here, as the array takes its length from the rows and not from the enumeration.
constexpr auto wireCases(CompanionTransferAction)
{
    using A = CompanionTransferAction;
    return std::to_array<WireCase<A>>({
        {A::prepare, "prepare"},
        {A::cancel, "cancel"},
        {A::finish, "finish"},
        {A::requestRestore, "requestRestore"},
        {A::finishRestore, "finishRestore"},
    });
}

enum class CompanionTransferPhase {
    none,
    preparing,
    waitingForRestart,
    readyToFinish,
    preserving,
    finished,
    restoreWaitingForRestart,
    restoreReady,
    restoring,
    restored,
    blocked,
};

constexpr auto wireCases(CompanionTransferPhase)
{
    using P = CompanionTransferPhase;
    return std::to_array<WireCase<P>>({
        {P::none, "none"},
        {P::preparing, "preparing"},
        {P::waitingForRestart, "waitingForRestart"},
        {P::readyToFinish, "readyToFinish"},
        {P::preserving, "preserving"},
        {P::finished, "finished"},
        {P::restoreWaitingForRestart, "restoreWaitingForRestart"},
        {P::restoreReady, "restoreReady"},
        {P::restoring, "restoring"},
        {P::restored, "restored"},
        {P::blocked, "blocked"},
    });
}

// There is no catch-all value. A name outside the table fails the whole record, not just this
// member: inside a reply, "x" gives the reason status: blockedReason: "x" is not a known value. A
// peer with an older table therefore cannot decode a status that has a newly added reason.
enum class CompanionTransferBlockedReason {
    bootUnreadable,
    plistUnreadable,
    plistChanged,
    overrideUnknown,
    fixedServiceRunning,
    nativeOriginalHeld,
    storageUnverified,
    disableFailed,
    enableFailed,
    bootstrapFailed,
    identityChanged,
    sameBoot,
    restorePending,
    bootChanged,
    rotationInProgress,
};

constexpr auto wireCases(CompanionTransferBlockedReason)
{
    using B = CompanionTransferBlockedReason;
    return std::to_array<WireCase<B>>({
        {B::bootUnreadable, "bootUnreadable"},
        {B::plistUnreadable, "plistUnreadable"},
        {B::plistChanged, "plistChanged"},
        {B::overrideUnknown, "overrideUnknown"},
        {B::fixedServiceRunning, "fixedServiceRunning"},
        {B::nativeOriginalHeld, "nativeOriginalHeld"},
        {B::storageUnverified, "storageUnverified"},
        {B::disableFailed, "disableFailed"},
        {B::enableFailed, "enableFailed"},
        {B::bootstrapFailed, "bootstrapFailed"},
        {B::identityChanged, "identityChanged"},
        {B::sameBoot, "sameBoot"},
        {B::restorePending, "restorePending"},
        {B::bootChanged, "bootChanged"},
        {B::rotationInProgress, "rotationInProgress"},
    });
}

// unknown travels as a value of its own and is also the starting value in CompanionTransferStatus,
// so a status nobody filled in claims neither absent nor disabled.
enum class CompanionFixedServiceState { absent, enabled, disabled, unknown };

constexpr auto wireCases(CompanionFixedServiceState)
{
    using F = CompanionFixedServiceState;
    return std::to_array<WireCase<F>>(
        {{F::absent, "absent"}, {F::enabled, "enabled"}, {F::disabled, "disabled"}, {F::unknown, "unknown"}});
}

// notAdopted is a statement about the key, while an empty ownerKey in the status makes none and
// leaves the member out of the text.
enum class CompanionTransferOwnerKey { adopted, rotated, notAdopted, changed, unpinnable };

constexpr auto wireCases(CompanionTransferOwnerKey)
{
    using K = CompanionTransferOwnerKey;
    return std::to_array<WireCase<K>>({
        {K::adopted, "adopted"},
        {K::rotated, "rotated"},
        {K::notAdopted, "notAdopted"},
        {K::changed, "changed"},
        {K::unpinnable, "unpinnable"},
    });
}

// One record serves five actions, and action decides which optionals go with it. prepare carries
// expected and no restoreID; requestRestore carries restoreID but neither expected nor
// retainedGeneration; cancel carries none of the three.
struct CompanionTransferRequest {
    // The 2 fills in records built in code. On reading, the member is required, so a document
    // without it fails instead of being taken as 2.
    std::int64_t schema = 2;
    CompanionTransferAction action = CompanionTransferAction::prepare;
    Uuid transferID;                       // the same in every step of a transfer and its restore
    std::optional<Uuid> restoreID;         // exactly with requestRestore and finishRestore
    std::optional<CompanionLaunchSelection> expected; // exactly with prepare
    // Unlike expected, this may also be absent where it is allowed, so a reader has to handle
    // prepare and finish without it.
    std::optional<Uuid> retainedGeneration;           // only with prepare and finish

    // "invalidRequest", also for a faulty expected selection.
    CompanionCheck validate() const;

    static Expected<CompanionTransferRequest, CompanionFailure> decode(std::string_view document);
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionTransferRequest&) const = default;
    // A member left out of this table is neither written nor read. After a round trip it is back
    // at its default, and operator== then gives false for a record that had another value there.
    static auto fields()
    {
        using R = CompanionTransferRequest;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("action", &R::action),
            wire::required("transferID", &R::transferID),
            wire::optional("restoreID", &R::restoreID),
            wire::optional("expected", &R::expected),
            wire::optional("retainedGeneration", &R::retainedGeneration),
        };
    }
};

struct CompanionTransferStatus {
    std::int64_t schema = 2;
    CompanionTransferPhase phase = CompanionTransferPhase::none;
    std::optional<Uuid> transferID;
    std::optional<Uuid> restoreID;
    std::optional<Uuid> cancelledTransferID; // only in phase none
    CompanionFixedServiceState fixedService = CompanionFixedServiceState::unknown;
    // Three-valued, like the next two: true, false or not stated. Testing the optional itself asks
    // whether a value is there, not whether it is true; a missing key and null both read as not
    // stated.
    std::optional<bool> fixedServiceLoaded;
    std::optional<bool> originallyDisabled;
    std::optional<bool> sameBoot;
    std::vector<Uuid> retainedNativeGenerations;
    std::optional<CompanionLaunchSelection> selection;
    std::optional<CompanionTransferBlockedReason> blockedReason; // exactly in phase blocked
    std::optional<CompanionTransferOwnerKey> ownerKey;           // only in phase finished

    // The vector coder takes an array of any length, so this bound has to be checked apart from
    // the decoding.
    static constexpr std::size_t maximumRetainedGenerations = 64;

    // "responseUnconfirmed"; a faulty selection fails as the selection's own check does.
    CompanionCheck validate() const;

    bool operator==(const CompanionTransferStatus&) const = default;
    static auto fields()
    {
        using S = CompanionTransferStatus;
        return std::tuple{
            wire::required("schema", &S::schema),
            wire::required("phase", &S::phase),
            wire::optional("transferID", &S::transferID),
            wire::optional("restoreID", &S::restoreID),
            wire::optional("cancelledTransferID", &S::cancelledTransferID),
            wire::required("fixedService", &S::fixedService),
            wire::optional("fixedServiceLoaded", &S::fixedServiceLoaded),
            wire::optional("originallyDisabled", &S::originallyDisabled),
            wire::optional("sameBoot", &S::sameBoot),
            wire::required("retainedNativeGenerations", &S::retainedNativeGenerations),
            wire::optional("selection", &S::selection),
            wire::optional("blockedReason", &S::blockedReason),
            wire::optional("ownerKey", &S::ownerKey),
        };
    }
};

// Both status and error are optional to the codec, so {"schema":2} and a reply holding the two
// together pass the field table. Telling such replies apart is left to the step after it.
struct CompanionTransferReply {
    std::int64_t schema = 2;
    std::optional<CompanionTransferStatus> status;
    std::optional<CompanionFailure> error;

    // The checked status, the carried failure, or "responseUnconfirmed". It does not compare the
    // status with a request.
    static Expected<CompanionTransferStatus, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionTransferReply&) const = default;
    static auto fields()
    {
        using R = CompanionTransferReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("status", &R::status),
            wire::optional("error", &R::error),
        };
    }
};

namespace CompanionTransferWire {

// Never fails: a reply that cannot be written becomes {"error":"unavailable","schema":2}.
std::string encodeReply(const CompanionTransferReply& reply);

} // namespace CompanionTransferWire

} // namespace pelorin
