#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionWireError.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

// The argument of authorizeLocalOwner: the app asks to become the local owner of the host and
// revision its inspection showed, under a fresh operation. Written with CompanionWire::encode.
struct CompanionOwnerRequest {
    std::int64_t schema = 2;
    Uuid operationID; // either letter case on reading
    std::string expectedHostID;
    std::string expectedRevision;

    static constexpr std::size_t limit = 4096;

    // The agent's reader, and the app's check of its own bytes before sending. "invalidRequest"
    // for every rule broken; the JSON reader's own refusals come back without a code, and the
    // agent answers those with "invalidRequest" too.
    static Expected<CompanionOwnerRequest, CompanionWireError> decode(std::string_view document);
    // The sender's writer: the bytes, once they read back, else "invalidRequest".
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionOwnerRequest&) const = default;
    static auto fields()
    {
        using R = CompanionOwnerRequest;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("expectedHostID", &R::expectedHostID),
            wire::required("expectedRevision", &R::expectedRevision),
        };
    }
};

} // namespace pelorin
