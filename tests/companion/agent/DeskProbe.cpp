// A stand-in desk for the companion listener's tests: connects to the agent's socket and runs its
// steps in order, printing one line per answer.
//
//     companion_desk_probe <socket> <step>...
//
// A socket of "-" is this login session's own, found as the desk finds it.
//
//   call:<method>:<document>   send and print the reply's document, or "failure:<why>"
//   send:<method>:<document>   send without waiting
//   big:<method>:<bytes>       send a document of that many bytes and print the reply
//   await:<path>               wait until the file exists
//   say:<text>                 print the text
//   connect                    connect now, trying again while nothing listens yet; prints
//                              "connected" or "failure:unreachable"
//   reconnect                  the same over a new connection, the old one dropped
//   start:<program>            start the program as the desk starts its agent: a session of its
//                              own, standard input and output on /dev/null, the probe's
//                              environment; it is reaped when it ends. Prints "started <pid>"
//   stdin                      run the steps standard input gives, one a line, until it ends
//
// It connects at its first request unless told to connect. Exits 0 after its steps, 2 when it
// cannot connect.

#include "companion/protocol/CompanionSocketClient.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace pelorin;

const char* failureName(CompanionSocketClient::Failure failure)
{
    using F = CompanionSocketClient::Failure;
    switch (failure) {
    case F::unreachable: return "unreachable";
    case F::closed: return "closed";
    case F::timedOut: return "timedOut";
    case F::malformed: return "malformed";
    }
    return "?";
}

void print(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

constexpr std::chrono::milliseconds patience(30000);

class Probe {
public:
    explicit Probe(std::string socket) : socket_(std::move(socket)) {}

    // False once the probe cannot go on.
    bool run(const std::string& step)
    {
        const auto first = step.find(':');
        const std::string verb = step.substr(0, first);
        const std::string rest = first == std::string::npos ? "" : step.substr(first + 1);
        if (verb == "say") {
            print(rest);
            return true;
        }
        if (verb == "await") {
            struct stat st {};
            while (::stat(rest.c_str(), &st) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        }
        if (verb == "stdin") {
            for (std::string line; std::getline(std::cin, line);)
                if (!run(line))
                    return false;
            return true;
        }
        if (verb == "connect" || verb == "reconnect") {
            client_.reset();
            if (!connect(true))
                return false;
            print("connected");
            return true;
        }
        if (verb == "start") {
            const pid_t started = start(rest);
            print(started > 0 ? "started " + std::to_string(started) : std::string("failure:start"));
            return true;
        }
        // Connected at the first request, so that a desk can start before it is seen.
        if (!client_ && !connect(false))
            return false;
        const auto second = rest.find(':');
        const auto method = static_cast<CompanionMethod>(std::strtoul(rest.substr(0, second).c_str(), nullptr, 10));
        std::string document = second == std::string::npos ? "" : rest.substr(second + 1);
        if (verb == "big")
            document = std::string(std::strtoul(document.c_str(), nullptr, 10), 'x');
        if (verb == "send") {
            if (const auto sent = client_->send(method, document); !sent)
                print(std::string("failure:") + failureName(sent.error()));
            return true;
        }
        const auto reply = client_->call(method, document, patience);
        print(reply ? *reply : std::string("failure:") + failureName(reply.error()));
        return true;
    }

private:
    static pid_t start(const std::string& program)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            return -1;
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return pid;
    }

    bool connect(bool waiting)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        int error = 0;
        for (;;) {
            // The session's folder appears only once the agent has claimed the session.
            const auto path = socket_ == "-" ? companionSocketPath() : std::optional<std::filesystem::path>(socket_);
            errno = ENOENT;
            if (path)
                if (auto connected = CompanionSocketClient::connect(*path)) {
                    client_.emplace(std::move(*connected));
                    return true;
                }
            error = errno;
            if (!waiting || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        print("failure:unreachable");
        std::fprintf(stderr, "probe: cannot reach %s: %s\n", socket_.c_str(), std::strerror(error));
        return false;
    }

    std::string socket_;
    std::optional<CompanionSocketClient> client_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    Probe probe(argv[1]);
    for (int i = 2; i < argc; ++i)
        if (!probe.run(argv[i]))
            return 2;
    return 0;
}
