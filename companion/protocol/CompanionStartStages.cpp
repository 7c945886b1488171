/*
 * Writes the stages of an agent's start to a pipe as short text lines, and reads such lines back.
 * reached() stamps a stage with the monotonic clock and writes the encoded mark; decode() undoes
 * encode() for a line without its feed. Both directions go through one table of words.
 */
#include "companion/protocol/CompanionStartStages.h"

#include "base/FdIo.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>

namespace pelorin {

namespace {

// The position is the enum's value, cast in both directions, so the order must follow
// CompanionStartStage.
constexpr std::array<std::string_view, companionStartStageCount> words{"claimed", "package-verified",
                                                                      "package-refused", "listening"};

} // namespace

std::string_view companionStartStageWord(CompanionStartStage stage)
{
    return words[static_cast<std::size_t>(stage)];
}

std::int64_t companionMonotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 20 ns give 5,000,000,020. Widening to 64 bits comes before the multiplication, so a
    // narrower time_t could not overflow it.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::string CompanionStartMark::encode() const
{
    return std::string(companionStartStageWord(stage)) + " " + std::to_string(at) + "\n";
}

std::optional<CompanionStartMark> CompanionStartMark::decode(std::string_view line)
{
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view word = line.substr(0, space);
    const std::string_view digits = line.substr(space + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != word)
            continue;
        std::int64_t at = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), at);
        // from_chars accepts a minus sign, so that is refused by hand. It also stops quietly at
        // the first non-digit, and the end test catches that: "listening 12x" gives nothing.
        if (digits.empty() || digits.front() == '-' || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return CompanionStartMark{static_cast<CompanionStartStage>(i), at};
    }
    return std::nullopt;
}

CompanionStartStages::CompanionStartStages(int fd)
{
    struct stat status {};
    // The descriptor is borrowed and is not closed here. For anything but a pipe, fd_ stays -1 and
    // reached() returns at once.
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
        fd_ = fd;
}

void CompanionStartStages::reached(CompanionStartStage stage)
{
    // exchange returns the old value, so of two threads reaching one stage only the first writes.
    // The flag is set before the write, so a failed line is not tried again.
    if (fd_ < 0 || told_[static_cast<std::size_t>(stage)].exchange(true))
        return;
    // One short line is one write a pipe takes whole; a reader that has gone is no failure of the
    // start (the service ignores SIGPIPE).
    const std::string line = CompanionStartMark{stage, companionMonotonicNow()}.encode();
    (void)write_all(fd_, line.data(), line.size());
}

} // namespace pelorin
