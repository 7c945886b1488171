#include "GatewayChildSpawn.h"
#include "JournalFixture.h"
#include "JournalTree.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLifetimeLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace lifetime_lock_test {

using Lock = LocalGatewayLifetimeLock;
using test::JournalFixture;

namespace fs = std::filesystem;

template <class T>
std::string name(const Lock::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

UniqueFd openFolder(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// An operation folder in the fixture's home, as the running user.
std::string operationFolder(const JournalFixture& fixture, mode_t mode = 0700)
{
    const std::string path = fixture.home() + "/operation";
    test::makeFolder(path, mode);
    return path;
}

struct ReopenCase {
    const char* name;
    std::function<void(const std::string& folder)> change;  // after the first lock is closed
    const char* expected;
};

TEST(LifetimeLock, AReopenedLockMustBeTheRecordedEmptyPrivateFile)
{
    const std::vector<ReopenCase> cases = {
        {"unchanged", {}, "ok"},
        {"replaced by a new file", [](const std::string& f) {
             test::makeFile(f + "/lifetime.new");
             fs::rename(f + "/lifetime.new", f + "/lifetime.lock");
         }, "changed"},
        {"one byte written", [](const std::string& f) { ::truncate((f + "/lifetime.lock").c_str(), 1); },
         "unsafeState"},
        {"mode 0644", [](const std::string& f) { ::chmod((f + "/lifetime.lock").c_str(), 0644); }, "unsafeState"},
        {"a second link", [](const std::string& f) {
             fs::create_hard_link(f + "/lifetime.lock", f + "/second");
         }, "unsafeState"},
        {"a symbolic link in its place", [](const std::string& f) {
             fs::rename(f + "/lifetime.lock", f + "/moved");
             fs::create_symlink(f + "/moved", f + "/lifetime.lock");
         }, "unsafeState"},
        {"gone", [](const std::string& f) { fs::remove(f + "/lifetime.lock"); }, "missing"},
        {"its folder loosened to 0755", [](const std::string& f) { ::chmod(f.c_str(), 0755); }, "unsafeState"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            const std::string folder = operationFolder(fixture);
            const UniqueFd directory = openFolder(folder);
            auto first = Lock::make(directory.get(), std::nullopt);
            if (!first)
                return "make: " + name(first);
            const Lock::Snapshot recorded = (*first)->snapshot();
            (*first)->close();
            if (c.change)
                c.change(folder);
            const UniqueFd again = openFolder(folder);
            return name(Lock::make(again.get(), recorded));
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

TEST(LifetimeLock, ANewLockIsMadeOnceAndAHeldOneReportsBusyUntilEveryCopyIsClosed)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        std::string log;
        const std::string folder = operationFolder(fixture);
        const UniqueFd directory = openFolder(folder);
        auto first = Lock::make(directory.get(), std::nullopt);
        log += "first " + name(first);
        if (!first)
            return log;
        const Lock::Snapshot recorded = (*first)->snapshot();
        log += ", again " + name(Lock::make(directory.get(), std::nullopt));
        log += ", reopened while held " + name(Lock::make(directory.get(), recorded));

        // The spawn's view: a descriptor of 3 or higher, close-on-exec, checked in the child too.
        auto spawned = (*first)->withDescriptorForSpawn([&](int fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            return std::string(fd >= 3 && (flags & FD_CLOEXEC) ? "cloexec" : "inheritable") + " "
                + name(Lock::validateInherited(fd, directory.get(), recorded));
        });
        log += ", spawn " + (spawned ? *spawned : name(spawned));

        // A child keeps descriptor 4 after the agent has let go of its own.
        std::shared_ptr<LocalGatewayChildProcess> child;
        (void)(*first)->withDescriptorForSpawn([&](int fd) {
            child = test::spawnGatewayChild({.lock = fd});
            return 0;
        });
        (*first)->close();
        log += ", closed " + name((*first)->withDescriptorForSpawn([](int) { return 0; }));
        log += ", child holds " + name(Lock::make(directory.get(), recorded));
        child->signalIfRunning(SIGTERM);
        child->waitForTermination();
        auto after = Lock::make(directory.get(), recorded);
        log += ", child gone " + name(after);
        // The first lock's file was never made again.
        log += after && (*after)->snapshot() == recorded ? " same" : " other";
        return log;
    });
    EXPECT_EQ(outcome.output, "first ok, again unconfirmed, reopened while held busy, spawn cloexec ok, "
                              "closed unavailable, child holds busy, child gone ok same");
}

TEST(LifetimeLock, MakingRefusesAFolderOrNameThatIsNotItsOwn)
{
    struct Case {
        const char* name;
        mode_t mode;
        std::function<void(const std::string&)> prepare;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a folder of mode 0755", 0755, {}, "unsafeState"},
        {"a symbolic link named lifetime.lock", 0700,
         [](const std::string& f) { fs::create_symlink("/nowhere", f + "/lifetime.lock"); }, "unconfirmed"},
        {"a file left by an earlier attempt", 0700,
         [](const std::string& f) { test::makeFile(f + "/lifetime.lock"); }, "unconfirmed"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            const std::string folder = operationFolder(fixture, c.mode);
            if (c.prepare)
                c.prepare(folder);
            const UniqueFd directory = openFolder(folder);
            return name(Lock::make(directory.get(), std::nullopt));
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

TEST(LifetimeLock, AnInheritedDescriptorMustBeOpenAboveTheStandardThreeAndTheRecordedFile)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        const std::string folder = operationFolder(fixture);
        const UniqueFd directory = openFolder(folder);
        auto lock = Lock::make(directory.get(), std::nullopt);
        if (!lock)
            return name(lock);
        const Lock::Snapshot recorded = (*lock)->snapshot();
        std::string log;
        for (const int fd : {0, 1, 2})
            log += std::to_string(fd) + " " + name(Lock::validateInherited(fd, directory.get(), recorded)) + ", ";
        const UniqueFd copy(::open((folder + "/lifetime.lock").c_str(), O_RDWR | O_CLOEXEC));
        const int closed = ::dup(copy.get());
        ::close(closed);
        log += "closed " + name(Lock::validateInherited(closed, directory.get(), recorded));
        Lock::Snapshot other = recorded;
        other.file.inode += 1;
        log += ", other file " + name(Lock::validateInherited(copy.get(), directory.get(), other));
        log += ", own " + name(Lock::validateInherited(copy.get(), directory.get(), recorded));
        return log;
    });
    EXPECT_EQ(outcome.output, "0 changed, 1 changed, 2 changed, closed changed, other file changed, own ok");
}

TEST(LifetimeLock, ALockFileOpenedAsDescriptorZeroEndsUpAboveTwoWithCloseOnExec)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        const std::string folder = operationFolder(fixture);
        const UniqueFd directory = openFolder(folder);
        ::close(0);  // the lowest free number is now 0
        auto lock = Lock::make(directory.get(), std::nullopt);
        if (!lock)
            return name(lock);
        auto seen = (*lock)->withDescriptorForSpawn([](int fd) {
            return fd >= 3 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 && ::fcntl(0, F_GETFD) < 0;
        });
        return std::string(seen && *seen ? "raised" : "low");
    });
    EXPECT_EQ(outcome.output, "raised");
}

} // namespace lifetime_lock_test
} // namespace pelorin
