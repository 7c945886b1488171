#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// Readable texts for a window that would not come to the front. X errors are named in the
// accessibility error numbering the messages use.
namespace ActivationDiagnostic {

inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t failure = -25200;
inline constexpr std::int32_t illegalArgument = -25201;
inline constexpr std::int32_t invalidUIElement = -25202;
inline constexpr std::int32_t cannotComplete = -25204;
inline constexpr std::int32_t actionUnsupported = -25206;
inline constexpr std::int32_t apiDisabled = -25211;
inline constexpr std::int32_t noValue = -25212;

std::string_view symbol(std::int32_t error);
std::string raiseFailure(std::int32_t code, std::optional<bool> supported, std::optional<std::int32_t> supportError);
std::string_view status(bool focusedApplicationMatches, bool focusedWindowMatches);

} // namespace ActivationDiagnostic

} // namespace pelorin
