/*
 * Runs a fixed program with extra arguments and returns its exit status, its capped output and
 * whether it ran out of time. The command is spawned with stdout and stderr on one pipe, then a
 * poll loop watches its pidfd and that pipe until the process ends or the deadline kills it. What
 * is left in the pipe is read next, and the child is reaped last. Failures to set up, spawn or
 * reap come back as an errno value instead of an outcome.
 */
#include "companion/agent/FixedServiceRunner.h"

#include "base/UniqueFd.h"
#include "companion/agent/CompanionAgentEntry.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pelorin {

namespace {

// Reaps the command through its pidfd; its exit code, or 128 plus the signal that ended it.
Expected<std::int32_t, std::int32_t> reapFixedServiceCommand(int pidfd)
{
    for (;;) {
        siginfo_t info {};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) == 0) {
            if (info.si_code == CLD_EXITED)
                return info.si_status;
            // Killed by a signal, with or without a core dump: SIGKILL, which is 9, gives 137.
            return 128 + info.si_status;
        }
        if (errno != EINTR)
            return Unexpected{static_cast<std::int32_t>(errno)};
    }
}

// How far one read of the command's output got.
enum class FixedServiceOutput { open, ended, failed };

class FixedServiceProgramRunner final : public FixedServiceRunner {
public:
    explicit FixedServiceProgramRunner(Program program) : program_(std::move(program)) {}

    Result runLaunchctl(const std::vector<std::string>& arguments) override;

private:
    // Keeps at most outputLimit bytes and reads the rest away. A descriptor with nothing left to
    // read without waiting counts as ended.
    static FixedServiceOutput readOutput(int fd, std::string& output);

    Program program_;
};

FixedServiceOutput FixedServiceProgramRunner::readOutput(int fd, std::string& output)
{
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
        if (errno == EINTR)
            return FixedServiceOutput::open;
        return errno == EAGAIN ? FixedServiceOutput::ended : FixedServiceOutput::failed;
    }
    if (got == 0)
        return FixedServiceOutput::ended;
    // The inner minimum keeps the unsigned subtraction from wrapping. With a limit of 10000 and
    // 8192 bytes held, a read of 4096 adds 1808; later reads add nothing but still empty the pipe,
    // so the command never blocks on a full one.
    const std::size_t room = outputLimit - std::min(outputLimit, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    return FixedServiceOutput::open;
}

