#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::fsgate {

// The limits fixed at start; every one is reported in the hello, in this order.
struct Limits {
    std::uint64_t maxDepth = 32;
    std::uint64_t maxFileBytes = 262144;
    std::uint64_t maxOutputBytes = 524288;
    std::uint64_t maxTotalBytes = 16777216;
    std::uint64_t maxEntries = 50000;
    std::uint64_t maxResults = 500;
    std::uint64_t maxOps = 1000;
    std::uint64_t opMs = 5000;
    std::uint64_t sessionMs = 600000;
    std::uint64_t maxScanFileBytes = 1048576;
    std::uint64_t maxScanBytes = 67108864;

    bool operator==(const Limits&) const = default;
};

inline constexpr std::size_t kLimitCount = 11;

struct Options {
    std::string root;
    std::uint64_t rootDev = 0;
    std::uint64_t rootIno = 0;
    Limits limits;
};

// A decimal number of 1 to 20 digits without a leading zero ("0" itself allowed) that fits in
// 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text);

// The command line (program name first); nothing when it is a usage error (status 64).
std::optional<Options> parse_options(int argc, const char* const* argv);

} // namespace pelorin::fsgate
