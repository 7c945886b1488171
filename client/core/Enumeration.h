#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <array>
#include <concepts>
#include <optional>

namespace pelorin {

// One case of a wire enumeration and the exact text it travels as.
template <class E>
struct EnumCase {
    E value;
    const char* raw;
};

// An enumeration joins the codec by declaring, next to itself, a function found by argument
// lookup that lists its cases in order:
//
//     constexpr auto enumCases(SessionKind) { return std::to_array<EnumCase<SessionKind>>({...}); }
template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
    { enumCases(e) };
};

// Texts are compared exactly: case-sensitive, never trimmed. An unrecognised text gives no value,
// so only decoding (which knows the field's rule) turns it into `unknown`.
template <Enumeration E>
std::optional<E> enumFromRaw(QStringView raw)
{
    for (const auto& c : enumCases(E{}))
        if (raw == QLatin1StringView(c.raw))
            return c.value;
    return std::nullopt;
}

template <Enumeration E>
QLatin1StringView rawString(E value)
{
    for (const auto& c : enumCases(E{}))
        if (c.value == value)
            return QLatin1StringView(c.raw);
    return {};
}

} // namespace pelorin
