#include "helper/ResponsibilityLauncher.h"

#include "base/EventQueue.h"
#include "base/FdIo.h"

#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace pelorin {

namespace {

constexpr std::array<int, 3> forwardedSignals{SIGTERM, SIGINT, SIGHUP};
enum SupervisorTag : std::uint64_t { signalTag = 1, childTag = 2 };

// On Linux the child is detached from its starter by a session of its own.
int disclaimBySession(posix_spawnattr_t* attr, int disclaim)
{
    if (disclaim != 1)
        return EINVAL;
    short flags = 0;
    if (::posix_spawnattr_getflags(attr, &flags) != 0)
        return EINVAL;
    return ::posix_spawnattr_setflags(attr, static_cast<short>(flags | POSIX_SPAWN_SETSID));
}

sigset_t forwardedSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : forwardedSignals)
        sigaddset(&set, sig);
    return set;
}

[[noreturn]] void reap(pid_t pid)
{
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            std::exit(ResponsibilityLauncher::exitCode(status));
        if (r < 0 && errno != EINTR)
            std::exit(EX_SOFTWARE);
    }
}

// Passes on the signals that arrived before the supervisor watched for them. Reading them from
// the signal descriptor takes them off the pending set, so none is passed on twice.
void forwardPendingSignals(pid_t pid, int signalFd, ResponsibilityLauncher::SignalSender send)
{
    bool pending[3] = {false, false, false};
    for (const int sig : drainSignals(signalFd)) {
        for (std::size_t i = 0; i < forwardedSignals.size(); ++i)
            pending[i] = pending[i] || forwardedSignals[i] == sig;
    }
    for (std::size_t i = 0; i < forwardedSignals.size(); ++i) {
        if (pending[i])
            send(pid, forwardedSignals[i]);
    }
}

[[noreturn]] void supervise(pid_t pid, ResponsibilityLauncher::SignalSender send)
{
    EventQueue queue;
    if (!queue.valid())
        reap(pid);
    const UniqueFd signals = openSignalFd(forwardedSet());
    if (!signals || !queue.watch(signals.get(), signalTag, false))
        reap(pid);
    const UniqueFd child = openPidFd(pid);
    if (!child || !queue.watch(child.get(), childTag, true))
        reap(pid);
    forwardPendingSignals(pid, signals.get(), send);
    std::array<epoll_event, 4> events{};
    for (;;) {
        const int n = queue.wait(events.data(), static_cast<int>(events.size()), -1);
        if (n < 0)
            reap(pid);
        bool exited = false;
        for (int i = 0; i < n; ++i) {
            if (events[static_cast<std::size_t>(i)].events & EPOLLERR)
                reap(pid);
            if (events[static_cast<std::size_t>(i)].data.u64 == childTag) {
                exited = true;
            } else {
                for (const int sig : drainSignals(signals.get()))
                    send(pid, sig);
            }
        }
        if (exited)
            reap(pid);
    }
}

[[noreturn]] void execFallback(const std::string& path)
{
    write_all(STDERR_FILENO, ResponsibilityLauncher::fallbackLine.data(), ResponsibilityLauncher::fallbackLine.size());
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    ::execv(path.c_str(), argv);
    std::exit(errno != 0 ? errno : EX_UNAVAILABLE);
}

bool applyChildSignalMask(const sigset_t& previous, posix_spawnattr_t* attr)
{
    short flags = 0;
    return ::posix_spawnattr_setsigmask(attr, &previous) == 0 && ::posix_spawnattr_getflags(attr, &flags) == 0
        && ::posix_spawnattr_setflags(attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK)) == 0;
}

std::optional<std::string> runningProgram()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path.string();
}

} // namespace

void ResponsibilityLauncher::launch(const char* argument0)
{
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    const auto path = resolveExecutablePath(runningProgram(), argument0 != nullptr ? argument0 : "",
        error ? std::string() : here.string());
    if (!path)
        std::exit(EX_UNAVAILABLE);
    launch(*path, Resolver(systemResolver));
}

void ResponsibilityLauncher::launch(const std::string& path, const Resolver& resolver, SignalSender send)
{
    if (send == nullptr)
        send = ::kill;
    const sigset_t forwarded = forwardedSet();
    sigset_t previous;
    if (::pthread_sigmask(SIG_BLOCK, &forwarded, &previous) != 0)
        std::exit(EX_UNAVAILABLE);
    const auto restore = [&] { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); };
    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) {
        restore();
        std::exit(EX_UNAVAILABLE);
    }
    const DisclaimFunction disclaim = resolver ? resolver() : nullptr;
    if (disclaim == nullptr || disclaim(&attr, 1) != 0) {
        ::posix_spawnattr_destroy(&attr);
        restore();
        execFallback(path);
    }
    // The child starts with the mask we were started with; the three stay blocked here, where
    // they are read as events.
    if (!applyChildSignalMask(previous, &attr)) {
        ::posix_spawnattr_destroy(&attr);
        restore();
        std::exit(EX_UNAVAILABLE);
    }
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        restore();
        std::exit(spawned);
    }
    if (pid < 1) {
        restore();
        std::exit(EX_UNAVAILABLE);
    }
    supervise(pid, send);
}

ResponsibilityLauncher::DisclaimFunction ResponsibilityLauncher::systemResolver()
{
    return disclaimBySession;
}

std::optional<std::string> ResponsibilityLauncher::resolveExecutablePath(const std::optional<std::string>& bundlePath,
    const std::string& argument0, const std::string& currentDirectory)
{
    if (bundlePath && !bundlePath->empty() && bundlePath->front() == '/')
        return *bundlePath;
    if (argument0.empty())
        return std::nullopt;
    std::string candidate;
    if (argument0.front() == '/') {
        candidate = argument0;
    } else {
        if (currentDirectory.empty() || currentDirectory.front() != '/')
            return std::nullopt;
        candidate = currentDirectory.back() == '/' ? currentDirectory + argument0 : currentDirectory + "/" + argument0;
    }
    char resolved[PATH_MAX];
    if (::realpath(candidate.c_str(), resolved) != nullptr)
        return std::string(resolved);
    return candidate;
}

int ResponsibilityLauncher::exitCode(int waitStatus)
{
    const int signal = waitStatus & 0x7f;
    if (signal == 0x7f)
        return EX_SOFTWARE;
    if (signal != 0)
        return 128 + signal;
    return (waitStatus >> 8) & 0xff;
}

} // namespace pelorin
