#pragma once

// The retirement messages: the app asks the companion to retire a launch that has ended, named by
// its operation and intent digest.

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

// Why the launch could be retired: its gateway process exited, or the computer restarted.
enum class CompanionRetirementDisposition { childExit, bootChange };

constexpr auto wireCases(CompanionRetirementDisposition)
{
    using D = CompanionRetirementDisposition;
    return std::to_array<WireCase<D>>({{D::childExit, "childExit"}, {D::bootChange, "bootChange"}});
}

struct CompanionRetirementRequest {
    std::int64_t schema = 2;
    Uuid retirementID;
    Uuid originalOperationID;
    std::string originalIntentDigest;

    // "invalidRequest" unless schema 2, two different non-zero identifiers and a digest.
    CompanionCheck validate() const;

    static Expected<CompanionRetirementRequest, CompanionFailure> decode(std::string_view document);
    Expected<std::string, CompanionFailure> write() const;

    bool operator==(const CompanionRetirementRequest&) const = default;
    static auto fields()
    {
        using R = CompanionRetirementRequest;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("retirementID", &R::retirementID),
            wire::required("originalOperationID", &R::originalOperationID),
            wire::required("originalIntentDigest", &R::originalIntentDigest),
        };
    }
};

struct CompanionRetirementStatus {
    std::int64_t schema = 2;
    Uuid retirementID;
    Uuid originalOperationID;
    std::string originalIntentDigest;
    CompanionRetirementDisposition disposition = CompanionRetirementDisposition::childExit;
    bool completed = false; // false while the retirement is recorded and unfinished
    CompanionLaunchStatus launch;

    // "responseUnconfirmed", or the embedded launch status's own failure.
    CompanionCheck validate() const;

    bool operator==(const CompanionRetirementStatus&) const = default;
    static auto fields()
    {
        using S = CompanionRetirementStatus;
        return std::tuple{
            wire::required("schema", &S::schema),
            wire::required("retirementID", &S::retirementID),
            wire::required("originalOperationID", &S::originalOperationID),
            wire::required("originalIntentDigest", &S::originalIntentDigest),
            wire::required("disposition", &S::disposition),
            wire::required("completed", &S::completed),
            wire::required("launch", &S::launch),
        };
    }
};

struct CompanionRetirementReply {
    std::int64_t schema = 2;
    std::optional<CompanionRetirementStatus> status;
    std::optional<CompanionFailure> error;

    static Expected<CompanionRetirementStatus, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionRetirementReply&) const = default;
    static auto fields()
    {
        using R = CompanionRetirementReply;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::optional("status", &R::status),
            wire::optional("error", &R::error),
        };
    }
};

} // namespace pelorin
