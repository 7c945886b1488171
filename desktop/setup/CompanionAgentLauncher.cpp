#include "desktop/setup/CompanionAgentLauncher.h"

#include "base/FdIo.h"
#include "base/SpawnSignals.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionInstallFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pelorin {

// The last start's: its record, and the reason kept before it is reaped.
struct CompanionAgentLauncher::Started {
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::optional<std::string> exitReason;
    Start record;
    StartListener listener;

    // `change` edits the record under the lock and says whether it changed; the listener hears
    // each change, one at a time.
    template <class Change>
    void note(Change change)
    {
        const std::lock_guard guard(mutex);
        if (change(record) && listener)
            listener(record);
    }
};

namespace {

using Stage = CompanionStartStage;

std::string milliseconds(std::int64_t nanoseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(nanoseconds) / 1e6);
    return text;
}

std::string_view stageName(Stage stage)
{
    switch (stage) {
    case Stage::claimed: return "claimed the session";
    case Stage::packageVerified: return "package verified";
    case Stage::packageRefused: return "package refused";
    case Stage::listening: return "listening";
    }
    return "";
}

// The agent's stage lines as they come: what is read is kept until its line is whole. Past this
// much the agent has told all it has to tell, and more is not read.
class StageLines {
public:
    using Told = std::function<void(const CompanionStartMark&)>;

    explicit StageLines(UniqueFd pipe) : pipe_(std::move(pipe)) {}

    int fd() const { return pipe_.get(); }

    // Reads what is there without waiting; false once nothing more will come.
    bool read(const Told& told)
    {
        char buffer[512];
        for (;;) {
            const ssize_t n = retry_eintr([&] { return ::read(pipe_.get(), buffer, sizeof buffer); });
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            total_ += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0 || total_ > limit) {
                pipe_.reset();
                return false;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t feed; (feed = pending_.find('\n')) != std::string::npos; pending_.erase(0, feed + 1))
                if (const auto mark = CompanionStartMark::decode(std::string_view(pending_).substr(0, feed)))
                    told(*mark);
        }
    }

    // Until the agent has ended, its lines as they come.
    void follow(pid_t pid, const Told& told)
    {
        const UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!ended)
            return;
        for (;;) {
            pollfd entries[2] = {{ended.get(), POLLIN, 0}, {pipe_.get(), POLLIN, 0}};
            const int n = ::poll(entries, pipe_ ? 2 : 1, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            if (pipe_ && entries[1].revents != 0)
                read(told);
            if (entries[0].revents != 0)
                return;
        }
    }

private:
    static constexpr std::size_t limit = 4096;
    UniqueFd pipe_;
    std::string pending_;
    std::size_t total_ = 0;
};

} // namespace

std::string CompanionAgentLauncher::Start::describe() const
{
    struct Reached {
        std::string_view name;
        std::int64_t at;
    };
    std::vector<Reached> reached{{"spawned", spawned}};
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto stage = static_cast<Stage>(i);
        if (stages[i])
            reached.push_back({stageName(stage), *stages[i]});
        // A package refused is not a package waited for.
        else if (stage != Stage::packageRefused
                 && !(stage == Stage::packageVerified && stages[static_cast<std::size_t>(Stage::packageRefused)]))
            missing.push_back(stageName(stage));
    }
    if (answered)
        reached.push_back({"first answer", *answered});
    else
        missing.push_back("first answer");
    std::stable_sort(reached.begin(), reached.end(), [](const Reached& a, const Reached& b) { return a.at < b.at; });

    std::string text = "agent " + std::to_string(pid) + ":";
    std::int64_t before = begun;
    for (std::size_t i = 0; i < reached.size(); ++i) {
        text += (i == 0 ? " " : ", ") + std::string(reached[i].name) + " at " + milliseconds(reached[i].at - begun)
                + " (+" + milliseconds(reached[i].at - before) + ")";
        before = reached[i].at;
    }
    if (!missing.empty()) {
        text += "; not reached:";
        for (std::size_t i = 0; i < missing.size(); ++i)
            text += (i == 0 ? " " : ", ") + std::string(missing[i]);
    }
    if (!ended)
        return text + "; running";
    text += "; ended at " + milliseconds(*ended - begun) + ", ";
    if (WIFEXITED(status))
        return text + "exit status " + std::to_string(WEXITSTATUS(status));
    return text + "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

CompanionAgentLauncher::CompanionAgentLauncher(std::filesystem::path program, std::vector<std::string> environment,
                                               std::chrono::milliseconds window, StartListener starts)
    : program_(std::move(program)), environment_(std::move(environment)), window_(window), starts_(std::move(starts))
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

void CompanionAgentLauncher::answered()
{
    std::shared_ptr<Started> started;
    {
        const std::lock_guard guard(mutex_);
        started = lastStart_;
    }
    if (!started)
        return;
    started->note([](Start& start) {
        if (start.answered)
            return false;
        start.answered = companionMonotonicNow();
        return true;
    });
}

std::optional<CompanionAgentLauncher::Start> CompanionAgentLauncher::lastStart()
{
    std::shared_ptr<Started> started;
    {
        const std::lock_guard guard(mutex_);
        started = lastStart_;
    }
    if (!started)
        return std::nullopt;
    const std::lock_guard guard(started->mutex);
    return started->record;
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
    const std::int64_t begun = companionMonotonicNow();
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
    // How far its start comes it tells on its standard output, only where someone listens.
    UniqueFd readStages;
    UniqueFd writeStages;
    if (starts_) {
        int stages[2];
        if (::pipe2(stages, O_CLOEXEC) != 0 || ::fcntl(stages[0], F_SETFL, O_NONBLOCK) != 0)
            return false;
        readStages.reset(stages[0]);
        writeStages.reset(stages[1]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (writeStages)
        posix_spawn_file_actions_adddup2(&actions, writeStages.get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeErrors.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The desk blocks SIGTERM and SIGINT for its own signal reader; the agent must hear them.
    resetSignalsOnSpawn(attributes, true);
    pid_t pid = -1;
    // Taken before the call: once it returns, a desk the computer is slow to schedule may find the
    // agent already further on.
    const std::int64_t spawned = companionMonotonicNow();
    const int failure = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return false;
    writeErrors.reset();
    writeStages.reset();
    auto started = std::make_shared<Started>();
    started->listener = starts_;
    started->note([&](Start& start) {
        start.pid = pid;
        start.begun = begun;
        start.spawned = spawned;
        return true;
    });
    lastStart_ = started;
    // It runs on its own; once it ends, its exit status and what it wrote are taken, so that no
    // zombie stays behind. A process the agent started may hold the pipe on: it is read without
    // waiting.
    std::thread([pid, started, errors = std::move(readErrors), stages = std::move(readStages)]() mutable {
        StageLines lines(std::move(stages));
        const StageLines::Told told = [&started](const CompanionStartMark& mark) {
            started->note([&mark](Start& start) {
                auto& stage = start.stages[static_cast<std::size_t>(mark.stage)];
                if (stage)
                    return false;
                stage = mark.at;
                return true;
            });
        };
        if (lines.fd() >= 0)
            lines.follow(pid, told);
        int status = 0;
        (void)retry_eintr([&] { return ::waitpid(pid, &status, 0); });
        if (lines.fd() >= 0)
            lines.read(told);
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
        started->note([&](Start& start) {
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                started->exitReason = reasonOf(written);
            start.ended = companionMonotonicNow();
            start.status = status;
            return true;
        });
        started->running.store(false);
    }).detach();
    return true;
}

} // namespace pelorin
