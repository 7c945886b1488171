#include "companion/agent/LocalGatewayChildProcess.h"

#include "base/ExecArguments.h"
#include "companion/agent/LocalGatewayStartupLog.h"
#include "companion/agent/ServiceDescriptorLimit.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pelorin {

namespace {

using ChildOutcome = LocalGatewayChildProcess::Outcome;

// The wait status word the kernel's siginfo stands for.
ChildOutcome childOutcomeOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        if (info.si_status < 0 || info.si_status > 255)
            return ChildOutcome::unexpectedStatus();
        return ChildOutcome::exited(info.si_status, info.si_status << 8);
    case CLD_KILLED:
        return ChildOutcome::signaled(info.si_status, info.si_status);
    case CLD_DUMPED:
        return ChildOutcome::signaled(info.si_status, info.si_status | 0x80);
    default:
        return ChildOutcome::unexpectedStatus();
    }
}

// Until the child has exited, leaving it unreaped.
bool awaitExit(int pidfd)
{
    for (;;) {
        siginfo_t info {};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOWAIT) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

ChildOutcome reapChild(int pidfd)
{
    for (;;) {
        siginfo_t info {};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) == 0)
            return childOutcomeOf(info);
        if (errno != EINTR)
            return ChildOutcome::waitUnavailable();
    }
}

using SpawnFailure = LocalGatewayChildProcess::StartFailure;

constexpr int spawnCopyFloor = 10;

SpawnFailure spawnFailure(SpawnFailure::Kind kind, int code = 0) { return {kind, code}; }

// A close-on-exec copy at or above spawnCopyFloor, so that the dup2s onto 3 and 4 never overwrite
// a source the other one still needs.
UniqueFd spawnHighCopy(int fd)
{
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, spawnCopyFloor));
    if (copy && copy.get() < spawnCopyFloor)
        return {};
    return copy;
}

