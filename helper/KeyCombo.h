#pragma once

#include "helper/HandsFailure.h"

#include <cstdint>
#include <string_view>

namespace pelorin {

// Modifier flags of a key combination; "cmd" is the Super key.
namespace key_modifier {
inline constexpr std::uint32_t command = 1U << 0;
inline constexpr std::uint32_t control = 1U << 1;
inline constexpr std::uint32_t option = 1U << 2;
inline constexpr std::uint32_t shift = 1U << 3;
} // namespace key_modifier

// One key, named by its X keysym, with the modifiers held around it.
struct KeyCombo {
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyCombo&) const = default;
};

// Reads "cmd+shift+a": up to four distinct modifiers, then one named key, pieces joined by "+",
// case and blanks around pieces ignored.
HandsResult<KeyCombo> parseCombo(std::string_view text);

} // namespace pelorin
