#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace pelorin {

// The reply of inspectGatewayLaunch, startGateway and resumeGatewayLaunch: exactly one of status
// and error. CompanionLaunchWire::encodeReply writes it.
struct CompanionLaunchReply {
    std::int64_t schema = 2;
    std::optional<CompanionLaunchStatus> status;
    std::optional<CompanionFailure> error;

    // The checked status, the carried failure, or "responseUnconfirmed". A start or resume
    // checks the status against its request afterwards.
    static Expected<CompanionLaunchStatus, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionLaunchReply&) const = default;
    static auto fields()
    {
        using R = CompanionLaunchReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("status", &R::status),
            wire::optional("error", &R::error),
        };
    }
};

} // namespace pelorin
