/*
 * Decodes each sequence to its code point and checks that number's range, stopping at the first
 * fault; empty text passes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelorin {

// Well-formed UTF-8: no stray continuation byte, no cut-off sequence, no overlong form, no
// surrogate and nothing past U+10FFFF.
constexpr bool isWellFormedUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        if ((byte & 0xe0) == 0xc0) {
            extra = 1;
            point = byte & 0x1f;
        } else if ((byte & 0xf0) == 0xe0) {
            extra = 2;
            point = byte & 0x0f;
        } else if ((byte & 0xf8) == 0xf0) {
            extra = 3;
            point = byte & 0x07;
        } else {
            // A continuation byte in first place (0x80 to 0xBF), or 0xF8 and above.
            return false;
        }
        // With two bytes left of a three-byte sequence, i + 2 equals the size: cut off.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        // Indexed by `extra`. The bytes C0 80 decode to 0, below 0x80, so they are overlong.
        constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < smallest[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace pelorin
