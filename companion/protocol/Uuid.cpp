/*
 * Turns UUID text into sixteen bytes and back, with the hyphens in the same four places both ways.
 * Letter case is lost in parsing and chosen again by upperText or lowerText.
 */
#include "companion/protocol/Uuid.h"

namespace pelorin {
namespace {

constexpr bool isHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string text(const std::array<std::uint8_t, 16>& bytes, const char* digits)
{
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte positions, unlike isHyphenAt: four bytes are eight digits, so the hyphen before
        // byte 4 lands at text offset 8.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // 36 is 32 digits and 4 hyphens, so the loop fills the sixteen bytes exactly and never indexes
    // past them.
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenAt(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "3f" gives 48, then 48 | 15 = 63.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::upperText() const { return text(bytes_, "0123456789ABCDEF"); }

std::string Uuid::lowerText() const { return text(bytes_, "0123456789abcdef"); }

} // namespace pelorin
