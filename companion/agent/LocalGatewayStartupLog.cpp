/*
 * Heads a log file with the operation that a launch belongs to, and later reads back why that
 * launch failed. The writing side empties the file, writes the header and hands over the
 * descriptor; the reading side trusts the contents only if the same header stands at the start,
 * then searches the end of the file for the last failure line. The two share nothing but the file
 * and the header text, and both reach it through the same directory walk and the same check of the
 * opened file.
 */
#include "companion/agent/LocalGatewayStartupLog.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin {

namespace {

// The state directory through the state's own checked walk, never by its path text.
Expected<UniqueFd, CompanionFailure> startupStateDirectory(const LocalGatewayState& state)
{
    if (state.home.empty() || state.home.front() != '/' || state.home.find('\0') != std::string::npos)
        return Unexpected{CompanionFailure::unsafeLocalState};
    return state.directory({".tessary", "vantra"});
}

// Judges the open descriptor, not the name, so the answer holds for the very file that is then
// read or emptied. Any group or other permission bit refuses it: 0640 & 077 leaves 040, while 0600
// leaves 0. `status` also gives the reader its size.
bool startupLogFileSafe(int fd, struct stat& status)
{
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid()
        && (status.st_mode & 077) == 0 && status.st_nlink == 1;
}

// Exactly `count` bytes at `offset`, or nothing.
std::optional<std::string> startupLogRead(int fd, std::size_t count, off_t offset)
{
    std::string data(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const auto got = ::pread(fd, data.data() + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `count` bytes, for example because it was emptied after
        // its size was taken; a partial result is never returned.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return data;
}

// Each byte a-z, 0-9, "_" or one of `extra`, and at least one.
bool startupWord(std::string_view text, std::string_view extra)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || extra.find(c) != std::string_view::npos))
            return false;
    return true;
}

} // namespace

std::string LocalGatewayStartupLog::startupLogHeader(const Uuid& operationID)
{
    return "operation " + operationID.lowerText() + " policy linux-launch-paths-v2\n";
}

Expected<int, CompanionFailure>
LocalGatewayStartupLog::openStartupLog(const LocalGatewayState& state, const Uuid& operationID)
{
    auto directory = startupStateDirectory(state);
    if (!directory)
        return Unexpected{directory.error()};
    // There is no O_TRUNC here: the file is emptied only after it has passed the check below.
    // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps a FIFO there from stalling the
    // open.
    UniqueFd log(::openat(directory->get(), std::string(fileName).c_str(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!log)
        return Unexpected{CompanionFailure::unsafeLocalState};
    struct stat status {};
    if (!startupLogFileSafe(log.get(), status) || ftruncate(log.get(), 0) != 0)
        return Unexpected{CompanionFailure::unsafeLocalState};
    const auto text = startupLogHeader(operationID);
    if (::write(log.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return Unexpected{CompanionFailure::unsafeLocalState};
    return log.release();
}

std::optional<std::string> LocalGatewayStartupLog::failure(const LocalGatewayState& state, const Uuid& operationID)
{
    auto directory = startupStateDirectory(state);
    if (!directory)
        return std::nullopt;
    UniqueFd log(
        ::openat(directory->get(), std::string(fileName).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!log || !startupLogFileSafe(log.get(), status))
        return std::nullopt;
    const auto expected = startupLogHeader(operationID);
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size < expected.size())
        return std::nullopt;
    const auto seen = startupLogRead(log.get(), expected.size(), 0);
    if (!seen || *seen != expected)
        return std::nullopt;
    // A log of 10000 bytes is read from offset 5904. The tail may then begin inside a line, and a
    // marker cut by that edge is not recognised.
    const auto count = std::min(size, tailLimit);
    const auto tail = startupLogRead(log.get(), count, static_cast<off_t>(size - count));
    if (!tail)
        return std::nullopt;
    return startupFailure(*tail);
}

std::optional<std::string> LocalGatewayStartupLog::startupFailure(std::string_view tail)
{
    // Lines end at a lone line feed only: a carriage return just before it makes the pair one
    // character that is no split point, and a lone carriage return stays inside its line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Runs one step past the last byte so that a final line without a line feed still counts;
    // empty lines are dropped.
    for (std::size_t i = 0; i <= tail.size(); ++i) {
        const bool end = i == tail.size();
        if (!end && (tail[i] != '\n' || (i > 0 && tail[i - 1] == '\r')))
            continue;
        if (i > start)
            lines.push_back(tail.substr(start, i - start));
        start = i + 1;
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->starts_with(failureMarker))
            continue;
        const auto reason = line->substr(failureMarker.size());
        // A malformed newest marker line ends the search, so an older reason is not reported in
        // its place.
        if (!validStartupFailure(reason))
            return std::nullopt;
        return std::string(reason);
    }
    return std::nullopt;
}

bool LocalGatewayStartupLog::validStartupFailure(std::string_view reason)
{
    if (reason.size() > reasonLimit)
        return false;
    // Splits at the first ": " only. "bind_failed: a.sock" passes; "a: b: c" fails, as the detail
    // "b: c" holds a colon and a space, and "a: " fails for its empty detail.
    const auto separator = reason.find(": ");
    if (separator == std::string_view::npos)
        return startupWord(reason, {});
    return startupWord(reason.substr(0, separator), {}) && startupWord(reason.substr(separator + 2), ".-");
}

} // namespace pelorin
