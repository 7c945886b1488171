// Runs the responsibility launcher on the program named by its argument, the way the helper
// does, with the test's watch on every signal it passes on (descriptor 3, when open).
#include "helper/ResponsibilityLauncher.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int watchedKill(pid_t pid, int signal)
{
    const std::string line = "forward " + std::to_string(signal) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(3, line.data(), line.size());
    return ::kill(pid, signal);
}

} // namespace

int main(int argc, char** argv)
{
    using pelorin::ResponsibilityLauncher;
    if (argc != 2)
        return 64;
    const char* mode = std::getenv("QUORREL_PROBE_MODE");
    const std::string how = mode != nullptr ? mode : "";
    ResponsibilityLauncher::Resolver resolver = ResponsibilityLauncher::systemResolver;
    if (how == "fallback") {
        resolver = [] { return ResponsibilityLauncher::DisclaimFunction(nullptr); };
    } else if (how == "early-sigint") {
        // Arrives after the signals are blocked and before the supervisor watches for them.
        resolver = [] {
            ::kill(::getpid(), SIGINT);
            return ResponsibilityLauncher::systemResolver();
        };
    }
    ResponsibilityLauncher::launch(argv[1], resolver, watchedKill);
}
