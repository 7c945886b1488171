/*
 * Gives a test its own home folder and runs code in forked children whose text comes back over a
 * pipe. run() and inSecondProcess() fork, let the child write its result and leave through
 * _exit(), and hand the pipe to collect(), which drains it and then reaps the child. As root,
 * files are handed to the dropped ids and the child of run() takes those ids; otherwise ownership
 * stays with the caller. The home lasts from constructor to destructor, so the fixture must
 * outlive the children that use it.
 */
#include "JournalFixture.h"

#include "base/FdIo.h"
#include "tests/base/RunStage.h"
#include "tests/support/SkipReport.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorin::test {

namespace {

// The homes' folder: one stage for the whole test program, whose every level the dropped user
// can pass whatever folder the clone sits in.
const std::string& fixtureFolder()
{
    static const RunStage stage("journal-fixtures");
    return stage.path();
}

// Reads what a child writes until it closes its end, then reaps it. A child that neither ends nor
// writes within the bound is killed, and its output says so, so no body can outlast the test.
std::string collect(pid_t pid, int fd, int& status)
{
    constexpr auto bound = std::chrono::seconds(180);
    // The deadline is set once, so output does not extend it: a child that writes at 100 s and
    // keeps running is still killed at 180 s.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string output;
    std::array<char, 4096> buffer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // With no time left poll() is not called, because a negative timeout would make it wait
        // for ever; the 0 used instead leads to the timeout branch.
        const int polled = left.count() > 0 ? retry_eintr([&] { return ::poll(&ready, 1, static_cast<int>(left.count())); }) : 0;
        if (polled == 0) {
            ::kill(pid, SIGKILL);
            output += "timed out: the child did not end within " + std::to_string(bound.count()) + " s";
            break;
        }
        const ssize_t n = retry_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
        if (n <= 0)
            break;
        output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // Reaping comes after the pipe is drained: a child with more output than the pipe holds would
    // block in its write while the parent waited here.
    retry_eintr([&] { return ::waitpid(pid, &status, 0); });
    return output;
}

} // namespace

bool JournalFixture::privileged() { return ::geteuid() == 0; }

bool JournalFixture::passesOver(bool needsRoot, std::string_view row)
{
    if (!needsRoot || privileged())
        return false;
    skipRow(row, "needs root to hand files to another user");
    return true;
}

uid_t JournalFixture::user() const { return privileged() ? droppedUser : ::getuid(); }

gid_t JournalFixture::group() const { return privileged() ? droppedGroup : ::getgid(); }

JournalFixture::JournalFixture()
{
    std::string pattern = fixtureFolder() + "/home-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a fixture home");
    home_ = pattern;
    ::chmod(home_.c_str(), 0700);
    if (privileged() && ::lchown(home_.c_str(), droppedUser, droppedGroup) != 0)
        throw std::runtime_error("cannot hand the fixture home over");
}

JournalFixture::~JournalFixture()
{
    // The calls below take an error code because a destructor must not throw. The chmod comes
    // before the iterator descends into that folder, and links are left out because chmod would
    // follow them out of the home.
    std::error_code ignored;
    if (!privileged()) {
        // Tests take permissions away; give them back so that everything can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(home_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(home_, ignored);
}

bool JournalFixture::Outcome::returned() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

int JournalFixture::Outcome::exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

JournalFixture::Outcome JournalFixture::run(const std::function<std::string()>& body,
                                           std::optional<uid_t> effectiveUser) const
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Groups and gid go first, since they can no longer be changed once root is given up. The
        // saved uid is set along with the effective one, so the body cannot return to root. With
        // strangerUser as effectiveUser the child runs with real uid 54321 and effective uid
        // 54322.
        if (privileged()) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(droppedGroup) != 0)
                ::_exit(120);
            const uid_t effective = effectiveUser.value_or(droppedUser);
            if (::setresuid(droppedUser, effective, effective) != 0)
                ::_exit(120);
        }
        // A borrowed effective user cannot enter the home; such bodies do not need it.
        if (::chdir(home_.c_str()) != 0 && !effectiveUser)
            ::_exit(121);
        std::string output;
        try {
            output = body();
        } catch (const std::exception& e) {
            output = std::string("exception: ") + e.what();
        } catch (...) {
            output = "exception";
        }
        // _exit() skips static destructors and the flushing of stdio buffers copied from the
        // parent, whose content would otherwise be printed twice.
        write_all(pipeFds[1], output.data(), output.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent's write end is closed by now; while it stayed open, collect() would see no end of
    // file and would run into its deadline.
    Outcome outcome;
    outcome.output = collect(pid, pipeFds[0], outcome.status);
    ::close(pipeFds[0]);
    return outcome;
}

std::string JournalFixture::inSecondProcess(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        write_all(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    std::string out = collect(pid, fds[0], status);
    ::close(fds[0]);
    return out;
}

std::function<void()> JournalFixture::crashStep(int n)
{
    // The count is shared because crashInto() copies the step into two hooks. With n = 3, a
    // checkpoint, a flush and a checkpoint end the process at the third; n = 0 never matches, as
    // the first value compared is 1.
    auto count = std::make_shared<int>(0);
    return [count, n] {
        if (++*count == n)
            ::_exit(crashExit);
    };
}

void JournalFixture::chown(const std::string& path, uid_t owner) const
{
    if (privileged() || owner == ::getuid())
        ::lchown(path.c_str(), owner, static_cast<gid_t>(-1));
}

void JournalFixture::giveBack() const
{
    if (!privileged())
        return;
    std::error_code ignored;
    ::lchown(home_.c_str(), droppedUser, droppedGroup);
    for (auto it = std::filesystem::recursive_directory_iterator(home_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        ::lchown(it->path().c_str(), droppedUser, droppedGroup);
}

} // namespace pelorin::test
