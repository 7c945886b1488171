#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// A UUID value: sixteen bytes. Text comes only in the hyphenated 8-4-4-4-12 form; which letter
// case a message accepts or writes is the message's own rule, so both spellings are offered.
class Uuid {
public:
    constexpr Uuid() = default;
    constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // Either letter case; nothing else (no braces, no missing hyphens, no surrounding space).
    static std::optional<Uuid> parse(std::string_view text);

    std::string upperText() const;
    std::string lowerText() const;
    bool isZero() const { return *this == Uuid{}; }
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace pelorin
