#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin::spawngate {

inline constexpr std::size_t kCdhashBytes = 20;
using Cdhash = std::array<std::uint8_t, kCdhashBytes>;

struct SpawnGateOptions {
    int statusFd = -1;
    std::string cdhashHex;  // the 40 digits as given
    Cdhash cdhash{};
    std::uint32_t startupMs = 5000;
    std::uint32_t graceMs = 2000;
    std::uint32_t settleMs = 5000;
    std::string helperPath;
    std::vector<std::string> helperArgs;  // after the path
};

// A usage error: the message written after "spawn-gate: ".
struct UsageError {
    std::string_view message;
};

inline constexpr std::string_view kUsage =
    "usage: spawn-gate --status-fd <3..1023> --expect-cdhash <40 lowercase hex> [--startup-ms N] [--grace-ms N] "
    "[--settle-ms N] -- <absolute helper path> [helper args...]";

// A decimal 1..maximum without a leading zero.
std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t maximum);

// Exactly 40 lowercase hexadecimal digits as 20 bytes.
std::optional<Cdhash> parse_cdhash(std::string_view text);

// The command line, program name first. The status descriptor is checked separately by
// `adopt_status_fd`, since that looks at the process's own descriptors.
std::variant<SpawnGateOptions, UsageError> parse_command_line(int argc, const char* const* argv);

// The status descriptor must be an open pipe or socket, open for writing; it is then made
// close-on-exec and non-blocking.
bool adopt_status_fd(int fd);

} // namespace pelorin::spawngate
