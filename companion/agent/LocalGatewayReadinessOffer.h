#pragma once

// The document the gateway publishes at "setup/local-ready" once it serves its owner over loopback
// TLS. The companion never writes one; it reads it strictly, and compares it with its own launch
// record before it believes the gateway is ready.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelorin {

// One network listener of the gateway other than its loopback TLS origin.
struct LocalGatewayReadiness::Listener {
    std::string address;  // numeric IPv4 or IPv6, no zone
    std::int64_t port = 0;

    bool operator==(const Listener&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("address", &Listener::address), wire::required("port", &Listener::port)};
    }
};

struct LocalGatewayReadiness::Offer {
    std::int64_t schema = 1;
    std::string policy;
    std::string operationID;  // lower-case UUID text
    std::string intentDigest;
    std::string executionGateDigest;
    std::int32_t nodePID = 0;
    std::string hostID;
    std::string incarnationID;
    std::string origin;
    std::string certificateSHA256;
    std::vector<Listener> ordinaryListeners;

    bool operator==(const Offer&) const = default;
    static auto fields()
    {
        using O = Offer;
        return std::tuple{
            wire::required("schema", &O::schema),
            wire::required("policy", &O::policy),
            wire::required("operationID", &O::operationID),
            wire::required("intentDigest", &O::intentDigest),
            wire::required("executionGateDigest", &O::executionGateDigest),
            wire::required("nodePID", &O::nodePID, RecordInteger<std::int32_t>{}),
            wire::required("hostID", &O::hostID),
            wire::required("incarnationID", &O::incarnationID),
            wire::required("origin", &O::origin),
            wire::required("certificateSHA256", &O::certificateSHA256),
            wire::required("ordinaryListeners", &O::ordinaryListeners),
        };
    }

    static constexpr std::string_view readyPolicy = "gateway-transport-ready-v1";
    static constexpr std::size_t limit = 8192;

    // Only the one canonical spelling of a valid offer is read; every fault is "gatewayUnverified".
    static Expected<Offer, CompanionFailure> decode(std::string_view document);

    // Numeric IPv4 or IPv6 text of at most 45 bytes, without a zone suffix.
    static bool numericAddress(std::string_view text);
};

} // namespace pelorin
