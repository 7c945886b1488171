#pragma once

// A home directory for the launch journal's tests, and a way to run code in it as an ordinary
// user. The journal refuses root, and the checks run as root, so every case that touches a real
// journal runs in a forked child: as root the child drops to a fixed unprivileged uid that owns
// the home; otherwise it keeps the caller's ids. The homes lie in a stage (tests/base/RunStage.h)
// that user can reach, below no folder that others may write to.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayState.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace pelorin::test {

class JournalFixture {
public:
    // The ids the child runs as when the tests run as root; no account needs to exist for them.
    static constexpr uid_t droppedUser = 54321;
    static constexpr gid_t droppedGroup = 54321;
    // Another user, to own what the journal must refuse.
    static constexpr uid_t strangerUser = 54322;

    JournalFixture();  // a fresh home, mode 0700, owned by user()
    ~JournalFixture();  // removes it
    JournalFixture(const JournalFixture&) = delete;
    JournalFixture& operator=(const JournalFixture&) = delete;

    static bool privileged();
    // Whether this run passes over a row that needs root (a file handed to another user, a home
    // below root's folders); the check's list of what did not run names it.
    static bool passesOver(bool needsRoot, std::string_view row);
    uid_t user() const;
    gid_t group() const;
    const std::string& home() const { return home_; }
    LocalGatewayState state() const { return {home_}; }

    // How a child ended and what it wrote.
    struct Outcome {
        int status = 0;  // the wait status
        std::string output;  // what the body returned, when it returned

        bool returned() const;  // the body returned normally (exit 0)
        int exitCode() const;  // for _exit()s inside the body; -1 when a signal ended it
    };

    // Runs `body` in a forked child as user() with the home as working directory. The child
    // writes what the body returns to the parent and exits 0; a body may also _exit() itself
    // (a crash at a checkpoint). Exceptions are reported as output "exception: ...".
    // `effectiveUser` (root only) leaves the real uid at user() and sets the effective one apart.
    Outcome run(const std::function<std::string()>& body, std::optional<uid_t> effectiveUser = std::nullopt) const;
    // Inside a body: runs `body` in a second process forked from this one, of the same user, and
    // gives back what it returned.
    static std::string inSecondProcess(const std::function<std::string()>& body);

    // As root: hands a path below the home (not following links) to `owner`. No-op otherwise
    // unless the owner is the caller.
    void chown(const std::string& path, uid_t owner) const;
    // As root: hands the whole home tree to user() again, after the parent prepared files.
    void giveBack() const;

    // The exit code of a child that crashInto() ended.
    static constexpr int crashExit = 86;

    // A journal over the home that ends the process with crashExit at the n-th of its checkpoints
    // and flushes counted together (before that flush is made); n = 0 never ends it. Meant for
    // bodies given to run(). Either journal: the launch journal or the transfer journal.
    template <class Journal = LocalGatewayLaunchJournal>
    Journal crashInto(int n) const
    {
        const std::function<void()> step = crashStep(n);
        return Journal(
            state(),
            [step](const typename Journal::Checkpoint&) -> typename Journal::template Result<typename Journal::Done> {
                step();
                return typename Journal::Done{};
            },
            [step](int fd) {
                step();
                return ::fsync(fd);
            });
    }
    // A journal over the home that counts its checkpoints and flushes into `steps`.
    template <class Journal = LocalGatewayLaunchJournal>
    Journal counting(int& steps) const
    {
        return Journal(
            state(),
            [&steps](const typename Journal::Checkpoint&) -> typename Journal::template Result<typename Journal::Done> {
                ++steps;
                return typename Journal::Done{};
            },
            [&steps](int fd) {
                ++steps;
                return ::fsync(fd);
            });
    }

private:
    // Counts one step and ends the process with crashExit at the n-th.
    static std::function<void()> crashStep(int n);

    std::string home_;
};

} // namespace pelorin::test
