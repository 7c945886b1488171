// The datagram both ends exchange, and where the agent's socket lives: the user's private runtime
// folder when it is there, else a private folder of the temporary folder that nobody else made.

#include "companion/protocol/CompanionSocketFrame.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace pelorin {
namespace {

namespace fs = std::filesystem;

TEST(CompanionSocketFrame, AFrameIsMagicIdMethodAndDocument)
{
    const CompanionFrame frame{0x0102030405060708ull, 9, R"({"schema":2})"};
    const std::string datagram = frame.encode();
    EXPECT_EQ(datagram.substr(0, 16), std::string("PLC1\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x09", 16));
    EXPECT_EQ(CompanionFrame::decode(datagram), frame);

    struct Case {
        const char* name;
        std::string datagram;
        bool decodes;
    };
    const Case cases[] = {
        {"a header without a document", CompanionFrame{7, 0, ""}.encode(), true},
        {"shorter than a header", datagram.substr(0, 15), false},
        {"another magic", "PLC2" + datagram.substr(4), false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionFrame::decode(c.datagram).has_value(), c.decodes) << c.name;
}

TEST(CompanionSocketFrame, MethodsAreNumberedInTheProtocolsOrder)
{
    using M = CompanionMethod;
    const M order[] = {M::inspect, M::authorizeLocalOwner, M::inspectGatewayLaunch, M::startGateway,
                       M::resumeGatewayLaunch, M::retireGatewayLaunch, M::initializeGateway,
                       M::inspectGatewayTransfer, M::performGatewayTransfer, M::rotateOwnerCredential};
    static_assert(std::size(order) == companionMethodCount);
    for (std::uint32_t i = 0; i < companionMethodCount; ++i) {
        EXPECT_EQ(static_cast<std::uint32_t>(order[i]), i);
        const bool inspection = order[i] == M::inspect || order[i] == M::inspectGatewayLaunch
                                || order[i] == M::inspectGatewayTransfer;
        EXPECT_EQ(companionMethodTakesDocument(order[i]), !inspection) << i;
    }
    EXPECT_EQ(CompanionSocketPlace::socketName(42), "companion.42.sock");
    EXPECT_EQ(CompanionSocketPlace::lockName(42), "companion.42.lock");
}

class CompanionSocketPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pelorin-place-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::permissions(root_, fs::perms(0755));
        place_.runtimeRoot = root_ / "run-user";
        place_.temporaryRoot = root_ / "tmp";
        fs::create_directories(place_.temporaryRoot);
        fs::permissions(place_.temporaryRoot, fs::perms(01777));
        place_.standInRoot = root_ / "home" / ".cache";
        fs::create_directories(root_ / "home");
        fs::permissions(root_ / "home", fs::perms(0755));
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path runtimeFolder() const { return place_.runtimeRoot / std::to_string(uid_); }
    fs::path temporaryFolder() const { return place_.temporaryRoot / ("pelorin-" + std::to_string(uid_)); }
    fs::path standIn() const { return place_.standInRoot / "pelorin"; }

    fs::path root_;
    CompanionSocketPlace place_;
    uid_t uid_ = ::geteuid();
};

TEST_F(CompanionSocketPlaceTest, TheUsersRuntimeFolderComesFirst)
{
    fs::create_directories(runtimeFolder());
    fs::permissions(runtimeFolder(), fs::perms(0700));
    EXPECT_EQ(place_.folder(uid_, false).error(), CompanionSocketPlace::Failure::missing) << "a client makes nothing";
    // Before any agent made it, a client looks where the agent will make it, and finds nobody.
    EXPECT_EQ(place_.clientFolder(uid_), runtimeFolder() / "pelorin");
    EXPECT_FALSE(fs::exists(runtimeFolder() / "pelorin"));
    const auto folder = place_.folder(uid_, true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, runtimeFolder() / "pelorin");
    EXPECT_EQ(fs::status(*folder).permissions(), fs::perms(0700));
    EXPECT_EQ(place_.folder(uid_, false).value(), *folder);
    EXPECT_FALSE(fs::exists(temporaryFolder()));

    // Made by someone else's mistake, open to others: refused, not repaired.
    fs::permissions(*folder, fs::perms(0755));
    EXPECT_EQ(place_.folder(uid_, true).error(), CompanionSocketPlace::Failure::unsafe);
    EXPECT_EQ(place_.clientFolder(uid_), std::nullopt);
}

TEST_F(CompanionSocketPlaceTest, WithoutARuntimeFolderOnlyAPrivateTemporaryFolderOfTheUserIsTaken)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool taken;
    };
    const Case cases[] = {
        {"nothing there yet", [](const fs::path&) {}, true},
        {"the user's own private folder", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0700)); }, true},
        {"a folder others may enter", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0755)); }, false},
        {"a link to a private folder", [this](const fs::path& p) {
             fs::create_directory(root_ / "elsewhere");
             fs::permissions(root_ / "elsewhere", fs::perms(0700));
             fs::create_directory_symlink(root_ / "elsewhere", p);
         }, false},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temporaryFolder());
        fs::remove_all(root_ / "elsewhere");
        c.prepare(temporaryFolder());
        // A client looks where the agent listens or will: never in what it may not take.
        EXPECT_EQ(place_.clientFolder(uid_), c.taken ? std::optional(temporaryFolder()) : std::nullopt);
        const auto folder = place_.folder(uid_, true);
        EXPECT_EQ(folder.has_value(), c.taken);
        if (folder)
            EXPECT_EQ(*folder, temporaryFolder());
    }
    // A runtime folder of someone else does not count as the user's.
    if (uid_ == 0) {
        fs::remove_all(temporaryFolder());
        fs::create_directories(runtimeFolder());
        ASSERT_EQ(::chown(runtimeFolder().c_str(), 54329, 54329), 0);
        EXPECT_EQ(place_.folder(uid_, true).value(), temporaryFolder());
    }
}

