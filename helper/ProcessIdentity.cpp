#include "helper/ProcessIdentity.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

namespace pelorin::ProcessIdentity {

namespace {

template <class N>
bool readNumber(std::string_view text, N& out)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

StatRecord parseStat(std::string_view line)
{
    StatRecord record;
    // The command name sits in parentheses and may hold anything, parentheses and spaces too;
    // the fields after it start behind the last closing one.
    const auto open = line.find(" (");
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return record;
    if (!readNumber(line.substr(0, open), record.pid))
        return record;
    record.fieldsRead = 2;
    std::string_view rest = line.substr(close + 1);
    while (record.fieldsRead < statFieldsExpected) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        const auto end = rest.find_first_of(" \n");
        const std::string_view field = rest.substr(0, end);
        if (field.empty())
            return record;
        ++record.fieldsRead;
        if (record.fieldsRead == statFieldsExpected && !readNumber(field, record.startTicks)) {
            --record.fieldsRead;
            return record;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    return record;
}

std::optional<std::string> kernelBirth(pid_t pid)
{
    if (pid < 1)
        return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd file(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    StatRecord record;
    if (file) {
        char buffer[1024];
        const ssize_t n = retry_eintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
        if (n > 0)
            record = parseStat(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // Start times count clock ticks since boot, which never move with corrections of the wall
    // clock.
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0)
        return std::nullopt;
    const auto ticksPerSecond = static_cast<std::uint64_t>(hz);
    const std::uint64_t seconds = record.startTicks / ticksPerSecond;
    const std::uint64_t micros = record.startTicks % ticksPerSecond * 1'000'000 / ticksPerSecond;
    return evaluate(pid, record.fieldsRead, statFieldsExpected, record.pid, seconds, micros);
}

std::optional<std::string> evaluate(std::int32_t requestedPid, std::int32_t fieldsRead, std::int32_t fieldsExpected,
    std::uint32_t reportedPid, std::uint64_t startSeconds, std::uint64_t startMicroseconds)
{
    if (requestedPid < 1 || fieldsExpected < 1 || fieldsRead != fieldsExpected)
        return std::nullopt;
    if (reportedPid != static_cast<std::uint32_t>(requestedPid))
        return std::nullopt;
    if (startSeconds == 0 || startMicroseconds > 999'999)
        return std::nullopt;
    return "kernel:" + std::to_string(requestedPid) + ":" + std::to_string(startSeconds) + ":"
        + std::to_string(startMicroseconds);
}

bool matches(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return a && b && !a->empty() && *a == *b;
}

} // namespace pelorin::ProcessIdentity
