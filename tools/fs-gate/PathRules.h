#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelorin::fsgate {

inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxComponents = 64;

// A request path cut into its components, each a (start, length) pair into the path bytes.
struct PathComponents {
    struct Component {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    std::array<Component, kMaxComponents> items{};
    std::size_t count = 0;
};

// Checks a request path word by word and splits it; gives the refusal word of the first rule
// broken, or nothing. An empty path has no components: it names the root.
std::string_view split_path(std::span<const std::uint8_t> path, std::uint64_t maxDepth, PathComponents& out);

} // namespace pelorin::fsgate
