#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionOwnerConnection.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace pelorin {

struct CompanionOwnerRequest;

// The reply of authorizeLocalOwner: exactly one of connection and error. Written with
// CompanionWire::encode.
struct CompanionOwnerReply {
    std::int64_t schema = 2;
    std::optional<CompanionOwnerConnection> connection;
    std::optional<CompanionFailure> error;

    // The app's reader: the connection checked against the request it answers, the carried
    // failure, or "responseUnconfirmed".
    static Expected<CompanionOwnerConnection, CompanionFailure> decode(std::string_view document,
                                                                       const CompanionOwnerRequest& request);

    bool operator==(const CompanionOwnerReply&) const = default;
    static auto fields()
    {
        using R = CompanionOwnerReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("connection", &R::connection),
            wire::optional("error", &R::error),
        };
    }
};

} // namespace pelorin
