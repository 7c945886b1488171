#pragma once

// What the launch membership tests share: the mark a launch's programs carry, a program that runs
// with only that mark, and how a test tells a real process runs.

#include "companion/agent/LocalGatewayLaunchBinding.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace pelorin::test {

// The launch binding a gateway child writes for `operationID`, as its programs inherit it.
inline std::string bindingFor(const std::string& operationID)
{
    LocalGatewayLaunchBinding binding;
    binding.operationID = operationID;
    binding.intentDigest = std::string(64, 'a');
    binding.executionGateDigest = std::string(64, 'b');
    binding.nodePID = 4242;
    binding.configSelectionDigest = std::string(64, 'c');
    return std::string(LocalGatewayLaunchBinding::environmentVariable) + "=" + binding.canonicalData().value();
}

// A sleep whose whole environment is `binding`.
[[noreturn]] inline void execMarked(const std::string& binding)
{
    char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("1000"), nullptr};
    char* const environment[] = {const_cast<char*>(binding.c_str()), nullptr};
    ::execve("/bin/sleep", arguments, environment);
    ::_exit(127);
}

[[noreturn]] inline void pauses()
{
    for (;;)
        ::pause();
}

// A line of /proc/<pid>/status after its label ("State:", "Threads:"); empty when there is none.
inline std::string statusLine(pid_t pid, const std::string& label)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(label))
            return line.substr(line.find_first_not_of(" \t", label.size()));
    return {};
}

// Some thread of it runs (a zombie of the test's is reaped here): a process whose first thread
// ended reads "Z" while its others run on.
inline bool runs(pid_t pid)
{
    (void)::waitpid(pid, nullptr, WNOHANG);
    const std::string state = statusLine(pid, "State:");
    return !state.empty() && (state.front() != 'Z' || std::stoi(statusLine(pid, "Threads:")) > 1);
}

// Whether `met` holds within 30 s, looked at every 10 ms.
inline bool within30s(const std::function<bool()>& met)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!met() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return met();
}

} // namespace pelorin::test
