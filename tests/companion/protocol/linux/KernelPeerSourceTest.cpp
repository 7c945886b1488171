#include "base/ChangeTimes.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionTrust.h"
#include "companion/protocol/linux/KernelPeerSource.h"
#include "tests/base/RunStage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/un.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Users that exist only as numbers: the probes need no account, only a uid that is not root.
constexpr uid_t probeUser = 64040;
constexpr uid_t otherUser = 64041;

std::optional<std::uint32_t> ownSession()
{
    std::ifstream in("/proc/self/sessionid");
    std::uint64_t value = 0;
    if (!(in >> value))
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

FileIdentity identityOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string digestOf(const fs::path& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return Sha256::hexOfFile(fd.get()).value_or("");
}

TEST(KernelPeerSource, ReadsTheKernelsViewOfThePeer)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const UniqueFd ours(ends[0]), theirs(ends[1]);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const CompanionRequirement requirement{CompanionPeer::desktopApp, "com.lindqvale.vantra.desktop", self,
                                           digestOf(self)};

    KernelPeerSource source(ours.get());
    const auto view = source.observe(&requirement);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->ownEffectiveUID, ::geteuid());
    EXPECT_EQ(view->ownAuditSession, ownSession());
    EXPECT_EQ(view->peerUID, ::geteuid());
    EXPECT_EQ(view->peerPID, ::getpid());
    EXPECT_EQ(view->peerAuditSession, ownSession());
    EXPECT_EQ(view->peerExecutable, identityOf(self));
    // The installed program is read only through a chain of folders nobody else can change: a
    // clone below the shared temporary folder has none.
    const bool closedChain = CompanionInstallFolder::open(self.parent_path()).has_value();
    EXPECT_EQ(view->installedProgram, closedChain ? std::optional(identityOf(self)) : std::nullopt);
    // The program is read only for a peer the local rule takes: as root, or outside a session,
    // the suite's own process costs no reading of its program.
    if (CompanionTrust::acceptsLocalPeer(*view)) {
        EXPECT_EQ(view->peerExecutableDigest, requirement.digest);
        EXPECT_TRUE(CompanionTrust::satisfiesRequirement(*view, requirement));
    } else {
        EXPECT_FALSE(view->peerExecutableDigest);
    }

    // Without a requirement nothing is hashed.
    const auto plain = source.observe(nullptr);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->peerExecutableDigest);
    EXPECT_FALSE(plain->installedProgram);
}

// An abstract socket name: nothing on disk to clean up or to give permissions.
sockaddr_un abstractAddress(const std::string& name, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// The kernel records a connection's peer as the process that connected or listened, so each end
// of a test connection is made in the process it stands for.
std::pair<UniqueFd, sockaddr_un> listeningSocket(const std::string& name, socklen_t& length)
{
    const sockaddr_un address = abstractAddress(name, length);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd.get(), 4) != 0)
        fd.reset();
    return {std::move(fd), address};
}

// A connection from a child that connects and exits at once, and that child, not yet reaped; an
// empty connection when it could not be made.
std::pair<UniqueFd, pid_t> connectionFromExitingChild(const std::string& name)
{
    socklen_t length = 0;
    auto [listener, address] = listeningSocket(name + std::to_string(::getpid()), length);
    if (!listener)
        return {UniqueFd(), -1};
    const pid_t child = ::fork();
    if (child < 0)
        return {UniqueFd(), -1};
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::_exit(fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : 1);
    }
    return {UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)), child};
}

TEST(KernelPeerSource, APeerThatHasEndedCannotBeObserved)
{
    const auto [connection, child] = connectionFromExitingChild("pelorin-ended-peer-");
    ASSERT_TRUE(connection);
    KernelPeerSource source(connection.get());

    // A zombie still holds its pid, but the process that was the peer is gone.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(source.observe(nullptr));
    // Reaped, its pid is free for anyone.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(source.observe(nullptr));
}

