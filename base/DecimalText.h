#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin {

// A whole number in its one decimal spelling: digits only (no sign, space or other character),
// and no leading zero but in "0" itself. None for any other text, or for a number above `maximum`.
constexpr std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t maximum = UINT64_MAX)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (digit > maximum || value > (maximum - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace pelorin
