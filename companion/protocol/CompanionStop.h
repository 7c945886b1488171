#pragma once

// The stop messages: the app asks the companion to stop the running launch it names by operation
// and intent digest. They travel through retireGatewayLaunch, as the service has no stop method.

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

enum class CompanionLaunchOwnerAction { stop };

constexpr auto wireCases(CompanionLaunchOwnerAction)
{
    return std::to_array<WireCase<CompanionLaunchOwnerAction>>({{CompanionLaunchOwnerAction::stop, "stop"}});
}

struct CompanionStopRequest {
    std::int64_t schema = 2;
    CompanionLaunchOwnerAction action = CompanionLaunchOwnerAction::stop;
    Uuid stopID;
    Uuid originalOperationID;
    std::string originalIntentDigest;

    // "invalidRequest" unless schema 2, two different non-zero identifiers and a digest.
    CompanionCheck validate() const;

    static Expected<CompanionStopRequest, CompanionFailure> decode(std::string_view document);
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionStopRequest&) const = default;
    static auto fields()
    {
        using R = CompanionStopRequest;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("action", &R::action),
            wire::required("stopID", &R::stopID),
            wire::required("originalOperationID", &R::originalOperationID),
            wire::required("originalIntentDigest", &R::originalIntentDigest),
        };
    }
};

// The outcome of a stop: the request repeated, and the launch as it stands afterwards.
struct CompanionStopStatus {
    std::int64_t schema = 2;
    Uuid stopID;
    Uuid originalOperationID;
    std::string originalIntentDigest;
    CompanionLaunchStatus launch;

    // "responseUnconfirmed", or the embedded launch status's own failure.
    CompanionCheck validate() const;

    bool operator==(const CompanionStopStatus&) const = default;
    static auto fields()
    {
        using S = CompanionStopStatus;
        return std::tuple{
            wire::required("schema", &S::schema),
            wire::required("stopID", &S::stopID),
            wire::required("originalOperationID", &S::originalOperationID),
            wire::required("originalIntentDigest", &S::originalIntentDigest),
            wire::required("launch", &S::launch),
        };
    }
};

// An error-only stop reply is the very document of an error-only retirement reply.
struct CompanionStopReply {
    std::int64_t schema = 2;
    std::optional<CompanionStopStatus> status;
    std::optional<CompanionFailure> error;

    static Expected<CompanionStopStatus, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionStopReply&) const = default;
    static auto fields()
    {
        using R = CompanionStopReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("status", &R::status),
            wire::optional("error", &R::error),
        };
    }
};

} // namespace pelorin
