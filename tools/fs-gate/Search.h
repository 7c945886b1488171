#pragma once

#include "base/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelorin::fsgate {

struct OpContext;

// The part of a search that outlives one file.
struct SearchState {
    std::span<const std::uint8_t> needle;  // 1 to 1024 bytes
    std::uint64_t resultLimit = 0;
    std::uint64_t matches = 0;
    std::uint64_t scanned = 0;  // bytes scanned in this operation
};

// Scans one admitted file for every occurrence of the needle and appends a `match` field for
// each, within the operation's limits. Closes the file.
void search_file(OpContext& context, UniqueFd file, std::span<const std::uint8_t> path, SearchState& state);

} // namespace pelorin::fsgate
