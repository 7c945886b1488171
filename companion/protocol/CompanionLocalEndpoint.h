#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelorin {

// How the app reaches the local gateway: its HTTPS origin on 127.0.0.1 and the leaf certificate
// the app pins instead of trusting an authority. The record has its own version, "schema" 1.
struct CompanionLocalEndpoint {
    std::int64_t schema = 1;
    std::string hostID;
    Uuid incarnationID; // the gateway incarnation that reported itself ready; travels in lower case
    std::string origin;
    std::vector<std::uint8_t> certificateDER;

    static constexpr std::size_t recordLimit = 65536;
    static constexpr std::size_t certificateLimit = 16384;

    // Every fault, whatever its cause, is "responseUnconfirmed"; nothing of a refused record is
    // kept.
    static Expected<CompanionLocalEndpoint, CompanionFailure> decode(std::string_view document,
                                                                     std::string_view expectedHostID);
    CompanionCheck validate(std::string_view expectedHostID) const;

    bool operator==(const CompanionLocalEndpoint&) const = default;
    static auto fields()
    {
        using E = CompanionLocalEndpoint;
        return std::tuple{
            wire::required("schema", &E::schema),
            wire::required("hostID", &E::hostID),
            wire::required("incarnationID", &E::incarnationID, wire::LowerUuid{}),
            wire::required("origin", &E::origin),
            wire::required("certificateDER", &E::certificateDER, wire::Base64Bytes{}),
        };
    }
};

} // namespace pelorin
