#include "companion/agent/LocalGatewayChildProcess.h"

#include "JournalFixture.h"
#include "TestPackage.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayStartupLog.h"
#include "DescriptorLimitAsStarted.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelorin {
namespace gateway_child_spawn_test {

using Child = LocalGatewayChildProcess;
using Kind = Child::StartFailure::Kind;

const Uuid operation = *Uuid::parse("6F1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");

// The spawned "agent": reports its arguments, the environment it was given, its descriptors and
// its blocked and ignored signals before it opens anything itself, then, once the spawn has
// returned (the test makes <itself>.go, for at most a minute), its descriptor limit; exits 70.
constexpr const char* reporter = R"(#!/usr/bin/python3
import json, os, resource, sys, time
fds = {}
for name in os.listdir('/proc/self/fd'):
    try:
        fds[name] = os.readlink('/proc/self/fd/' + name)
    except OSError:
        pass
status = dict(line.split(':\t', 1) for line in open('/proc/self/status').read().splitlines() if ':\t' in line)
with open(sys.argv[0] + '.report', 'w') as out:
    environ = open('/proc/self/environ', 'rb').read().decode().split('\0')
    until = time.monotonic() + 60
    while not os.path.exists(sys.argv[0] + '.go') and time.monotonic() < until:
        time.sleep(0.01)
    json.dump({'argv': sys.argv[1:], 'env': dict(e.split('=', 1) for e in environ if e), 'fds': fds,
               'blocked': status['SigBlk'].strip(), 'ignored': status['SigIgn'].strip(),
               'descriptorLimit': list(resource.getrlimit(resource.RLIMIT_NOFILE))}, out)
sys.exit(70)
)";

struct Spawned {
    std::string socketInode;
    std::string lockPath;
    nlohmann::json report;
    Child::Outcome outcome;
};

class GatewayChildSpawn : public ::testing::Test {
protected:
    void SetUp() override
    {
        selection.helper = fixture.home() + "/PelorinCompanionAgent";
        test::TestPackage::put(selection.helper, reporter, 0755);
        lockPath = fixture.home() + "/lifetime.lock";
    }