bool spawnInheritable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Owns what posix_spawn needs, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actionsMade = false;
    bool attributesMade = false;

    ~SpawnSetup()
    {
        if (actionsMade)
            ::posix_spawn_file_actions_destroy(&actions);
        if (attributesMade)
            ::posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::vector<std::string> LocalGatewayChildProcess::childEnvironment(const LocalGatewayState& state,
                                                                    const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> environment{"HOME=" + state.home, "LANG=en_US.UTF-8",
                                         "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return environment;
}

Expected<std::shared_ptr<LocalGatewayChildProcess>, SpawnFailure>
LocalGatewayChildProcess::start(const LocalGatewayPackageSelection::Selection& selection, const Uuid& operationID,
                                const LocalGatewayState& state, int listener, int lifetime,
                                const std::vector<std::string>& extraEnvironment, BeforeReap beforeReap)
{
    using Kind = SpawnFailure::Kind;
    if (listener < 3 || lifetime < 3 || listener == lifetime || !spawnInheritable(listener) ||
        !spawnInheritable(lifetime))
        return Unexpected{spawnFailure(Kind::invalidDescriptors)};
    const UniqueFd socketCopy = spawnHighCopy(listener);
    if (!socketCopy)
        return Unexpected{spawnFailure(Kind::unavailable)};
    const UniqueFd lockCopy = spawnHighCopy(lifetime);
    if (!lockCopy)
        return Unexpected{spawnFailure(Kind::unavailable)};

    // No log is no failure: the child's errors then go to /dev/null.
    UniqueFd logCopy;
    if (auto log = LocalGatewayStartupLog::openStartupLog(state, operationID); log && *log >= 0) {
        const UniqueFd opened(*log);
        logCopy = spawnHighCopy(opened.get());
    }

    SpawnSetup setup;
    if (const int made = ::posix_spawn_file_actions_init(&setup.actions); made != 0)
        return Unexpected{spawnFailure(Kind::system, made)};
    setup.actionsMade = true;
    auto& actions = setup.actions;
    const auto act = [](int result) {
        return result == 0 ? std::optional<SpawnFailure>() : spawnFailure(Kind::system, result);
    };
    std::optional<SpawnFailure> failed;
    failed = act(::posix_spawn_file_actions_adddup2(&actions, socketCopy.get(), 3));
    if (!failed)
        failed = act(::posix_spawn_file_actions_adddup2(&actions, lockCopy.get(), 4));
    if (!failed)
        failed = act(::posix_spawn_file_actions_addclose(&actions, socketCopy.get()));
    if (!failed)
        failed = act(::posix_spawn_file_actions_addclose(&actions, lockCopy.get()));
    if (!failed)
        failed = act(::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
    if (!failed)
        failed = act(::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0));
    if (!failed && logCopy) {
        failed = act(::posix_spawn_file_actions_adddup2(&actions, logCopy.get(), 2));
        if (!failed)
            failed = act(::posix_spawn_file_actions_addclose(&actions, logCopy.get()));
    } else if (!failed) {
        failed = act(::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0));
    }
    // Whatever else this process has open, the socket copies of other launches included.
    if (!failed)
        failed = act(::posix_spawn_file_actions_addclosefrom_np(&actions, 5));
    if (failed)
        return Unexpected{*failed};

    if (const int made = ::posix_spawnattr_init(&setup.attributes); made != 0)
        return Unexpected{spawnFailure(Kind::system, made)};
    setup.attributesMade = true;
    sigset_t none;
    sigset_t all;
    if (::sigemptyset(&none) != 0 || ::sigfillset(&all) != 0 || ::sigdelset(&all, SIGKILL) != 0
        || ::sigdelset(&all, SIGSTOP) != 0)
        return Unexpected{spawnFailure(Kind::unavailable)};
    // The agent ignores SIGPIPE; the child gets every signal back at its default.
    failed = act(::posix_spawnattr_setsigmask(&setup.attributes, &none));
    if (!failed)
        failed = act(::posix_spawnattr_setsigdefault(&setup.attributes, &all));
    if (!failed)
        // The launch leads a session and process group of its own, so that everything it starts
        // can be found and ended with it, whatever becomes of the agent.
        failed = act(::posix_spawnattr_setflags(&setup.attributes,
                                                POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID));
    if (failed)
        return Unexpected{*failed};

    std::vector<std::string> arguments{selection.helper, "--gateway-child", operationID.lowerText()};
    std::vector<std::string> environment = childEnvironment(state, extraEnvironment);
    const auto argv = execArgumentArray(arguments);
    const auto envp = execArgumentArray(environment);

    pid_t pid = 0;
    if (const int spawned = ::posix_spawn(&pid, selection.helper.c_str(), &actions, &setup.attributes, argv.data(),
                                          envp.data());
        spawned != 0)
        return Unexpected{spawnFailure(Kind::system, spawned)};
    if (pid <= 0)
        return Unexpected{spawnFailure(Kind::unavailable)};
    // The child runs this program until the launch's gate lets it become the gateway, and the gate
    // is recorded only after this returns: so the gateway, and all it starts, has the descriptor
    // limit the agent was started with, not the one it raised for its connections.
    if (!ServiceDescriptorLimit::giveTo(pid)) {
        const int error = errno;
        (void)endUnwatched(pid);
        return Unexpected{spawnFailure(Kind::system, error)};
    }
    // Only this process reaps the child, so the pid cannot be taken over before the pidfd names it.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd)
        return endUnwatched(pid);
    return watch(pid, std::move(pidfd), {}, std::move(beforeReap));
}

std::shared_ptr<LocalGatewayChildProcess> LocalGatewayChildProcess::endUnwatched(pid_t pid)
{
    auto shared = std::make_shared<Shared>();
    // Unreaped, the pid cannot pass to another process.
    const bool killed = ::kill(pid, SIGKILL) == 0;
    for (;;) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) == 0) {
            shared->result = childOutcomeOf(info);
            break;
        }
        if (errno != EINTR) {
            // Reaped by the system already (SIGCHLD ignored): the kill was what ended it.
            shared->result =
                killed && errno == ECHILD ? Outcome::signaled(SIGKILL, SIGKILL) : Outcome::waitUnavailable();
            break;
        }
    }
    return std::shared_ptr<LocalGatewayChildProcess>(new LocalGatewayChildProcess(pid, std::move(shared)));
}

