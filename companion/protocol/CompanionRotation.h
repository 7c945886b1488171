#pragma once

// The messages of rotateOwnerCredential: the app asks the companion to replace the local
// gateway's owner token, naming the host and the revision of the token it holds now.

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

struct CompanionRotationRequest {
    std::int64_t schema = 2;
    Uuid rotationID;
    std::string expectedHostID;
    std::string expectedRevision;

    // "invalidRequest" unless schema 2, a non-zero rotation, a canonical non-zero host and a
    // revision.
    CompanionCheck validate() const;

    static Expected<CompanionRotationRequest, CompanionFailure> decode(std::string_view document);
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionRotationRequest&) const = default;
    static auto fields()
    {
        using R = CompanionRotationRequest;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("rotationID", &R::rotationID),
            wire::required("expectedHostID", &R::expectedHostID),
            wire::required("expectedRevision", &R::expectedRevision),
        };
    }
};

// The revision of the new owner token.
struct CompanionRotationStatus {
    Uuid rotationID;
    std::string hostID;
    std::string revision;

    // "responseUnconfirmed" unless a non-zero rotation, a canonical non-zero host and a revision.
    CompanionCheck validate() const;
    // The answer to this request: both checked again, the same rotation and host, and a token
    // that really changed. Anything else is "responseUnconfirmed".
    CompanionCheck validate(const CompanionRotationRequest& request) const;

    bool operator==(const CompanionRotationStatus&) const = default;
    static auto fields()
    {
        using S = CompanionRotationStatus;
        return std::tuple{
            wire::required("rotationID", &S::rotationID),
            wire::required("hostID", &S::hostID),
            wire::required("revision", &S::revision),
        };
    }
};

struct CompanionRotationReply {
    std::int64_t schema = 2;
    std::optional<CompanionRotationStatus> status;
    std::optional<CompanionFailure> error;

    // The checked status, the carried failure, or "responseUnconfirmed". It does not compare the
    // status with the request.
    static Expected<CompanionRotationStatus, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionRotationReply&) const = default;
    static auto fields()
    {
        using R = CompanionRotationReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("status", &R::status),
            wire::optional("error", &R::error),
        };
    }
};

namespace CompanionRotationWire {

// Never fails: a reply that cannot be written becomes {"error":"unavailable","schema":2}.
std::string encodeReply(const CompanionRotationReply& reply);

} // namespace CompanionRotationWire

} // namespace pelorin
