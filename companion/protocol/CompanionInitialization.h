#pragma once

// The messages of initializeGateway: the app asks, once per operation, for the local service's
// state to be created or taken over, and learns the host and revision it now has.

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

struct CompanionInitializationRequest {
    std::int64_t schema = 2;
    Uuid operationID;

    // "invalidRequest" unless schema 2 and a non-zero operation.
    CompanionCheck validate() const;

    static Expected<CompanionInitializationRequest, CompanionFailure> decode(std::string_view document);
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionInitializationRequest&) const = default;
    static auto fields()
    {
        using R = CompanionInitializationRequest;
        return std::tuple{wire::required("schema", &R::schema), wire::required("operationID", &R::operationID)};
    }
};

// The state the initialization left behind. It has no "schema" of its own.
struct CompanionInitializationStatus {
    Uuid operationID;
    std::string hostID;
    std::string revision;

    // "responseUnconfirmed" unless a non-zero operation, a canonical non-zero host and a revision.
    CompanionCheck validate() const;
    // "invalidRequest" for an unusable request; otherwise validate(), then the same operation.
    CompanionCheck validate(const CompanionInitializationRequest& request) const;

    bool operator==(const CompanionInitializationStatus&) const = default;
    static auto fields()
    {
        using S = CompanionInitializationStatus;
        return std::tuple{
            wire::required("operationID", &S::operationID),
            wire::required("hostID", &S::hostID),
            wire::required("revision", &S::revision),
        };
    }
};

struct CompanionInitializationReply {
    std::int64_t schema = 2;
    std::optional<CompanionInitializationStatus> status;
    std::optional<CompanionFailure> error;

    // The checked status (not the reply), the carried failure, or "responseUnconfirmed".
    static Expected<CompanionInitializationStatus, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionInitializationReply&) const = default;
    static auto fields()
    {
        using R = CompanionInitializationReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("status", &R::status),
            wire::optional("error", &R::error),
        };
    }
};

namespace CompanionInitializationWire {

// Never fails: a reply that cannot be written becomes {"error":"unavailable","schema":2}.
std::string encodeReply(const CompanionInitializationReply& reply);

} // namespace CompanionInitializationWire

} // namespace pelorin