// A process that waits to be killed, started under `wanted` when the kernel lets the test choose
// the next pid (root writing ns_last_pid); -1 when it cannot be arranged.
pid_t startUnderPid(pid_t wanted)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const UniqueFd last(::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC));
        const std::string text = std::to_string(wanted - 1);
        if (!last || ::write(last.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
        if (child == wanted)
            return child;
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    return -1;
}

TEST(KernelPeerSource, APeerWhosePidWentToAnotherProcessIsNotObserved)
{
    const auto [connection, child] = connectionFromExitingChild("pelorin-reused-peer-");
    ASSERT_TRUE(connection);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    // Another process of the same user, session and program now holds the peer's pid: reading
    // /proc/<pid> would describe it, not the process that connected.
    const pid_t taker = startUnderPid(child);
    if (taker < 0)
        GTEST_SKIP() << "cannot hand a chosen pid to a new process here (needs root and ns_last_pid)";
    KernelPeerSource source(connection.get());
    EXPECT_FALSE(source.observe(nullptr));
    ::kill(taker, SIGKILL);
    ::waitpid(taker, nullptr, 0);
}

// Runs two probes on the two ends of one connection: the desk's end expects the agent and the
// agent's end expects the desk. Each probe runs the real checks on the other.
class KernelPeerProbes : public ::testing::Test {
protected:
    struct End {
        std::optional<uid_t> user; // switch to this user first (stays root otherwise)
        bool ownSession = false;   // start an audit session of its own first
        const char* program = "";  // the file in the install folder to run
    };
    struct Outcome {
        int desk = -1;
        int agent = -1;
        bool sessionsUnavailable = false;
    };

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give the probes an unprivileged uid and audit sessions of their own";
        // Below root's folders alone, as an install lies: the checks refuse a folder others may write.
        stage_.emplace("peer");
        folder_ = stage_->path();
        for (const char* name : {"VantraDesktop", "PelorinCompanionAgent", "Impostor"}) {
            fs::copy_file(PELORIN_PEER_PROBE, folder_ / name);
            fs::permissions(folder_ / name, fs::perms(0755));
        }
        const std::string digest = digestOf(folder_ / "VantraDesktop");
        writeManifest("manifest.json", digest, digest);
        writeManifest("stale-manifest.json", digest, std::string(64, '0'));
    }

    void writeManifest(const char* name, const std::string& deskDigest, const std::string& agentDigest)
    {
        std::ofstream out(folder_ / name);
        out << R"({"programs":{"com.lindqvale.vantra.desktop":{"file":"VantraDesktop","sha256":")" << deskDigest
            << R"("},"com.lindqvale.vantra.desktop.companion":{"file":"PelorinCompanionAgent","sha256":")"
            << agentDigest << R"("}},"schema":1})";
        out.close();
        fs::permissions(folder_ / name, fs::perms(0644));
    }

    static bool setLoginUid(uid_t uid)
    {
        const int fd = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::string text = std::to_string(uid);
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written;
    }

    // In a forked child: becomes what `end` asks for, makes its own end of the connection (the
    // agent listens, the desk connects) and runs its probe on descriptor 3.
    [[noreturn]] void runProbe(const End& end, bool listens, const std::string& name, int ready,
                               const fs::path& manifest)
    {
        if (end.ownSession && !setLoginUid(end.user.value_or(0)))
            ::_exit(120);
        if (end.user && (::setgroups(0, nullptr) != 0 || ::setgid(*end.user) != 0 || ::setuid(*end.user) != 0))
            ::_exit(121);
        socklen_t length = 0;
        UniqueFd socket;
        if (listens) {
            socket = listeningSocket(name, length).first;
            const char byte = 'r';
            if (!socket || ::write(ready, &byte, 1) != 1)
                ::_exit(122);
        } else {
            const sockaddr_un address = abstractAddress(name, length);
            socket.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
            if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
                ::_exit(122);
        }
        if (::dup2(socket.get(), 3) != 3)
            ::_exit(122);
        const std::string program = (folder_ / end.program).string();
        const std::string manifestText = manifest.string();
        const char* expects = listens ? "desktop" : "agent";
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("3"),
                              const_cast<char*>(manifestText.c_str()), const_cast<char*>(expects), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(123);
    }

    static int statusOf(pid_t pid)
    {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    }

    // The leader optionally starts one audit session that both probes inherit, as a login does.
    Outcome run(std::optional<uid_t> sharedSession, const End& desk, const End& agent,
                const char* manifest = "manifest.json")
    {
        std::fflush(nullptr);
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return {};
        const fs::path manifestPath = folder_ / manifest;
        const std::string name = "pelorin-peer-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_);
        const pid_t leader = ::fork();
        if (leader == 0) {
            ::close(report[0]);
            int results[3] = {-1, -1, 0};
            int ready[2];
            if (sharedSession && !setLoginUid(*sharedSession)) {
                results[2] = 1;
            } else if (::pipe2(ready, O_CLOEXEC) == 0) {
                const pid_t agentPid = ::fork();
                if (agentPid == 0)
                    runProbe(agent, true, name, ready[1], manifestPath);
                ::close(ready[1]);
                char byte = 0;
                pid_t deskPid = -1;
                if (agentPid > 0 && ::read(ready[0], &byte, 1) == 1) {
                    deskPid = ::fork();
                    if (deskPid == 0)
                        runProbe(desk, false, name, -1, manifestPath);
                }
                results[1] = agentPid > 0 ? statusOf(agentPid) : -1;
                results[0] = deskPid > 0 ? statusOf(deskPid) : -1;
            }
            const bool sent = ::write(report[1], results, sizeof results) == sizeof results;
            ::_exit(sent ? 0 : 1);
        }
        ::close(report[1]);
        int results[3] = {-1, -1, 0};
        const bool read = leader > 0 && ::read(report[0], results, sizeof results) == sizeof results;
        ::close(report[0]);
        if (leader > 0)
            statusOf(leader);
        if (!read)
            return {};
        return Outcome{results[0], results[1], results[2] == 1};
    }

    int runs_ = 0;
    std::optional<test::RunStage> stage_;
    fs::path folder_;
};