FixedServiceRunner::Result FixedServiceProgramRunner::runLaunchctl(const std::vector<std::string>& arguments)
{
    // The executable is argv[0], then come the program's fixed arguments, then the caller's: for
    // systemctl(), a caller's "stop" ends up after "--user --no-pager".
    std::vector<std::string> words{program_.executable};
    words.insert(words.end(), program_.arguments.begin(), program_.arguments.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = program_.environment;
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int ends[2];
    // Close-on-exec keeps both ends out of other programs the agent starts; the copies dup2 makes
    // in the child lose the flag and so survive its exec.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Unexpected{static_cast<std::int32_t>(errno)};
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int failure = posix_spawn_file_actions_init(&actions);
    if (failure != 0)
        return Unexpected{static_cast<std::int32_t>(failure)};
    failure = posix_spawnattr_init(&attributes);
    if (failure != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return Unexpected{static_cast<std::int32_t>(failure)};
    }
    // A spawned child would otherwise inherit the agent's blocked signals and its ignored SIGPIPE.
    // It starts with nothing blocked and default handling for all but SIGKILL and SIGSTOP, whose
    // handling cannot be changed.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    // The list is evaluated in full and in order before the loop looks at it. The child performs
    // the file actions in that order too, so the pipe is copied to 1 and 2 before everything from
    // 3 up is closed.
    for (const int step :
         {posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO),
          posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO),
          posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1),
          posix_spawnattr_setsigmask(&attributes, &none), posix_spawnattr_setsigdefault(&attributes, &defaults),
          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)}) {
        // The first error is kept, and any error skips the spawn.
        if (failure == 0)
            failure = step;
    }
    pid_t pid = -1;
    if (failure == 0)
        failure = ::posix_spawn(&pid, program_.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the agent held a write end itself, the pipe would never report end of file.
    writeEnd.reset();
    if (failure != 0)
        return Unexpected{static_cast<std::int32_t>(failure)};

    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) {
        // Not reaped yet, so the pid is still this child's.
        const auto code = static_cast<std::int32_t>(errno);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Unexpected{code};
    }

    Outcome outcome;
    // Only sends the signal and notes the timeout; the loop goes on until the pidfd shows the
    // process gone.
    const auto kill = [&] {
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
        outcome.timedOut = true;
    };
    const auto deadline = std::chrono::steady_clock::now() + program_.limit;
    bool outputOpen = true;
    for (bool ended = false; !ended;) {
        int timeout = -1;
        if (!outcome.timedOut) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                kill();
            else
                timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60000));
        }
        pollfd watched[2] = {{pidfd.get(), POLLIN, 0}, {readEnd.get(), POLLIN, 0}};
        // After a kill there is no deadline left to keep, so the wait is unlimited. A closed pipe
        // drops out of the set, as its hang-up would wake every poll at once.
        const int ready = ::poll(watched, outputOpen ? 2 : 1, outcome.timedOut ? -1 : timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            // Unwatched, the command could run on forever: it ends here, as if out of time.
            if (!outcome.timedOut)
                kill();
            outputOpen = false;
            break;
        }
        // Either the deadline or the 60-second cap was reached; the top of the loop works out
        // which.
        if (ready == 0)
            continue;
        if (outputOpen && watched[1].revents != 0) {
            const auto read = readOutput(readEnd.get(), outcome.output);
            if (read == FixedServiceOutput::failed && !outcome.timedOut)
                kill();
            // A command may close its output and run on; the loop then waits for the process
            // alone, still under the deadline.
            outputOpen = read == FixedServiceOutput::open;
        }
        // A readable pidfd means the process has ended, not that it was reaped.
        ended = (watched[0].revents & POLLIN) != 0;
    }
    // What it wrote before it ended; a descendant that keeps the pipe open is not waited for.
    if (outputOpen && ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == 0) {
        // Without O_NONBLOCK this read would hang on a descendant that holds the write end but
        // stays silent.
        while (readOutput(readEnd.get(), outcome.output) == FixedServiceOutput::open) {
        }
    }
    const auto status = reapFixedServiceCommand(pidfd.get());
    if (!status)
        return Unexpected{status.error()};
    outcome.status = *status;
    return outcome;
}

} // namespace

FixedServiceRunner::Program FixedServiceRunner::systemctl()
{
    // The listed variables are the command's whole environment; nothing of the agent's own is
    // passed on. For user 1000 the runtime folder is /run/user/1000, where systemctl looks for the
    // user's manager.
    return Program{"/usr/bin/systemctl",
                   {"--user", "--no-pager"},
                   {"HOME=" + passwordHome(), "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "SYSTEMD_COLORS=0",
                    "XDG_RUNTIME_DIR=/run/user/" + std::to_string(::getuid())},
                   std::chrono::milliseconds(20000)};
}

std::string FixedServiceRunner::passwordHome()
{
    const uid_t user = ::getuid();
    // Root, or a process whose real and effective users differ, gets no real home folder.
    if (user == 0 || ::geteuid() != user)
        return "/var/empty";
    auto home = CompanionAgentEntry::Users::live().home(user);
    if (!home || home->front() != '/')
        return "/var/empty";
    return std::move(*home);
}

std::shared_ptr<FixedServiceRunner> FixedServiceRunner::running(Program program)
{
    return std::make_shared<FixedServiceProgramRunner>(std::move(program));
}

} // namespace pelorin
