#pragma once

// How busy the computer is, for the message of a wait that ran out of its bound: a reader tells a
// slow computer from something that never came.

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace pelorin::test {

// "load 23.10 18.02 9.75 on 15 cores, 1204 MiB of memory available"
inline std::string computerLoad()
{
    std::string averages[3];
    std::ifstream load("/proc/loadavg");
    load >> averages[0] >> averages[1] >> averages[2];
    long long availableKiB = -1;
    std::ifstream memory("/proc/meminfo");
    for (std::string line; std::getline(memory, line);) {
        if (line.starts_with("MemAvailable:")) {
            std::istringstream(line.substr(13)) >> availableKiB;
            break;
        }
    }
    std::ostringstream out;
    out << "load " << (averages[0].empty() ? std::string("unknown") : averages[0] + ' ' + averages[1] + ' ' + averages[2])
        << " on " << std::thread::hardware_concurrency() << " cores, ";
    if (availableKiB < 0)
        out << "memory available unknown";
    else
        out << availableKiB / 1024 << " MiB of memory available";
    return out.str();
}

// The CPU time a running process of ours has had, user and system, in seconds; negative once it is
// gone.
inline double processCpuSeconds(long long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return -1;
    // The command's name may hold spaces and parentheses; the fields after its last ')' are plain.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the state, the 3rd, comes first here.
    for (int skipped = 3; skipped < 14 && fields >> field; ++skipped) {
    }
    long long user = 0, system = 0;
    if (!(fields >> user >> system))
        return -1;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace pelorin::test
