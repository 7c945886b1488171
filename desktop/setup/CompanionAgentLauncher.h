#pragma once

#include "companion/protocol/CompanionStartStages.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Starts the installed companion agent when a call finds nobody listening: detached, in a session
// of its own (so it leads the process group its gateway joins), with the quit signals the desk
// blocks plain again, only descriptors 0 to 2 (standard input from /dev/null, standard output
// /dev/null or the pipe of its stages, standard error a pipe the desk reads once the agent has
// ended and passes on to its own) and only HOME, LANG and PATH of the desk's environment. Calls
// that race start it once: a start counts for every call within `window` of it. Any thread.
class CompanionAgentLauncher {
public:
    // One start as the desk saw it and as the agent told it; times in nanoseconds on
    // CLOCK_MONOTONIC.
    struct Start {
        pid_t pid = -1;
        std::int64_t begun = 0;  // the desk set out to start it
        std::int64_t spawned = 0;  // it called posix_spawn
        std::array<std::optional<std::int64_t>, companionStartStageCount> stages;  // as the agent told them
        std::optional<std::int64_t> answered;  // the first reply a call had after the start
        std::optional<std::int64_t> ended;
        int status = 0;  // its wait status, once ended

        // Each stage reached, in the order reached, with its time from the start and how long it
        // took after the one before; then what was not reached, and how the agent ended.
        std::string describe() const;
    };
    // Hears a start's record each time it grows, one call at a time, from the desk's threads; it
    // must not call the launcher.
    using StartListener = std::function<void(const Start&)>;

    // With `starts`, the agent is given a pipe to tell how far its start has come; without, it tells
    // nobody and nothing is read.
    CompanionAgentLauncher(std::filesystem::path program, std::vector<std::string> environment,
                           std::chrono::milliseconds window, StartListener starts = {});

    // HOME, LANG and PATH as this process has them.
    static std::vector<std::string> deskEnvironment();

    // True when this call or one within the window started the agent.
    bool ensureStarted();
    // Whether the agent last started here is still running (it may not listen yet).
    bool running();
    // The sentence the agent last started here wrote before it ended without serving (it exited
    // with a failure): its first line, without the program's name. Nothing while it runs.
    std::optional<std::string> exitReason();
    // A call had a reply: the first since the last start is that start's first answer.
    void answered();
    // The last start's record so far.
    std::optional<Start> lastStart();

    // The agent's first line of standard error as the desk shows it; nothing for no text.
    static std::optional<std::string> reasonOf(std::string_view written);

    const std::filesystem::path& program() const { return program_; }

private:
    struct Started;
    bool spawn();

    const std::filesystem::path program_;
    const std::vector<std::string> environment_;
    const std::chrono::milliseconds window_;
    const StartListener starts_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::shared_ptr<Started> lastStart_;
};

} // namespace pelorin
