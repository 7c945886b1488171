#pragma once

#include "companion/protocol/CompanionFailure.h"

#include <optional>
#include <string>

namespace pelorin {

// Why a document could not be read or written: one of the protocol's codes, or the JSON reader's
// or writer's own complaint, which each side turns into its own code (a request reader into
// "invalidRequest", a reply reader into "responseUnconfirmed").
struct CompanionWireError {
    std::optional<CompanionFailure> failure;
    std::string reason;

    CompanionFailure orElse(CompanionFailure code) const { return failure.value_or(code); }
    bool operator==(const CompanionWireError&) const = default;
};

} // namespace pelorin
