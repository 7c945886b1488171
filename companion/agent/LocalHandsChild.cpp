#include "companion/agent/LocalHandsChild.h"

#include "companion/agent/ServiceDescriptorLimit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pelorin {

namespace {

using HandsOutcome = LocalHandsChildHandle::Outcome;

// Far above 0-2, so no step of the spawn can put one end where the other is wanted.
constexpr int handsLifelineFloor = 10;

HandsOutcome handsOutcomeOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        if (info.si_status < 0 || info.si_status > 255)
            return HandsOutcome::unexpectedStatus();
        return HandsOutcome::exited(info.si_status, info.si_status << 8);
    case CLD_KILLED:
        return HandsOutcome::signaled(info.si_status, info.si_status);
    case CLD_DUMPED:
        return HandsOutcome::signaled(info.si_status, info.si_status | 0x80);
    default:
        return HandsOutcome::unexpectedStatus();
    }
}

// Waits through the pidfd, retrying when interrupted; false with errno set on failure.
bool waitForHandsEnd(int pidfd, int options, siginfo_t& info)
{
    for (;;) {
        info = siginfo_t {};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, options) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// A child that could not be set up or watched: still unreaped, so its pid is still its own.
void discardHandsProgram(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the program with `input` as its standard input and 1 and 2 on /dev/null; nothing else of
// the agent's descriptors, signal mask or dispositions reaches it.
Expected<pid_t, LocalHandsChildFailure> spawnHandsProgram(const LocalHandsSupervisor::Launch& launch, int input)
{
    using Failure = LocalHandsChildFailure;
    if (launch.arguments.empty() || launch.executable.empty())
        return Unexpected{Failure::unavailable()};
    std::vector<std::string> words = launch.arguments;
    std::vector<std::string> variables = launch.environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    sigset_t none;
    sigset_t defaults;
    if (sigemptyset(&none) != 0 || sigfillset(&defaults) != 0 || sigdelset(&defaults, SIGKILL) != 0
        || sigdelset(&defaults, SIGSTOP) != 0)
        return Unexpected{Failure::unavailable()};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int code = posix_spawn_file_actions_init(&actions); code != 0)
        return Unexpected{Failure::system(code)};
    if (const int code = posix_spawnattr_init(&attributes); code != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return Unexpected{Failure::system(code)};
    }
    int failure = 0;
    for (const int step : {posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO),
                           posix_spawn_file_actions_addclose(&actions, input),
                           posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
                           posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0),
                           posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1),
                           posix_spawnattr_setsigmask(&attributes, &none),
                           posix_spawnattr_setsigdefault(&attributes, &defaults),
                           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)}) {
        if (failure == 0)
            failure = step;
    }
    pid_t pid = -1;
    if (failure == 0)
        failure = ::posix_spawn(&pid, launch.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return Unexpected{Failure::system(failure)};
    if (pid < 1)
        return Unexpected{Failure::unavailable()};
    // The agent's own limit is raised for its connections; the program gets the one it was started with.
    if (!ServiceDescriptorLimit::giveTo(pid)) {
        const int code = errno;
        discardHandsProgram(pid);
        return Unexpected{Failure::system(code)};
    }
    return pid;
}

} // namespace

LocalHandsChild::LocalHandsChild(pid_t pid, UniqueFd pidfd, UniqueFd lifeline)
    : pid_(pid), pidfd_(std::move(pidfd)), lifeline_(std::move(lifeline))
{
}

Expected<std::shared_ptr<LocalHandsChild>, LocalHandsChild::Failure>
LocalHandsChild::start(const LocalHandsSupervisor::Launch& launch)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Unexpected{Failure::system(errno)};
    UniqueFd readEnd(::fcntl(ends[0], F_DUPFD_CLOEXEC, handsLifelineFloor));
    UniqueFd writeEnd(::fcntl(ends[1], F_DUPFD_CLOEXEC, handsLifelineFloor));
    ::close(ends[0]);
    ::close(ends[1]);
    if (!readEnd || !writeEnd)
        return Unexpected{Failure::unavailable()};

    const auto pid = spawnHandsProgram(launch, readEnd.get());
    if (!pid)
        return Unexpected{pid.error()};
    readEnd.reset();
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
    if (!pidfd) {
        const int code = errno;
        discardHandsProgram(*pid);
        return Unexpected{Failure::system(code)};
    }
    std::shared_ptr<LocalHandsChild> child(new LocalHandsChild(*pid, std::move(pidfd), std::move(writeEnd)));
    try {
        // The watcher holds the handle until the program has ended.
        std::thread([child] { child->watch(); }).detach();
    } catch (const std::system_error&) {
        child->forceKill();
        siginfo_t info;
        (void)waitForHandsEnd(child->pidfd_.get(), WEXITED, info);
        return Unexpected{Failure::unavailable()};
    }
    return child;
}

void LocalHandsChild::watch()
{
    siginfo_t info;
    const bool ended = waitForHandsEnd(pidfd_.get(), WEXITED | WNOWAIT, info);
    const std::lock_guard guard(lock_);
    exited_ = true;
    if (!ended)
        result_ = Outcome::waitUnavailable();
    else if (!waitForHandsEnd(pidfd_.get(), WEXITED, info))
        result_ = Outcome::waitUnavailable();
    else
        result_ = handsOutcomeOf(info);
    lifeline_.reset();
}

LocalHandsChild::Outcome LocalHandsChild::outcome() const
{
    const std::lock_guard guard(lock_);
    return result_;
}

void LocalHandsChild::signalUnlessEnded(int signal)
{
    if (!exited_)
        ::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0);
}

void LocalHandsChild::terminate()
{
    const std::lock_guard guard(lock_);
    lifeline_.reset();
    signalUnlessEnded(SIGTERM);
}

void LocalHandsChild::forceKill()
{
    const std::lock_guard guard(lock_);
    signalUnlessEnded(SIGKILL);
}

} // namespace pelorin