// Probe exit statuses: 10, plus 1 when the local-peer check accepts, plus 2 when the program
// requirement holds. The program is looked at only for a peer the local check accepts.
constexpr int refused = 10, localOnly = 11, trusted = 13;

TEST_F(KernelPeerProbes, OneUserInTheSessionItStartedTrustsEachOther)
{
    const auto outcome = run(probeUser, {probeUser, false, "VantraDesktop"}, {probeUser, false, "PelorinCompanionAgent"});
    if (outcome.sessionsUnavailable)
        GTEST_SKIP() << "this kernel does not let a process start an audit session (/proc/self/loginuid)";
    EXPECT_EQ(outcome.desk, trusted);
    EXPECT_EQ(outcome.agent, trusted);
}

TEST_F(KernelPeerProbes, Refusals)
{
    struct Case {
        const char* what;
        std::optional<uid_t> sharedSession;
        End desk;
        End agent;
        const char* manifest;
        int desk_;
        int agent_;
    };
    const Case cases[] = {
        {"root, in whatever session the suite runs", std::nullopt, {std::nullopt, false, "VantraDesktop"},
         {std::nullopt, false, "PelorinCompanionAgent"}, "manifest.json", refused, refused},
        {"root, in a session of its own", 0, {std::nullopt, false, "VantraDesktop"},
         {std::nullopt, false, "PelorinCompanionAgent"}, "manifest.json", refused, refused},
        {"one user, each end in a session of its own", std::nullopt, {probeUser, true, "VantraDesktop"},
         {probeUser, true, "PelorinCompanionAgent"}, "manifest.json", refused, refused},
        {"two users in one session", probeUser, {probeUser, false, "VantraDesktop"},
         {otherUser, false, "PelorinCompanionAgent"}, "manifest.json", refused, refused},
        {"the agent's end runs an identical copy that is not the installed program", probeUser,
         {probeUser, false, "VantraDesktop"}, {probeUser, false, "Impostor"}, "manifest.json", localOnly, trusted},
        {"the manifest lists another digest for the agent", probeUser, {probeUser, false, "VantraDesktop"},
         {probeUser, false, "PelorinCompanionAgent"}, "stale-manifest.json", localOnly, trusted},
    };
    for (const Case& c : cases) {
        const auto outcome = run(c.sharedSession, c.desk, c.agent, c.manifest);
        if (outcome.sessionsUnavailable)
            GTEST_SKIP() << "this kernel does not let a process start an audit session (/proc/self/loginuid)";
        EXPECT_EQ(outcome.desk, c.desk_) << c.what;
        EXPECT_EQ(outcome.agent, c.agent_) << c.what;
    }
}

