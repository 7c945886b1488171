/*
 * Starts a program with chosen arguments, environment and descriptors, then lets a test talk to it
 * and wait for it under time limits. The constructor forks, sets up the child and learns through a
 * separate pipe whether exec failed. Later waits poll a process descriptor, and reads poll the
 * pipes, through the same deadline helper.
 */
#include "tests/tools/support/ToolProcess.h"

#include "base/FdIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace pelorin::testing {

namespace {

// Works out the time left on each round, so interrupted polls do not extend the limit. Less than a
// whole millisecond counts as none, so a zero timeout returns false without polling.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // A hang-up also counts; the caller's read then returns 0.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

std::pair<UniqueFd, UniqueFd> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

} // namespace

ToolProcess::ToolProcess(const Launch& launch)
{
    std::vector<std::string> argvText;
    argvText.push_back(launch.argv0.value_or(launch.program));
    argvText.insert(argvText.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    // The pointers refer into argvText, which must not change from here until exec.
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    std::vector<char*> envp;
    if (launch.env) {
        envText = *launch.env;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    auto [inRead, inWrite] = make_pipe();
    auto [outRead, outWrite] = make_pipe();
    auto [errRead, errWrite] = make_pipe();
    // Close-on-exec makes this a start signal: a successful exec closes the child's end and the
    // parent reads nothing, while a failed one sends errno.
    auto [failRead, failWrite] = make_pipe();

    std::vector<std::pair<int, int>> moves;
    if (launch.pipeStdin)
        moves.emplace_back(inRead.get(), 0);
    if (launch.pipeStdout)
        moves.emplace_back(outWrite.get(), 1);
    if (launch.pipeStderr)
        moves.emplace_back(errWrite.get(), 2);
    moves.insert(moves.end(), launch.keepFds.begin(), launch.keepFds.end());

    // A test that writes to a tool that has ended must see the error, not die of it.
    std::signal(SIGPIPE, SIG_IGN);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        // Park every descriptor the child keeps above the numbers it will be given.
        for (auto& move : moves)
            move.first = ::fcntl(move.first, F_DUPFD_CLOEXEC, 100);
        // With moves 4 to 5 and 5 to 6, copying directly would overwrite 5 before its turn. dup2
        // also clears close-on-exec, so the targets survive exec and the parked copies do not.
        for (const auto& move : moves) {
            if (::dup2(move.first, move.second) < 0)
                ::_exit(126);
        }
        // Runs once the descriptors have their final numbers. An early exit here sends no errno,
        // so it appears as an ordinary exit status.
        if (launch.inChild) {
            if (const int status = launch.inChild(); status != 0)
                ::_exit(status);
        }
        if (launch.env)
            ::execve(launch.program.c_str(), argv.data(), envp.data());
        else
            ::execv(launch.program.c_str(), argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(failWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    pid_ = pid;
    // Must precede the read, which would otherwise wait for ever on the parent's own write end.
    failWrite.reset();
    int error = 0;
    if (::read(failRead.get(), &error, sizeof error) == sizeof error)
        ADD_FAILURE() << "cannot start " << launch.program << ": " << std::strerror(error);
    if (launch.pipeStdin)
        in_ = std::move(inWrite);
    if (launch.pipeStdout)
        out_ = std::move(outRead);
    if (launch.pipeStderr)
        err_ = std::move(errRead);
    // This descriptor becomes readable when the process ends, which gives waitFor a timeout that
    // waitpid lacks.
    watch_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

ToolProcess::~ToolProcess()
{
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
}

std::optional<int> ToolProcess::waitFor(std::chrono::milliseconds timeout)
{
    if (reaped_)
        return status_;
    if (!wait_readable(watch_.get(), std::chrono::steady_clock::now() + timeout))
        return std::nullopt;
    if (retry_eintr([&] { return ::waitpid(pid_, &status_, 0); }) != pid_)
        return std::nullopt;
    reaped_ = true;
    return status_;
}

int ToolProcess::wait()
{
    if (const auto status = waitFor(30s))
        return *status;
    ADD_FAILURE() << "process " << pid_ << " still running after 30 s";
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
    // As a raw status, -1 is no normal exit, so exit_code also gives -1 and matches no expected
    // code.
    return -1;
}

std::string ToolProcess::readErr(std::chrono::milliseconds timeout)
{
    return read_to_end(err_.get(), timeout);
}

std::string ToolProcess::readOut(std::chrono::milliseconds timeout)
{
    return read_to_end(out_.get(), timeout);
}

// One deadline covers all the partial reads. On false, the buffer may already hold some bytes.
bool read_exact(int fd, void* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        if (!wait_readable(fd, deadline))
            return false;
        const ssize_t n = retry_eintr([&] { return ::read(fd, at, size); });
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        if (!wait_readable(fd, deadline))
            return std::nullopt;
        char c;
        // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
        const ssize_t n = retry_eintr([&] { return ::read(fd, &c, 1); });
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

// On time-out it returns what has arrived so far, so the result alone does not show whether the
// input ended.
std::string read_to_end(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    char buffer[65536];
    while (fd >= 0 && wait_readable(fd, deadline)) {
        const ssize_t n = retry_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

bool write_exact(int fd, const std::string& bytes)
{
    return write_all(fd, bytes.data(), bytes.size());
}

// A raw status of 16384, which is 64 times 256, gives 64.
int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int term_signal(int status)
{
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace pelorin::testing
