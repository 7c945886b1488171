#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// Starts the service as a child in a session of its own and stays as a thin supervisor: the
// child shares our standard streams, termination signals are passed on to it, and we exit with
// its status.
class ResponsibilityLauncher {
public:
    // Marks spawn attributes so that the child is detached from its starter; 0 on success.
    using DisclaimFunction = int (*)(posix_spawnattr_t* attr, int disclaim);
    using Resolver = std::function<DisclaimFunction()>;
    // How a signal reaches the child; tests watch it.
    using SignalSender = int (*)(pid_t pid, int signal);

    static constexpr std::string_view fallbackLine =
        "responsibility_spawnattrs_setdisclaim unavailable; execv fallback\n";

    [[noreturn]] static void launch(const char* argument0);
    [[noreturn]] static void launch(const std::string& executablePath, const Resolver& resolver,
        SignalSender send = nullptr);

    static DisclaimFunction systemResolver();
    static std::optional<std::string> resolveExecutablePath(const std::optional<std::string>& bundlePath,
        const std::string& argument0, const std::string& currentDirectory);
    static int exitCode(int waitStatus);
};

} // namespace pelorin
