#pragma once

// How far an agent started on demand has come, as it tells the desk that started it, so that a
// slow start says where its time went. The agent writes one line per stage on its standard output,
// "<stage> <nanoseconds>", the time on CLOCK_MONOTONIC, which every process of the computer reads
// alike, so the desk sets it beside its own. It writes only while its standard output is a pipe:
// the desk passes one only where someone reads the record, /dev/null otherwise. Never on standard
// error, whose first line is the agent's one sentence why it cannot serve.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

enum class CompanionStartStage : std::uint8_t {
    claimed,  // it holds the session's lock
    packageVerified,  // its first look at the install and its gateway package passed
    packageRefused,  // or refused them
    listening,  // its socket takes connections
};

inline constexpr std::size_t companionStartStageCount = 4;

// The stage's word on the line.
std::string_view companionStartStageWord(CompanionStartStage stage);

// Nanoseconds on CLOCK_MONOTONIC.
std::int64_t companionMonotonicNow();

struct CompanionStartMark {
    CompanionStartStage stage = CompanionStartStage::claimed;
    std::int64_t at = 0;

    bool operator==(const CompanionStartMark&) const = default;

    // One line, with its line feed.
    std::string encode() const;
    // A line without its feed; nothing for any other text.
    static std::optional<CompanionStartMark> decode(std::string_view line);
};

// The agent's side. Each stage is told once, from any thread.
class CompanionStartStages {
public:
    // Tells `fd` only when it is a pipe; otherwise every stage costs a look at a flag.
    explicit CompanionStartStages(int fd);

    void reached(CompanionStartStage stage);

private:
    int fd_ = -1;
    std::array<std::atomic<bool>, companionStartStageCount> told_{};
};

} // namespace pelorin