// What `look` says in a process of `owner`'s.
std::string asOwner(uid_t owner, const std::function<std::string()>& look)
{
    int report[2];
    if (::pipe(report) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string answer = "not the owner";
        if (::setgid(owner) == 0 && ::setuid(owner) == 0)
            answer = look();
        [[maybe_unused]] const auto written = ::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

// What the place gives `owner`, asked by a process of theirs: the folder, or why not.
std::string placeOf(const CompanionSocketPlace& place, uid_t owner, bool create)
{
    return asOwner(owner, [&] {
        const auto folder = place.folder(owner, create);
        return folder ? folder->string()
                      : folder.error() == CompanionSocketPlace::Failure::unsafe ? std::string("unsafe")
                                                                                : std::string("unavailable");
    });
}

// Where a client of `owner`'s looks for the agent.
std::string clientPlaceOf(const CompanionSocketPlace& place, uid_t owner)
{
    return asOwner(owner, [&] { return place.clientFolder(owner).value_or("nowhere").string(); });
}

// Another user who took the folder's name in the shared temporary folder first stops nothing: the
// agent makes a stand-in in the user's own .cache, which every later look, the desk's included,
// finds first, whatever becomes of the name.
TEST_F(CompanionSocketPlaceTest, ANameAnotherUserTookFirstIsStoodInForByAFolderOfTheUsersOwn)
{
    if (uid_ != 0)
        GTEST_SKIP() << "only root can hand a name to another user";
    const uid_t owner = 54329;
    ASSERT_EQ(::chown((root_ / "home").c_str(), owner, owner), 0);
    const fs::path usual = place_.temporaryRoot / ("pelorin-" + std::to_string(owner));
    const fs::path standing = standIn();
    const auto theirs = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 54330, 54330), 0); };
    struct Case {
        const char* name;
        std::function<void()> take;
    };
    const Case cases[] = {
        {"another user's private folder", [&] { fs::create_directory(usual); fs::permissions(usual, fs::perms(0700)); theirs(usual); }},
        {"another user's open folder", [&] { fs::create_directory(usual); fs::permissions(usual, fs::perms(0777)); theirs(usual); }},
        {"another user's link to the user's stand-in", [&] { fs::create_directory_symlink(standing, usual); theirs(usual); }},
        {"another user's file", [&] { std::ofstream(usual) << "x"; theirs(usual); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(usual);
        fs::remove_all(place_.standInRoot);
        c.take();
        EXPECT_EQ(placeOf(place_, owner, false), "unavailable") << "a client makes nothing";
        // Before the agent made it, the desk looks in the stand-in, finds nobody and starts the agent.
        EXPECT_EQ(clientPlaceOf(place_, owner), standing.string());
        EXPECT_EQ(placeOf(place_, owner, true), standing.string());
        struct stat status {};
        ASSERT_EQ(::lstat(standing.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(placeOf(place_, owner, false), standing.string()) << "the desk finds what the agent made";
        // The name given up again changes nothing: both ends keep meeting in the stand-in.
        fs::remove_all(usual);
        EXPECT_EQ(placeOf(place_, owner, false), standing.string());
        EXPECT_EQ(placeOf(place_, owner, true), standing.string());
        EXPECT_FALSE(fs::exists(usual));
    }
    // A stand-in another user could change is no place to meet.
    fs::create_directory(usual);
    theirs(usual);
    fs::permissions(place_.standInRoot, fs::perms(0777));
    EXPECT_EQ(placeOf(place_, owner, true), "unsafe") << "a .cache others may write to";
    fs::permissions(place_.standInRoot, fs::perms(0700));
    theirs(standing);
    EXPECT_EQ(placeOf(place_, owner, true), "unsafe") << "a stand-in of another user's";
    // Without a runtime folder or a name taken, nothing changes: the usual name is made.
    fs::remove_all(usual);
    fs::remove_all(place_.standInRoot);
    EXPECT_EQ(placeOf(place_, owner, true), usual.string());
    EXPECT_FALSE(fs::exists(standing));
}

} // namespace
} // namespace pelorin
