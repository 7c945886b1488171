#pragma once

#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// What every companion message shares, and the plain encoder of the messages that are not on the
// launch wire (the inspection, the owner request and the owner reply).
namespace CompanionWire {

inline constexpr std::int64_t schema = 2;
inline constexpr std::size_t plainLimit = 65536;

// What the plain encoder sends when a message cannot be written. "schema" comes first.
inline constexpr std::string_view unavailableDocument = R"({"schema":2,"error":"unavailable"})";

// 64 characters, each 0-9 or a-f: revisions, digests and owner tokens.
bool validRevision(std::optional<std::string_view> text);

// A UUID in its lower-case hyphenated text, and nothing else.
bool validHost(std::optional<std::string_view> text);

// Compact text in the message's own member order, "/" written as "\/". Never fails: a message
// that cannot be written, or whose text is longer than 65,536 bytes, becomes the unavailable
// document instead.
std::string plainText(const wire::Json& message);

template <wire::Record R>
std::string encode(const R& message)
{
    try {
        return plainText(wire::encodeRecord(message));
    } catch (...) {
        return std::string(unavailableDocument);
    }
}

} // namespace CompanionWire

} // namespace pelorin
