#pragma once

// What ties a running gateway runtime to its journaled launch: the operation, the digests of its
// intent and execution-gate records, the process that runs the runtime and the configuration
// digest it was given. The gateway child writes it into the runtime's environment right before it
// replaces itself; the runtime repeats its values when it reports ready, and every program it
// starts inherits it, so that the agent can tell the launch's processes by their operation.

#include "base/Expected.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

struct LocalGatewayLaunchBinding {
    static constexpr std::string_view environmentVariable = "VANTRA_LOCAL_LAUNCH_BINDING";
    // The largest document; one byte more is refused.
    static constexpr std::size_t limit = 1024;

    std::int64_t schema = 1;
    std::string operationID;  // lower-case UUID text, never the zero UUID
    std::string intentDigest;
    std::string executionGateDigest;
    std::int32_t nodePID = 0;
    std::string configSelectionDigest;

    bool operator==(const LocalGatewayLaunchBinding&) const = default;
    static auto fields()
    {
        using R = LocalGatewayLaunchBinding;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("executionGateDigest", &R::executionGateDigest),
            wire::required("nodePID", &R::nodePID, RecordInteger<std::int32_t>{}),
            wire::required("configSelectionDigest", &R::configSelectionDigest),
        };
    }

    // Checks every value, then writes compact JSON with sorted keys and "/" as it is. Every
    // refusal, a document longer than `limit` included, is invalidRequest.
    Expected<std::string, CompanionFailure> canonicalData() const;

    // The operation a document written by canonicalData names; none for anything else.
    static std::optional<std::string> operationOf(std::string_view document);

    // The last step of canonicalData: the written document, or invalidRequest past `limit`.
    static Expected<std::string, CompanionFailure> bounded(std::string document);
};

} // namespace pelorin
