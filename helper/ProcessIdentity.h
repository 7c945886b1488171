#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// A process id paired with when the kernel started that process, as the kernel birth text
// "kernel:<pid>:<seconds>:<microseconds>", so a reused id or a restarted application never passes
// for the one the helper saw before.
namespace ProcessIdentity {

// The fields of /proc/<pid>/stat read, up to and including the start time.
inline constexpr std::int32_t statFieldsExpected = 22;

std::optional<std::string> kernelBirth(pid_t pid);
// The rule that turns one read of a process's record into a kernel birth text.
std::optional<std::string> evaluate(std::int32_t requestedPid, std::int32_t fieldsRead, std::int32_t fieldsExpected,
    std::uint32_t reportedPid, std::uint64_t startSeconds, std::uint64_t startMicroseconds);
bool matches(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The process id and start time (clock ticks since boot) of a /proc/<pid>/stat line, and how
// many of its fields up to the start time could be read.
struct StatRecord {
    std::int32_t fieldsRead = 0;
    std::uint32_t pid = 0;
    std::uint64_t startTicks = 0;
};
StatRecord parseStat(std::string_view line);

} // namespace ProcessIdentity

} // namespace pelorin