    // Spawns with a listening socket and a lock file the test opens on the given numbers.
    Spawned spawn(int listenerNumber, int lifetimeNumber)
    {
        // The numbers must be free in this process (an earlier child's watcher lets its pidfd go
        // only as its thread ends); the originals go high first so that neither of them already
        // sits on a number asked for. The bound only guards against a hang: a loaded machine may
        // take seconds to end a watcher.
        for (int waited = 0; waited < 6000 && (::fcntl(listenerNumber, F_GETFD) != -1
                                              || ::fcntl(lifetimeNumber, F_GETFD) != -1); ++waited)
            ::usleep(10'000);
        EXPECT_EQ(::fcntl(listenerNumber, F_GETFD), -1);
        EXPECT_EQ(::fcntl(lifetimeNumber, F_GETFD), -1);
        const UniqueFd socket(high(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
        const UniqueFd lock(high(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)));
        EXPECT_EQ(::dup3(socket.get(), listenerNumber, O_CLOEXEC), listenerNumber);
        EXPECT_EQ(::dup3(lock.get(), lifetimeNumber, O_CLOEXEC), lifetimeNumber);
        struct stat socketStatus {};
        ::fstat(socket.get(), &socketStatus);
        // The agent ignores SIGPIPE, and the child must not inherit an ignored signal. The reporter's
        // interpreter ignores SIGPIPE itself, so SIGUSR2 shows the reset.
        const auto previous = ::signal(SIGUSR2, SIG_IGN);
        auto started = Child::start(selection, operation, fixture.state(), listenerNumber, lifetimeNumber);
        ::signal(SIGUSR2, previous);
        test::TestPackage::put(selection.helper + ".go", "", 0644);
        ::close(listenerNumber);
        ::close(lifetimeNumber);
        Spawned spawned;
        if (!started) {
            ADD_FAILURE() << "no child";
            return spawned;
        }
        spawned.outcome = *(*started)->waitForTermination();
        spawned.socketInode = "socket:[" + std::to_string(socketStatus.st_ino) + "]";
        spawned.report = nlohmann::json::parse(test::TestPackage::slurp(selection.helper + ".report"));
        ::unlink((selection.helper + ".report").c_str());
        ::unlink((selection.helper + ".go").c_str());
        return spawned;
    }

    // The lowest number from `from` up that names no open descriptor here.
    static int freeNumberFrom(int from)
    {
        int number = from;
        while (::fcntl(number, F_GETFD) != -1)
            ++number;
        return number;
    }

    static int high(int fd)
    {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 200);
        ::close(fd);
        return moved;
    }

    test::JournalFixture fixture;
    LocalGatewayPackageSelection::Selection selection;
    std::string lockPath;
};

TEST_F(GatewayChildSpawn, TheChildGetsItsFiveDescriptorsItsArgumentsAndThreeEnvironmentEntries)
{
    // The parent's own numbers are the other way round and far apart; the child still gets 3 and 4.
    // A test runner may hand this process descriptors of its own on 3 and 4: they move up, open
    // as before, so that the numbers are free before any child is spawned.
    for (const int number : {3, 4}) {
        if (::fcntl(number, F_GETFD) != -1) {
            ASSERT_GE(::fcntl(number, F_DUPFD_CLOEXEC, 500), 500);
            ::close(number);
        }
    }
    // The far pair is taken among numbers this process has free when it is used (a test runner
    // may hand its children descriptors of its own, and earlier children's watchers hold some).
    for (auto [listener, lifetime] : {std::pair{3, 4}, std::pair{4, 3}, std::pair{0, 0}}) {
        if (listener == 0) {
            lifetime = freeNumberFrom(10);
            listener = freeNumberFrom(lifetime + 20);
        }
        SCOPED_TRACE(std::to_string(listener) + "/" + std::to_string(lifetime));
        ::setenv("PELORIN_NOT_FOR_THE_CHILD", "1", 1);
        const Spawned spawned = spawn(listener, lifetime);
        ::unsetenv("PELORIN_NOT_FOR_THE_CHILD");
        EXPECT_EQ(spawned.outcome, Child::Outcome::exited(70, 70 << 8));
        EXPECT_EQ(spawned.report["argv"], nlohmann::json({"--gateway-child", operation.lowerText()}));
        EXPECT_EQ(spawned.report["env"], nlohmann::json({{"HOME", fixture.home()},
                                                          {"LANG", "en_US.UTF-8"},
                                                          {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}}));
        // Without a state directory there is no startup log: standard error is /dev/null.
        EXPECT_EQ(spawned.report["fds"], nlohmann::json({{"0", "/dev/null"},
                                                          {"1", "/dev/null"},
                                                          {"2", "/dev/null"},
                                                          {"3", spawned.socketInode},
                                                          {"4", lockPath}}));
        EXPECT_EQ(spawned.report["blocked"], "0000000000000000");
        EXPECT_EQ(std::stoull(spawned.report["ignored"].get<std::string>(), nullptr, 16) & (1ULL << (SIGUSR2 - 1)), 0u);
    }
}

// The agent raises its soft descriptor limit for its connections; the gateway it starts, and
// everything the gateway starts, gets the one the agent was started with, and the same hard limit.
TEST_F(GatewayChildSpawn, TheChildGetsTheDescriptorLimitTheAgentWasStartedWith)
{
    const test::DescriptorLimitAsStarted limit;
    EXPECT_EQ(limit.raised(), limit.hard());
    const int listener = freeNumberFrom(5);
    const Spawned spawned = spawn(listener, freeNumberFrom(listener + 1));
    EXPECT_EQ(spawned.outcome, Child::Outcome::exited(70, 70 << 8));
    EXPECT_EQ(spawned.report["descriptorLimit"], nlohmann::json({limit.started(), limit.hard()}));
}

TEST_F(GatewayChildSpawn, StandardErrorIsTheStartupLogAfterItsHeader)
{
    for (const char* level : {"/.tessary", "/.tessary/vantra"})
        ASSERT_EQ(::mkdir((fixture.home() + level).c_str(), 0700), 0);
    // The log is opened only through the state directory's own walk, which takes nothing of
    // another owner: the spawn runs as the home's user.
    fixture.giveBack();
    const std::string log = fixture.home() + "/.tessary/vantra/gateway-startup.log";
    // The run's process is a copy of this one: it keeps for good whatever this one held as it was
    // made (an earlier child's watcher still ending holds its pidfd), and the pipe its output goes
    // back by takes the lowest numbers free here. Its numbers are taken among those free in it.
    struct Case {
        const char* name;
        int heldBelow;
    };
    const Case cases[] = {
        {"the low numbers free", 0},
        {"every number below 5 held as the run is made", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UniqueFd> held;
        for (int number = 3; number < c.heldBelow; ++number) {
            if (::fcntl(number, F_GETFD) != -1)
                continue;
            UniqueFd opened(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            held.emplace_back(opened.get() == number ? opened.release() : ::dup3(opened.get(), number, O_CLOEXEC));
            ASSERT_EQ(held.back().get(), number);
        }
        ::unlink(log.c_str());
        const auto outcome = fixture.run([&] {
            const int listener = freeNumberFrom(5);
            const Spawned spawned = spawn(listener, freeNumberFrom(listener + 1));
            return spawned.report["fds"].value("2", std::string("none")) + "\n" + test::TestPackage::slurp(log);
        });
        held.clear();
        EXPECT_EQ(outcome.output, log + "\n" + LocalGatewayStartupLog::startupLogHeader(operation));
    }
}

TEST_F(GatewayChildSpawn, DescriptorsTheChildCouldNotKeepSpawnNothing)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    UniqueFd inheritable(::open(lockPath.c_str(), O_RDWR));
    struct Case {
        const char* name;
        int listener;
        int lifetime;
    };
    const Case cases[] = {
        {"the same descriptor twice", socket.get(), socket.get()},
        {"standard error as the listener", 2, lock.get()},
        {"a lifetime lock without close-on-exec", socket.get(), inheritable.get()},
        {"a closed descriptor", socket.get(), 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = Child::start(selection, operation, fixture.state(), c.listener, c.lifetime);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, Kind::invalidDescriptors);
    }
    EXPECT_NE(::access((selection.helper + ".report").c_str(), F_OK), 0);
}

} // namespace gateway_child_spawn_test
} // namespace pelorin
