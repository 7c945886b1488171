#pragma once

// What the tests of a real launch share: a process the test started with its standard input held
// open and its standard output read line by line, and one HTTP/1.1 exchange over the gateway's
// unix socket.

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace pelorin::test {

// One child process: its standard input held open by the test, its standard output read.
struct AgentProcess {
    pid_t pid = -1;
    UniqueFd input;
    UniqueFd output;

    AgentProcess() = default;
    AgentProcess(AgentProcess&& other) noexcept
        : pid(std::exchange(other.pid, -1)), input(std::move(other.input)), output(std::move(other.output))
    {
    }
    AgentProcess& operator=(AgentProcess&& other) noexcept
    {
        if (this != &other) {
            kill();
            pid = std::exchange(other.pid, -1);
            input = std::move(other.input);
            output = std::move(other.output);
        }
        return *this;
    }

    // The next line it prints; empty when it printed none within `seconds`.
    std::string line(int seconds = 90)
    {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            struct pollfd ready {output.get(), POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            char c = 0;
            if (::read(output.get(), &c, 1) != 1)
                break;
            if (c == '\n')
                return text;
            text.push_back(c);
        }
        return text;
    }

    // Writes one line to its standard input.
    bool say(const std::string& text)
    {
        const std::string line = text + "\n";
        return input && write_all(input.get(), line.data(), line.size());
    }

    // Exit status once it has ended of itself; -1 otherwise.
    int ended()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~AgentProcess() { kill(); }
};

// One HTTP/1.1 exchange over the gateway's unix socket, as root: the whole answer, or what came
// of it within half a minute.
inline std::string socketExchange(const std::string& socketPath, const std::string& request)
{
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    const timeval patience{30, 0};
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0
        || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || !write_all(fd.get(), request.data(), request.size()))
        return "no connection";
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

inline std::string getRequest(const std::string& path, const std::string& bearer)
{
    return "GET /v1/" + path + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + bearer
           + "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
}

inline std::string answerBody(const std::string& answer)
{
    const auto split = answer.find("\r\n\r\n");
    return split == std::string::npos ? std::string() : answer.substr(split + 4);
}

} // namespace pelorin::test
