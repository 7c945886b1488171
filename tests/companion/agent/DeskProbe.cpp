// A stand-in desk for the companion listener's tests: connects to the agent's socket and runs its
// steps in order, printing one line per answer.
//
//     companion_desk_probe <socket> <step>...
//
//   call:<method>:<document>   send and print the reply's document, or "failure:<why>"
//   send:<method>:<document>   send without waiting
//   big:<method>:<bytes>       send a document of that many bytes and print the reply
//   await:<path>               wait until the file exists
//   say:<text>                 print the text
//
// It connects at its first request. Exits 0 after its steps, 2 when it cannot connect.

#include "companion/protocol/CompanionSocketClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const char* failureName(pelorin::CompanionSocketClient::Failure failure)
{
    using F = pelorin::CompanionSocketClient::Failure;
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

} // namespace

int main(int argc, char** argv)
{
    using namespace pelorin;
    if (argc < 2)
        return 64;
    std::optional<CompanionSocketClient> client;
    constexpr std::chrono::milliseconds patience(30000);
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        const auto first = step.find(':');
        const std::string verb = step.substr(0, first);
        const std::string rest = first == std::string::npos ? "" : step.substr(first + 1);
        if (verb == "say") {
            print(rest);
            continue;
        }
        if (verb == "await") {
            struct stat st {};
            while (::stat(rest.c_str(), &st) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Connected at the first request, so that a desk can start before it is seen.
        if (!client) {
            auto connected = CompanionSocketClient::connect(argv[1]);
            if (connected)
                client.emplace(std::move(*connected));
            if (!client) {
                print("failure:unreachable");
                std::fprintf(stderr, "probe: cannot reach %s: %s\n", argv[1], std::strerror(errno));
                return 2;
            }
        }
        const auto second = rest.find(':');
        const auto method = static_cast<CompanionMethod>(std::strtoul(rest.substr(0, second).c_str(), nullptr, 10));
        std::string document = second == std::string::npos ? "" : rest.substr(second + 1);
        if (verb == "big")
            document = std::string(std::strtoul(document.c_str(), nullptr, 10), 'x');
        if (verb == "send") {
            if (const auto sent = client->send(method, document); !sent)
                print(std::string("failure:") + failureName(sent.error()));
            continue;
        }
        const auto reply = client->call(method, document, patience);
        print(reply ? *reply : std::string("failure:") + failureName(reply.error()));
    }
    return 0;
}
