#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

// The reply of inspect: whether the local service is set up and, if so, its host and current
// revision. Written with CompanionWire::encode, not on the launch wire.
struct CompanionInspection {
    std::int64_t schema = 2;
    std::optional<std::string> hostID;
    std::optional<std::string> revision;
    std::optional<CompanionFailure> error;

    bool available() const;

    // The app's reader: an available inspection, the carried failure, or "responseUnconfirmed".
    static Expected<CompanionInspection, CompanionFailure> decode(std::string_view document);

    bool operator==(const CompanionInspection&) const = default;
    static auto fields()
    {
        using I = CompanionInspection;
        return std::tuple{
            wire::required("schema", &I::schema),
            wire::optional("hostID", &I::hostID),
            wire::optional("revision", &I::revision),
            wire::optional("error", &I::error),
        };
    }
};

} // namespace pelorin
