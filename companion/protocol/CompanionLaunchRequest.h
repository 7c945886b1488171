#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

// The argument of startGateway and resumeGatewayLaunch. The same operationID names a launch in
// its start, every repeat of that start and its resumption.
struct CompanionLaunchRequest {
    std::int64_t schema = 2;
    Uuid operationID;
    CompanionLaunchSelection expected;

    // "invalidRequest" unless schema 2, a non-zero operation and a valid expected selection.
    CompanionCheck validate() const;

    // The receiver's reader: canonical bytes and a valid request, else "invalidRequest".
    static Expected<CompanionLaunchRequest, CompanionFailure> decode(std::string_view document);
    // The sender's writer: the checked canonical bytes, else "invalidRequest" and nothing to send.
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionLaunchRequest&) const = default;
    static auto fields()
    {
        using R = CompanionLaunchRequest;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("expected", &R::expected),
        };
    }
};

} // namespace pelorin
