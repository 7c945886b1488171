/*
 * Turns the command line into Options by reading it as name and value pairs. Root, device and
 * inode must each appear exactly once, while limits are looked up in a table and checked against
 * their bounds. Rules that tie limits to each other run after the loop, so the order of options
 * does not matter to them.
 */
#include "tools/fs-gate/Limits.h"

#include "base/DecimalText.h"
#include "tools/fs-gate/Frames.h"

#include <array>

namespace pelorin::fsgate {

namespace {

// Ties an option name to the Limits member it sets and to its inclusive bounds.
struct LimitOption {
    std::string_view name;
    std::uint64_t Limits::*member;
    std::uint64_t lowest;
    std::uint64_t highest;
};

constexpr std::array<LimitOption, kLimitCount> kLimitOptions{{
    {"--max-depth", &Limits::maxDepth, 1, 64},
    {"--max-file-bytes", &Limits::maxFileBytes, 1, 1048576},
    {"--max-output-bytes", &Limits::maxOutputBytes, 1, 2097152},
    {"--max-total-bytes", &Limits::maxTotalBytes, 1, 67108864},
    {"--max-entries", &Limits::maxEntries, 1, 100000},
    {"--max-results", &Limits::maxResults, 1, 10000},
    {"--max-ops", &Limits::maxOps, 1, 100000},
    {"--op-ms", &Limits::opMs, 1, 60000},
    {"--session-ms", &Limits::sessionMs, 1, 3600000},
    {"--max-scan-file-bytes", &Limits::maxScanFileBytes, 1, 8388608},
    {"--max-scan-bytes", &Limits::maxScanBytes, 1, 268435456},
}};

} // namespace

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    return parseDecimal(text);
}

std::optional<Options> parse_options(int argc, const char* const* argv)
{
    // Pairs after the program name make argc odd. The three required options mean that argc must
    // reach 7 to succeed.
    if (argc < 3 || (argc - 1) % 2 != 0)
        return std::nullopt;

    Options options;
    bool haveRoot = false, haveDev = false, haveIno = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view value = argv[i + 1];
        if (name == "--root") {
            if (haveRoot)
                return std::nullopt;
            haveRoot = true;
            options.root = std::string(value);
            continue;
        }
        if (name == "--root-dev" || name == "--root-ino") {
            // Device and inode share one branch; the reference picks the flag that catches a
            // repeat.
            bool& seen = name == "--root-dev" ? haveDev : haveIno;
            const auto number = parse_number(value);
            if (seen || !number)
                return std::nullopt;
            seen = true;
            (name == "--root-dev" ? options.rootDev : options.rootIno) = *number;
            continue;
        }
        const LimitOption* option = nullptr;
        for (const LimitOption& candidate : kLimitOptions) {
            if (candidate.name == name)
                option = &candidate;
        }
        if (!option)
            return std::nullopt;
        const auto number = parse_number(value);
        if (!number || *number < option->lowest || *number > option->highest)
            return std::nullopt;
        options.limits.*(option->member) = *number;  // a repeated limit: the last one wins
    }
    if (!haveRoot || !haveDev || !haveIno)
        return std::nullopt;

    Limits& limits = options.limits;
    // An output limit of 1000 with the default file limit of 262144 lowers the file limit to 1000.
    if (limits.maxFileBytes > limits.maxOutputBytes)
        limits.maxFileBytes = limits.maxOutputBytes;
    // One full reply must fit in the session total: output of 524288 needs at least 524288 + 10 +
    // 512 = 524810. The table's bounds keep this sum far from overflow.
    if (limits.maxTotalBytes < limits.maxOutputBytes + kReplyHeaderBytes + kReplyReserveBytes)
        return std::nullopt;
    return options;
}

} // namespace pelorin::fsgate
