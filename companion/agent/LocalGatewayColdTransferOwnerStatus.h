#pragma once

// The transfer owner's status: what the journal, the launch journal, the fixed service and the
// current boot say now, read afresh on every call.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pelorin {

class LocalGatewayColdTransferOwnerStatus {
public:
    using Owner = LocalGatewayColdTransferOwner;
    using Journal = Owner::Journal;
    using Step = Owner::Step;
    using Kind = Owner::Kind;
    using ProcessSnapshot = Owner::ProcessSnapshot;
    using Selection = Owner::Selection;
    using Phase = Owner::Phase;
    using BlockedReason = Owner::BlockedReason;
    using FixedServiceState = Owner::FixedServiceState;
    using OwnerKey = Owner::OwnerKey;
    using Failure = Owner::Failure;
    using Error = Owner::Error;
    template <class T>
    using Result = Owner::Result<T>;
    using Done = Owner::Done;
    using StillAuthorized = Owner::StillAuthorized;
    using Status = Owner::Status;
    using Identity = Owner::Identity;
    using Fixed = Owner::Fixed;
    using Resolution = Owner::Resolution;
    static constexpr const Uuid& zero = Owner::zero;

    // Works through `site`, on the owner's turn; `site` must outlive this.
    explicit LocalGatewayColdTransferOwnerStatus(Owner::Site& site) : site_(site) {}

    // The status on the turn the caller holds.
    Result<Status> inspect(std::optional<BlockedReason> blocked);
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

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Owner::Site& site_;
};

} // namespace pelorin