TEST_F(KernelPeerProbes, AnUnprivilegedUserWithoutASessionIsRefused)
{
    if (ownSession().value_or(0) != 4294967295u)
        GTEST_SKIP() << "the suite runs inside an audit session, which the probes would inherit";
    const auto outcome = run(std::nullopt, {probeUser, false, "VantraDesktop"},
                             {probeUser, false, "PelorinCompanionAgent"});
    EXPECT_EQ(outcome.desk, refused);
    EXPECT_EQ(outcome.agent, refused);
}

} // namespace

namespace executable_digests {

// A program file in a folder of its own, its status read the way a peer's check reads it.
struct Program {
    fs::path folder = fs::path(::testing::TempDir()) / ("digests-" + std::to_string(::getpid()));
    UniqueFd folderFd;

    Program()
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        folderFd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ~Program() { fs::remove_all(folder); }

    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
    }
    struct stat status() const
    {
        struct stat st {};
        EXPECT_EQ(::stat((folder / "program").c_str(), &st), 0);
        return st;
    }
    // Change times come in coarse ticks, and a file changed in the tick its hashing began in is
    // not kept: waits for the coarse clock to pass the program's change time, which it does at
    // the next tick however busy the computer is.
    void letTheChangeTimePass() const
    {
        const struct stat st = status();
        const auto passed = [&] {
            const auto now = changeClockNow();
            return now && (now->tv_sec > st.st_ctim.tv_sec ||
                           (now->tv_sec == st.st_ctim.tv_sec && now->tv_nsec > st.st_ctim.tv_nsec));
        };
        for (int tries = 0; tries < 1000 && !passed(); ++tries)
            ::usleep(1000);
        ASSERT_TRUE(passed()) << "the coarse clock had not passed the program's change time after 1,000 naps "
                                 "of a millisecond";
    }
};

TEST(KernelExecutableDigests, AProgramIsHashedOnceWhileItStaysTheFileThatWasHashed)
{
    Program program;
    program.write("program", "the first build");
    program.letTheChangeTimePass();
    KernelExecutableDigests digests;
    const struct stat first = program.status();
    ASSERT_EQ(digests.digest(program.folderFd.get(), "program", first), Sha256::hexOf("the first build"));

    // Kept: asked again of the same status, it opens nothing, so a name that is gone still answers.
    EXPECT_EQ(digests.digest(program.folderFd.get(), "gone", first), Sha256::hexOf("the first build"));

    struct Change {
        const char* name;
        void (*make)(const Program&);
        std::string text;
    };
    const Change changes[] = {
        {"written in place", [](const Program& p) { p.write("program", "a second build"); }, "a second build"},
        {"renamed over",
         [](const Program& p) {
             p.write("next", "a third build");
             fs::rename(p.folder / "next", p.folder / "program");
         },
         "a third build"},
        {"its mode changed", [](const Program& p) { fs::permissions(p.folder / "program", fs::perms::owner_all); },
         "a third build"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const struct stat before = program.status();
        change.make(program);
        program.letTheChangeTimePass();
        const struct stat after = program.status();
        EXPECT_EQ(digests.digest(program.folderFd.get(), "program", after), Sha256::hexOf(change.text));
        // The status read before the change no longer names the file there, nor the one kept.
        EXPECT_EQ(digests.digest(program.folderFd.get(), "program", before), std::nullopt);
        EXPECT_EQ(digests.digest(program.folderFd.get(), "gone", after), Sha256::hexOf(change.text));
    }
}

} // namespace executable_digests
} // namespace pelorin
