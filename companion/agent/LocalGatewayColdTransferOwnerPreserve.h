#pragma once

// Keeping the state directory as a generation and writing one back, each step's receipt recorded.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <string>

namespace pelorin {

class LocalGatewayColdTransferOwnerPreserve {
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
    explicit LocalGatewayColdTransferOwnerPreserve(Owner::Site& site) : site_(site) {}

    // The state directory kept as generation `generationID`, its receipt `step` recorded; the
    // manifest's digest.
    Result<std::string> preserve(const Uuid& generationID, Step step, const Journal::Inspection& inspection,
                                 const Journal::Intent& intent, const Identity& identity,
                                 const StillAuthorized& stillAuthorized);
    // Generation `from` written back over the state directory, checked against the generation
    // `preserved` just kept of it; receipt `step` records `from` and the written manifest's digest.
    Result<Done> writeBack(const Uuid& from, const Uuid& preserved, Step step, const Journal::Intent& intent,
                           const Identity& identity, const StillAuthorized& stillAuthorized);

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Owner::Site& site_;
};

} // namespace pelorin
