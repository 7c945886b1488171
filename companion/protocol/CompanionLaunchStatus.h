#pragma once

#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <optional>
#include <string>
#include <tuple>

namespace pelorin {

struct CompanionLaunchRequest;

// The launch owner's phases under the same names; "available" is the one phase without a launch
// operation.
enum class CompanionLaunchPhase { available, originalHeld, preparing, executionAdmitted, stoppedObserved };

constexpr auto wireCases(CompanionLaunchPhase)
{
    using P = CompanionLaunchPhase;
    return std::to_array<WireCase<P>>({
        {P::available, "available"},
        {P::originalHeld, "originalHeld"},
        {P::preparing, "preparing"},
        {P::executionAdmitted, "executionAdmitted"},
        {P::stoppedObserved, "stoppedObserved"},
    });
}

// Whether the recorded launch may be retired: "ready" once it has ended, "pending" while a
// recorded retirement is unfinished.
enum class CompanionRetirementAvailability { unavailable, ready, pending };

constexpr auto wireCases(CompanionRetirementAvailability)
{
    using A = CompanionRetirementAvailability;
    return std::to_array<WireCase<A>>({{A::unavailable, "unavailable"}, {A::ready, "ready"}, {A::pending, "pending"}});
}

// Where the one local gateway launch stands, as the companion reports it.
struct CompanionLaunchStatus {
    CompanionLaunchSelection selection;
    std::optional<Uuid> operationID;
    CompanionLaunchPhase phase = CompanionLaunchPhase::available;
    CompanionRetirementAvailability retirement = CompanionRetirementAvailability::unavailable;
    std::optional<std::string> intentDigest;
    std::optional<bool> stoppedByBootChange; // sent only as true

    // "responseUnconfirmed" for an inconsistent status; a faulty selection fails as the
    // selection's own check does ("invalidRequest").
    CompanionCheck validate() const;
    // validate(), then: the answer to this very request, with a launch under way.
    CompanionCheck validate(const CompanionLaunchRequest& request) const;

    bool operator==(const CompanionLaunchStatus&) const = default;
    static auto fields()
    {
        using S = CompanionLaunchStatus;
        return std::tuple{
            wire::required("selection", &S::selection),
            wire::optional("operationID", &S::operationID),
            wire::required("phase", &S::phase),
            wire::required("retirement", &S::retirement),
            wire::optional("intentDigest", &S::intentDigest),
            wire::optional("stoppedByBootChange", &S::stoppedByBootChange),
        };
    }
};

} // namespace pelorin
