#pragma once

#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLocalEndpoint.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

struct CompanionOwnerRequest;

// What an authorization gives the app: the owner token of the local gateway and its loopback
// endpoint, bound to the host, revision and operation of the request. The token is a credential,
// so no text form of a connection shows it or the endpoint.
struct CompanionOwnerConnection {
    Uuid operationID;
    std::string hostID;
    std::string revision;
    CompanionLocalEndpoint endpoint;
    std::string token;

    static constexpr std::string_view description = "Private local owner connection";

    // "responseUnconfirmed" unless it answers exactly this request with a well-formed token and
    // an endpoint valid for its host.
    CompanionCheck validate(const CompanionOwnerRequest& request) const;

    bool operator==(const CompanionOwnerConnection&) const = default;
    static auto fields()
    {
        using C = CompanionOwnerConnection;
        return std::tuple{
            wire::required("operationID", &C::operationID),
            wire::required("hostID", &C::hostID),
            wire::required("revision", &C::revision),
            wire::required("endpoint", &C::endpoint),
            wire::required("token", &C::token),
        };
    }
};

std::ostream& operator<<(std::ostream& out, const CompanionOwnerConnection& connection);

} // namespace pelorin
