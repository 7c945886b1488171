#pragma once

// What /proc says of the processes a test started. A process that ends while it is read (a kill
// just sent) is passed over: plain reads see it gone, where a file stream throws.

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pelorin::test {

// A process's state letter and parent, while its status can still be read.
struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
};

inline std::optional<ProcessStat> statOf(pid_t pid)
{
    const UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::array<char, 512> buffer;
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size() - 1); });
    if (n <= 0)
        return std::nullopt;
    buffer[static_cast<std::size_t>(n)] = '\0';
    // The command name sits in parentheses and may hold anything; " <state> <parent>" follows the
    // last ")".
    const std::string_view line(buffer.data(), static_cast<std::size_t>(n));
    const auto close = line.rfind(')');
    if (close == std::string_view::npos || close + 4 >= line.size())
        return std::nullopt;
    char* end = nullptr;
    const long parent = std::strtol(buffer.data() + close + 4, &end, 10);
    if (end == buffer.data() + close + 4)
        return std::nullopt;
    return ProcessStat{line[close + 2], static_cast<pid_t>(parent)};
}

// Whether a process still runs: a zombie has ended, what it leaves is only its entry.
inline bool alive(pid_t pid)
{
    const auto stat = statOf(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// Every process whose parent is `parent`.
inline std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry("/proc", failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->path().filename().c_str()));
        if (const auto stat = pid > 0 ? statOf(pid) : std::nullopt; stat && stat->parent == parent)
            children.push_back(pid);
    }
    return children;
}

} // namespace pelorin::test
