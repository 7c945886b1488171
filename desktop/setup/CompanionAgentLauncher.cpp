#include "desktop/setup/CompanionAgentLauncher.h"

#include "base/FdIo.h"
#include "base/SpawnSignals.h"
#include "base/UniqueFd.h"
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
    return lastStart_ && lastStart_->running.load();
}

std::optional<std::string> CompanionAgentLauncher::exitReason()
{
    std::shared_ptr<Started> started;
    {
        const std::lock_guard guard(mutex_);
        started = lastStart_;
    }
    if (!started || started->running.load())
        return std::nullopt;
    const std::lock_guard guard(started->mutex);
    return started->exitReason;
}

std::optional<std::string> CompanionAgentLauncher::reasonOf(std::string_view written)
{
    constexpr std::size_t longest = 500;
    std::string_view line = written.substr(0, written.find('\n'));
    constexpr std::string_view name = "PelorinCompanionAgent ";
    if (line.starts_with(name))
        line.remove_prefix(name.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.empty())
        return std::nullopt;
    std::string reason(line.substr(0, longest));
    // Only text one line can show: whatever else the agent wrote is the log's.
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return reason;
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

    // The agent says on its standard error why it cannot serve; the desk keeps the first words.
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return false;
    UniqueFd readErrors(errors[0]);
    UniqueFd writeErrors(errors[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeErrors.get(), STDERR_FILENO);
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
    writeErrors.reset();
    // It runs on its own; once it ends, its exit status and what it wrote are taken, so that no
    // zombie stays behind. A process the agent started may hold the pipe on: it is read without
    // waiting.
    auto started = std::make_shared<Started>();
    lastStart_ = started;
    std::thread([pid, started, errors = std::move(readErrors)] {
        int status = 0;
        (void)retry_eintr([&] { return ::waitpid(pid, &status, 0); });
        std::string written;
        if (::fcntl(errors.get(), F_SETFL, O_NONBLOCK) == 0) {
            char buffer[4096];
            for (ssize_t n; (n = retry_eintr([&] { return ::read(errors.get(), buffer, sizeof buffer); })) > 0;) {
                written.append(buffer, static_cast<std::size_t>(n));
                if (written.size() >= sizeof buffer)
                    break;
            }
        }
        // The desk's own log still says what the agent said.
        if (!written.empty())
            (void)write_all(STDERR_FILENO, written.data(), written.size());
        {
            const std::lock_guard guard(started->mutex);
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                started->exitReason = reasonOf(written);
        }
        started->running.store(false);
    }).detach();
    return true;
}

} // namespace pelorin