LocalGatewayChildProcess::LocalGatewayChildProcess(pid_t pid, std::shared_ptr<Shared> shared)
    : pid_(pid), shared_(std::move(shared))
{
}

LocalGatewayChildProcess::~LocalGatewayChildProcess() = default;

std::shared_ptr<LocalGatewayChildProcess> LocalGatewayChildProcess::watch(pid_t pid, UniqueFd pidfd,
                                                                          std::function<void()> afterReap,
                                                                          BeforeReap beforeReap)
{
    auto shared = std::make_shared<Shared>();
    const bool valid = pidfd.valid();
    shared->pidfd = std::move(pidfd);
    if (!valid) {
        shared->result = Outcome::waitUnavailable();
    } else {
        // Detached: it ends when the child does, whoever still holds the handle.
        std::thread([shared, pid, afterReap = std::move(afterReap), beforeReap = std::move(beforeReap)] {
            if (beforeReap && awaitExit(shared->pidfd.get()))
                beforeReap(pid);
            const Outcome outcome = reapChild(shared->pidfd.get());
            if (afterReap)
                afterReap();
            {
                const std::lock_guard guard(shared->lock);
                shared->result = outcome;
            }
            shared->ended.notify_all();
        }).detach();
    }
    return std::shared_ptr<LocalGatewayChildProcess>(new LocalGatewayChildProcess(pid, std::move(shared)));
}

bool LocalGatewayChildProcess::signalable() const
{
    return shared_->pidfd.valid();
}

ChildOutcome LocalGatewayChildProcess::result() const
{
    const std::lock_guard guard(shared_->lock);
    return shared_->result;
}

std::optional<ChildOutcome> LocalGatewayChildProcess::waitForTermination(std::stop_token stop) const
{
    std::unique_lock guard(shared_->lock);
    if (!shared_->ended.wait(guard, stop, [this] { return !shared_->result.isRunning(); }))
        return std::nullopt;
    return shared_->result;
}

LocalGatewayChildProcess::SignalResult LocalGatewayChildProcess::signalIfRunning(int signal)
{
    const std::lock_guard guard(shared_->lock);
    if (!shared_->result.isRunning())
        return SignalResult::notRunning;
    if (!shared_->pidfd.valid())
        return SignalResult::notSignalable;
    // Never kill(pid): once reaped, the pid may be someone else's; the pidfd answers ESRCH.
    if (::syscall(SYS_pidfd_send_signal, shared_->pidfd.get(), signal, nullptr, 0) != 0)
        return SignalResult::failed;
    return SignalResult::sent;
}

bool LocalGatewayChildProcess::exited() const
{
    const std::lock_guard guard(shared_->lock);
    if (!shared_->result.isRunning())
        return true;
    if (!shared_->pidfd.valid())
        return false;
    // A pidfd reads ready once its process has exited, before it is reaped too.
    pollfd ended{shared_->pidfd.get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) == 1 && (ended.revents & POLLIN) != 0;
}

LocalGatewayChildProcess::Outcome LocalGatewayChildProcess::waitForTermination(std::chrono::nanoseconds span) const
{
    std::unique_lock guard(shared_->lock);
    shared_->ended.wait_for(guard, span, [this] { return !shared_->result.isRunning(); });
    return shared_->result;
}

bool LocalGatewayChildProcess::holdsPid() const
{
    const std::lock_guard guard(shared_->lock);
    // Signal 0 only asks: an unreaped child answers, a zombie too; a reaped one ESRCH.
    return shared_->result.isRunning() && shared_->pidfd.valid()
        && ::syscall(SYS_pidfd_send_signal, shared_->pidfd.get(), 0, nullptr, 0) == 0;
}

} // namespace pelorin
