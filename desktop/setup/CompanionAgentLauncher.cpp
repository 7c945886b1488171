#include "desktop/setup/CompanionAgentLauncher.h"

#include "base/FdIo.h"
#include "base/SpawnSignals.h"
#include "companion/protocol/CompanionInstallFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace pelorin {

CompanionAgentLauncher::CompanionAgentLauncher(std::filesystem::path program, std::vector<std::string> environment,
                                               std::chrono::milliseconds window)
    : program_(std::move(program)), environment_(std::move(environment)), window_(window)
{
}

std::vector<std::string> CompanionAgentLauncher::deskEnvironment()
{
    std::vector<std::string> out;
    for (const char* name : {"HOME", "LANG", "PATH"}) {
        if (const char* value = std::getenv(name))
            out.push_back(std::string(name) + "=" + value);
    }
    return out;
}

bool CompanionAgentLauncher::ensureStarted()
{
    const std::lock_guard guard(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (started_ && now - *started_ < window_)
        return true;
    if (!spawn())
        return false;
    started_ = now;
    return true;
}

bool CompanionAgentLauncher::running()
{
    const std::lock_guard guard(mutex_);
    return running_ && running_->load();
}

bool CompanionAgentLauncher::spawn()
{
    // A program in a folder that someone else could change may be theirs: it is not run.
    const auto folder = CompanionInstallFolder::open(program_.parent_path());
    if (!folder || !folder->status(program_.filename().string()))
        return false;
    std::string path = program_.string();
    std::vector<std::string> environment = environment_;
    std::vector<char*> argv{path.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The desk blocks SIGTERM and SIGINT for its own signal reader; the agent must hear them.
    resetSignalsOnSpawn(attributes, true);
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return false;
    // It runs on its own; only its exit status is taken, so that no zombie stays behind.
    auto running = std::make_shared<std::atomic<bool>>(true);
    running_ = running;
    std::thread([pid, running] {
        int status = 0;
        (void)retry_eintr([&] { return ::waitpid(pid, &status, 0); });
        running->store(false);
    }).detach();
    return true;
}

} // namespace pelorin
