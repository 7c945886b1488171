#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace pelorin {

// One case of a wire enumeration and the exact text it travels as.
template <class E>
struct WireCase {
    E value;
    std::string_view name;
};

// An enumeration joins the companion codec by declaring, next to itself, a function found by
// argument lookup that lists its cases in declaration order:
//
//     constexpr auto wireCases(CompanionLaunchPhase) { return std::to_array<WireCase<...>>({...}); }
template <class E>
concept WireEnumeration = std::is_enum_v<E> && requires(E e) {
    { wireCases(e) };
};

// Exact and case-sensitive: a text that names no case gives nothing.
template <WireEnumeration E>
constexpr std::optional<E> fromWireName(std::string_view name)
{
    for (const auto& c : wireCases(E{}))
        if (c.name == name)
            return c.value;
    return std::nullopt;
}

template <WireEnumeration E>
constexpr std::string_view wireName(E value)
{
    for (const auto& c : wireCases(E{}))
        if (c.value == value)
            return c.name;
    return {};
}

} // namespace pelorin
