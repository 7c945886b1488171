/*
 * Checks that a recorded process passes only while it still runs the expected file. Each case
 * starts a private copy of /bin/sleep, takes a snapshot once the exec is visible, changes one
 * thing, and then hands the old snapshot to verify or verifyNode. The order matters: a change made
 * before the snapshot would be recorded as the normal state and go unnoticed.
 */
#include "companion/agent/LocalGatewayChildTrust.h"

#include "JournalFixture.h"
#include "TestPackage.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace pelorin {
namespace gateway_child_trust_test {

using Trust = LocalGatewayChildTrust;

// A real program running from its own copy of /bin/sleep in a fixture folder.
struct RunningCopy {
    std::string path;
    pid_t pid = -1;

    explicit RunningCopy(const std::string& folder) : path(folder + "/PelorinCompanionAgent")
    {
        test::TestPackage::put(path, test::TestPackage::slurp("/bin/sleep"), 0755);
        pid = ::fork();
        // The group is dropped before the user, because after setuid has given up root the group
        // can no longer be changed. The child never returns from this constructor: it becomes the
        // copy or leaves through _exit.
        if (pid == 0) {
            // An ordinary user's process: the kernel's facts of root's are not accepted.
            if (test::JournalFixture::privileged()
                && (::setgid(test::JournalFixture::droppedGroup) != 0
                    || ::setuid(test::JournalFixture::droppedUser) != 0))
                ::_exit(120);
            ::execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RunningCopy() { end(); }
    void end()
    {
        // The guard makes a second call harmless, as when a case ends the copy and the destructor
        // follows. It also keeps a failed fork's -1 away from kill, where it would mean every
        // process this one may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

struct TrustCase {
    const char* name;
    // Changes the world after the snapshot was taken: the copy, the selection, the code checks.
    std::function<void(RunningCopy&, Trust::Selection&, Trust::Code&)> change;
    bool node = false;  // verifyNode instead of verify
    const char* expected;
};

TEST(GatewayChildTrust, OnlyTheRecordedProcessRunningTheExpectedFilePasses)
{
    const TrustCase cases[] = {
        {"the expected file", {}, false, "ok"},
        {"code the release manifest does not list", [](RunningCopy&, Trust::Selection&, Trust::Code& code) {
             code.released = [](const std::string&, Trust::Role) { return false; };
         }, false, "untrustedPeer"},
        {"a copy outside the install", [](RunningCopy&, Trust::Selection& selection, Trust::Code& code) {
             selection.helper += ".elsewhere";
             // Throws if reached, so the case also shows that the path mismatch is answered before
             // the release check is asked.
             code.released = [](const std::string&, Trust::Role) -> bool { throw std::logic_error("checked"); };
         }, false, "localStateChanged"},
        {"the file replaced after the start", [](RunningCopy& copy, Trust::Selection&, Trust::Code&) {
             // The new file is renamed into place, so the path leads to a different inode while
             // the process keeps running the old one, even though the bytes are equal.
             test::TestPackage::put(copy.path + ".new", test::TestPackage::slurp("/bin/sleep"), 0755);
             ASSERT_EQ(::rename((copy.path + ".new").c_str(), copy.path.c_str()), 0);
         }, false, "localStateChanged"},
        {"the process has ended", [](RunningCopy& copy, Trust::Selection&, Trust::Code&) { copy.end(); }, false,
         "localStateChanged"},
        {"the file replaced during the release check", [](RunningCopy& copy, Trust::Selection&, Trust::Code& code) {
             // The swap happens inside the check, which then approves, so only a look at the file
             // after the check can notice it. A failed rename returns false and gives
             // untrustedPeer, so a broken setup cannot pass for the expected answer.
             code.released = [&copy](const std::string&, Trust::Role) {
                 test::TestPackage::put(copy.path + ".new", "other", 0755);
                 return ::rename((copy.path + ".new").c_str(), copy.path.c_str()) == 0;
             };
         }, false, "localStateChanged"},
        {"the node check of a child that has not become the node", {}, true, "localStateChanged"},
    };
    test::JournalFixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one iteration: its destructor ends the process before the next case writes its
        // own copy to the same path.
        RunningCopy copy(fixture.home());
        ASSERT_GT(copy.pid, 0);
        const LocalGatewayProcessIdentity identity;
        // Until the kernel shows the exec, the pid still runs the test program.
        std::optional<Trust::Snapshot> snapshot;
        for (int attempt = 0; !snapshot && attempt < 2000; ++attempt) {
            const auto seen = identity.observe(copy.pid);
            if (seen.snapshot && seen.snapshot->executablePath == copy.path)
                snapshot = seen.snapshot;
            else
                ::usleep(1000);
        }
        ASSERT_TRUE(snapshot) << identity.observe(copy.pid).kind << " " << LocalGatewayProcessIdentity::readPath(copy.pid).get();
        Trust::Selection selection;
        selection.helper = copy.path;
        selection.node = fixture.home() + "/runtime/bin/node";
        Trust::Code code = Trust::Code::live();
        // Approves everything by default, so a case that does not replace this is decided by the
        // other checks.
        code.released = [](const std::string&, Trust::Role) { return true; };
        // The cases without a change hold an empty std::function, and calling one would throw.
        if (c.change)
            c.change(copy, selection, code);
        const auto result = c.node ? Trust::verifyNode(*snapshot, selection, identity, code)
                                   : Trust::verify(*snapshot, selection, identity, code);
        EXPECT_EQ(result ? std::string("ok") : std::string(wireName(result.error())), c.expected);
        ::unlink(copy.path.c_str());
    }
}

} // namespace gateway_child_trust_test
} // namespace pelorin
