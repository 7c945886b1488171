/*
 * Turns the command line into checked options or a single usage error, and prepares the status
 * descriptor. parse_command_line limits the sizes first, then reads flag and value pairs up to
 * "--", then the helper's path and arguments, and last the two required values. It touches no
 * descriptor; adopt_status_fd does that in a separate call once parsing has succeeded.
 */
#include "tools/spawn-gate/SpawnGateOptions.h"

#include "base/DecimalText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace pelorin::spawngate {

namespace {

// The fullest valid line has the program name, five flags with values, "--" and 256 helper items:
// 1 + 10 + 1 + 256 = 268, which fits.
constexpr int kMaxArguments = 272;
constexpr std::size_t kMaxArgumentBytes = 4096;
constexpr std::size_t kMaxArgumentsBytes = 65536;
constexpr int kMaxHelperItems = 256;
constexpr std::size_t kMaxHelperPathBytes = 1024;
constexpr std::uint32_t kMaxTimeMs = 60000;

} // namespace

std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t maximum)
{
    const auto value = parseDecimal(text, maximum);
    // Zero is refused too, so the accepted range is 1 to `maximum`.
    if (!value || *value < 1)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<Cdhash> parse_cdhash(std::string_view text)
{
    if (text.size() != 2 * kCdhashBytes)
        return std::nullopt;
    // Uppercase digits give -1, so each hash has just one accepted spelling.
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    Cdhash bytes{};
    for (std::size_t i = 0; i < kCdhashBytes; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a3" gives 10 and 3, so the byte is 10 * 16 + 3 = 163.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::variant<SpawnGateOptions, UsageError> parse_command_line(int argc, const char* const* argv)
{
    if (argc > kMaxArguments)
        return UsageError{"too many arguments"};
    std::size_t total = 0;
    for (int i = 0; i < argc; ++i) {
        const std::size_t length = std::strlen(argv[i]);
        if (length > kMaxArgumentBytes)
            return UsageError{"argument too long"};
        // The terminating null counts too: three arguments of 4 bytes add 15.
        total += length + 1;
    }
    if (total > kMaxArgumentsBytes)
        return UsageError{"arguments too large"};
    if (argc < 2)
        return UsageError{"missing -- <absolute helper path>"};

    SpawnGateOptions options;
    std::optional<std::string_view> statusFd, cdhash;
    bool haveStartup = false, haveGrace = false, haveSettle = false;
    int i = 1;
    // argv[i] exists on every pass: argc is at least 2 at the start, and the check after each pair
    // ends the parse when the words run out.
    while (std::string_view(argv[i]) != "--") {
        if (i + 1 >= argc)
            return UsageError{"flag without a value"};
        const std::string_view flag = argv[i];
        // The word after a flag is its value whatever it looks like. In "--grace-ms --" the "--"
        // is read as a time and refused, not taken as the separator.
        const std::string_view value = argv[i + 1];
        if (flag == "--status-fd" || flag == "--expect-cdhash") {
            // These two are kept as text and checked after the helper path, so an error in the
            // path is reported before one in them. A filled slot also reveals a duplicate.
            auto& slot = flag == "--status-fd" ? statusFd : cdhash;
            if (slot)
                return UsageError{"duplicate flag"};
            slot = value;
        } else if (flag == "--startup-ms" || flag == "--grace-ms" || flag == "--settle-ms") {
            bool& seen = flag == "--startup-ms" ? haveStartup : flag == "--grace-ms" ? haveGrace : haveSettle;
            if (seen)
                return UsageError{"duplicate flag"};
            seen = true;
            const auto ms = parse_decimal(value, kMaxTimeMs);
            if (!ms)
                return UsageError{"time limit must be 1..60000 without leading zeros"};
            (flag == "--startup-ms" ? options.startupMs : flag == "--grace-ms" ? options.graceMs : options.settleMs) = *ms;
        } else {
            return UsageError{"unknown flag"};
        }
        i += 2;
        if (i >= argc)
            return UsageError{"missing -- <absolute helper path>"};
    }

    // For "gate -- /bin/x a", i is 1 and argc is 4, leaving 2 items: the path and one argument.
    const int items = argc - (i + 1);
    if (items < 1)
        return UsageError{"missing -- <absolute helper path>"};
    if (items > kMaxHelperItems)
        return UsageError{"too many helper arguments"};
    const std::string_view path = argv[i + 1];
    // A path over 1024 bytes gets the same message as a relative one.
    if (path.empty() || path[0] != '/' || path.size() > kMaxHelperPathBytes)
        return UsageError{"helper path must be absolute"};
    options.helperPath = std::string(path);
    for (int k = i + 2; k < argc; ++k)
        options.helperArgs.emplace_back(argv[k]);

    // A missing flag and an unreadable number both end up empty and share one message. Numbers 1
    // and 2 parse but are refused, as they are standard descriptors.
    const auto fd = statusFd ? parse_decimal(*statusFd, 1023) : std::nullopt;
    if (!fd || *fd < 3)
        return UsageError{"--status-fd must be 3..1023"};
    options.statusFd = static_cast<int>(*fd);
    const auto digest = cdhash ? parse_cdhash(*cdhash) : std::nullopt;
    if (!digest)
        return UsageError{"--expect-cdhash must be exactly 40 lowercase hex digits"};
    // The text is kept beside the bytes because the "verified" report sends it as given.
    options.cdhashHex = std::string(*cdhash);
    options.cdhash = *digest;
    return options;
}

bool adopt_status_fd(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // The access mode is a field to compare, not a set of bits to test. O_RDWR is accepted because
    // sockets are open both ways.
    const int access = flags & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR)
        return false;
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    // The new flags are added to those already set. O_NONBLOCK belongs to the open file
    // description, so other processes sharing this pipe end or socket see it too.
    return descriptorFlags >= 0 && ::fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC) == 0
        && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace pelorin::spawngate
