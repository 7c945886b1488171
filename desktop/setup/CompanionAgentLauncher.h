#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Starts the installed companion agent when a call finds nobody listening: detached, in a session
// of its own (so it leads the process group its gateway joins), with the quit signals the desk
// blocks plain again, only descriptors 0 to 2 (standard input from /dev/null, standard error a
// pipe the desk reads once the agent has ended and passes on to its own) and only HOME, LANG and
// PATH of the desk's environment. Calls that race start it once: a start counts for every call
// within `window` of it. Any thread.
class CompanionAgentLauncher {
public:
    CompanionAgentLauncher(std::filesystem::path program, std::vector<std::string> environment,
                           std::chrono::milliseconds window);

    // HOME, LANG and PATH as this process has them.
    static std::vector<std::string> deskEnvironment();

    // True when this call or one within the window started the agent.
    bool ensureStarted();
    // Whether the agent last started here is still running (it may not listen yet).
    bool running();
    // The sentence the agent last started here wrote before it ended without serving (it exited
    // with a failure): its first line, without the program's name. Nothing while it runs.
    std::optional<std::string> exitReason();

    // The agent's first line of standard error as the desk shows it; nothing for no text.
    static std::optional<std::string> reasonOf(std::string_view written);

    const std::filesystem::path& program() const { return program_; }

private:
    bool spawn();

    const std::filesystem::path program_;
    const std::vector<std::string> environment_;
    const std::chrono::milliseconds window_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    // The last start's: cleared when it is reaped, its reason kept before that.
    struct Started {
        std::atomic<bool> running{true};
        std::mutex mutex;
        std::optional<std::string> exitReason;
    };
    std::shared_ptr<Started> lastStart_;
};

} // namespace pelorin
