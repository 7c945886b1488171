#pragma once

// The desk as it ships, run by a new user who sets up this computer's own service: the desk and the
// companion agent as the build makes them, installed in an install root whose gateway package is
// the package double, run as an unprivileged user in an audit session of its own, whose home lies
// below root-owned folders and is named by the password database (in a copy of /etc bound over the
// system's in the test's own mount namespace, which another program adding a user leaves alone). The local gateway's port is fixed, so each test has a loopback of
// its own. Shared by the live tests that set up this computer.

#include "tests/companion/agent/AgentProcess.h"
#include "tests/companion/agent/SessionHolder.h"
#include "tests/companion/agent/TestPackage.h"
#include "tests/base/ChildProcesses.h"
#include "tests/base/PrivateEtc.h"
#include "tests/base/RunStage.h"
#include "tests/desktop/app/LiveDesk.h"

#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>

namespace pelorin::test::live {

inline constexpr uid_t newUser = 54321;
inline constexpr gid_t newGroup = 54321;

// A loopback and a mount namespace of the test's own, entered by the test's main thread, from
// which every process of the test is started; left again at the end of the suite. The gateway's
// port is fixed, so no other test's gateway may share the loopback; the password database of the
// new user stands in for the system's only in the test's own mounts.
class PrivateWorld {
public:
    static bool enter()
    {
        network_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        mounts_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (network_ < 0 || mounts_ < 0 || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = probe >= 0 && ::ioctl(probe, SIOCGIFFLAGS, &request) == 0
            && (request.ifr_flags |= IFF_UP, ::ioctl(probe, SIOCSIFFLAGS, &request) == 0);
        if (probe >= 0)
            ::close(probe);
        return up;
    }

    // The system's own mounts, which the processes of the test left behind.
    static int outsideMounts() { return mounts_; }

    static void leave()
    {
        for (auto [fd, kind] : {std::pair{&network_, CLONE_NEWNET}, std::pair{&mounts_, CLONE_NEWNS}}) {
            if (*fd >= 0) {
                ::setns(*fd, kind);
                ::close(*fd);
                *fd = -1;
            }
        }
    }

private:
    static inline int network_ = -1;
    static inline int mounts_ = -1;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::optional<std::uint32_t> auditSessionOf(pid_t pid)
{
    return kernelAuditSession(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/sessionid").c_str());
}

// Another program on the computer adding and removing a user of its own, over and over, as an
// install that adds a system user would, in the system's mounts rather than the test's own. Each
// pass that added and removed it takes a line in `passes` (a pass may fail where a second check's
// churn holds the lock); it stops after `bound` passes or when ended, and takes its user with it.
class UserChurn {
public:
    UserChurn(const std::string& passes, int bound = 20000)
        : name_("pelorin-churn-" + std::to_string(::getpid())), passes_(passes)
    {
        const std::string script =
            "trap 'userdel \"$1\" 2>/dev/null; exit 0' TERM; i=0; while [ $i -lt " + std::to_string(bound)
            + " ]; do useradd -M -s /usr/sbin/nologin \"$1\" && userdel \"$1\" && echo $i >>\"$2\"; i=$((i+1)); "
              "done";
        const std::vector<std::string> arguments{"sh", "-c", script, "sh", name_, passes_};
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char* envp[] = {path, nullptr};
        const int outside = PrivateWorld::outsideMounts();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (outside < 0 || ::setns(outside, CLONE_NEWNS) != 0)
                ::_exit(126);
            ::execve("/bin/sh", argv.data(), envp);
            ::_exit(127);
        }
    }

    ~UserChurn() { stop(); }
    UserChurn(const UserChurn&) = delete;
    UserChurn& operator=(const UserChurn&) = delete;

    bool started() const { return pid_ > 0; }

    // The passes made, once it has ended.
    std::size_t stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return linesOf(slurp(passes_)).size();
    }

    // How it ended: by the test, or on its own with a status.
    std::string ending() const
    {
        if (WIFEXITED(status_))
            return "ended with status " + std::to_string(WEXITSTATUS(status_));
        return "ended by signal " + std::to_string(WTERMSIG(status_));
    }

private:
    std::string name_;
    std::string passes_;
    pid_t pid_ = -1;
    int status_ = 0;
};

// The desk started by `launch` is the installed one, run as the new user in an audit session of its
// own; its keyring and what else the test runs beside it run as that user too. A suite that talks
// to the gateway double starts it after entering the private world.
class NewUsersDeskTest : public LiveDeskInputTest {
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() == 0)
            isolated = PrivateWorld::enter();
    }
    static void TearDownTestSuite() { PrivateWorld::leave(); }

    NewUsersDeskTest() : LiveDeskInputTest(DeskUser{newUser, newGroup}) {}

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the desk as a new user in an audit session of its own";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        ASSERT_TRUE(isolated) << "no loopback and mounts of the test's own";
        // A suite that reaches no other computer runs no gateway double.
        if (gateway) {
            LiveDeskInputTest::SetUp();
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
        ASSERT_TRUE(home.isValid());
        // What the desk starts comes back to the test when the desk ends, so the test reaps it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        adopting = true;
        layOut();
    }

    void TearDown() override
    {
        LiveDeskInputTest::TearDown();
        endSession();
        keyring.reset();
        etc.reset();
        if (adopting)
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (const auto folder = CompanionSocketPlace{}.folder(newUser, false)) {
            for (const std::uint32_t ended : sessions) {
                std::filesystem::remove(*folder / CompanionSocketPlace::socketName(ended));
                std::filesystem::remove(*folder / CompanionSocketPlace::lockName(ended));
            }
        }
        topStage.reset();
        installStage.reset();
    }

    // The install root with the real desk and agent and the package double as the gateway package;
    // the new user's home below root-owned folders, as the agent requires, named in a password
    // database of the test's own.
    void layOut()
    {
        // The home is short, for the gateway's socket below it; the install root lies where the new
        // user can reach it whatever folder the clone sits in.
        top = topStage.emplace("ls").path();
        installParent = installStage.emplace("local-service").path();
        userHome = top + "/h";
        ASSERT_EQ(::mkdir(userHome.c_str(), 0700), 0);
        ASSERT_EQ(::lchown(userHome.c_str(), newUser, newGroup), 0);
        for (const char* folder : {"/.config", "/.local", "/.local/share", "/.cache"}) {
            ASSERT_EQ(::mkdir((userHome + folder).c_str(), 0700), 0);
            ASSERT_EQ(::lchown((userHome + folder).c_str(), newUser, newGroup), 0);
        }
        vantra = userHome + "/.tessary/vantra";
        configHome = userHome + "/.config";
        // Where the desk keeps how far each start of the agent came.
        starts = top + "/starts";
        ASSERT_EQ(::mkdir(starts.c_str(), 0700), 0);
        ASSERT_EQ(::lchown(starts.c_str(), newUser, newGroup), 0);

        package = std::make_unique<TestPackage>(installParent);
        package->usePackageDouble();
        package->agent = TestPackage::slurp(PELORIN_COMPANION_AGENT);
        package->desktop = strippedDesk();
        ASSERT_FALSE(package->desktop.empty());
        package->write();
        ASSERT_TRUE(std::filesystem::create_directories(package->root() + "/share/pelorin-desk"));
        TestPackage::put(package->root() + "/share/pelorin-desk/companion.desktop",
                         TestPackage::slurp(PELORIN_COMPANION_TEMPLATE), 0644);
        // The programs the tests read as a whole are not kept twice in memory.
        package->desktop.clear();
        package->agent.clear();

        try {
            etc.emplace(top, "pelorin-new:x:" + std::to_string(newUser) + ":" + std::to_string(newGroup) +
                                 ":New owner:" + userHome + ":/bin/sh");
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    // The desk as an install lays it out: its debugging information left behind.
    std::string strippedDesk() const
    {
        const QString stripped = QString::fromStdString(installParent + "/VantraDesktop");
        const int status = QProcess::execute(QStringLiteral("objcopy"),
                                             {QStringLiteral("--strip-debug"), QStringLiteral(PELORIN_DESKTOP_PROGRAM), stripped});
        if (status != 0)
            return {};
        std::string bytes = TestPackage::slurp(stripped.toStdString());
        std::filesystem::remove(stripped.toStdString());
        return bytes;
    }

    // The desk from the install root as the new user, in an audit session of its own; skipped
    // where the kernel keeps none.
    void launch(const QProcessEnvironment& given) override
    {
        QProcessEnvironment environment = given;
        environment.insert(QStringLiteral("PELORIN_TEST_AGENT_STARTS"), QString::fromStdString(starts));
        desk = std::make_unique<QProcess>();
        desk->setProcessEnvironment(environment);
        desk->setWorkingDirectory(QString::fromStdString(userHome));
        desk->setProgram(QString::fromStdString(package->root() + "/bin/VantraDesktop"));
        desk->setProcessChannelMode(QProcess::ForwardedChannels);
        // Between fork and exec only system calls; what they need is made here.
        // The login session outlasts its desk, as a real one does: a holder stands for the rest of it.
        desk->setChildProcessModifier([user = std::to_string(newUser), holder = &holders.emplace_back()] {
            const int loginuid = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
            if (loginuid < 0 || ::write(loginuid, user.data(), user.size()) != static_cast<ssize_t>(user.size()))
                ::_exit(125);
            ::close(loginuid);
            holder->hold(newUser, newGroup);
            if (::setgroups(0, nullptr) != 0 || ::setgid(newGroup) != 0 || ::setuid(newUser) != 0)
                ::_exit(126);
        });
        desk->start();
        ProgramStart run(*desk, QStringLiteral("the desk"));
        ASSERT_TRUE(run.started()) << run.failure(QStringLiteral("the desk never ran")).toStdString();
        if (desk->waitForFinished(300) && desk->exitCode() == 125)
            GTEST_SKIP() << "no audit session of its own for the desk";
        ASSERT_EQ(desk->state(), QProcess::Running) << "the desk ended at once: " << desk->exitCode();
        const std::optional<std::uint32_t> started = auditSessionOf(pid_t(desk->processId()));
        ASSERT_TRUE(started);
        sessions.push_back(*started);
    }

    // Every process a session of the desk left with the test: the agent, the gateway, the
    // screen-control program and the terminals' server; and the sessions' holders when asked.
    std::vector<pid_t> sessionProcesses(bool withHolders = false) const
    {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (pid > 0 && pid != pid_t(desk ? desk->processId() : 0) && ofTheDesk(pid) && alive(pid)
                && (withHolders || !SessionHolder::is(pid)))
                found.push_back(pid);
        }
        return found;
    }

    bool ofTheDesk(pid_t pid) const
    {
        const std::optional<std::uint32_t> session = auditSessionOf(pid);
        return session && std::ranges::find(sessions, *session) != sessions.end();
    }

    void endSession()
    {
        for (int pass = 0; pass < 50; ++pass) {
            const std::vector<pid_t> found = sessionProcesses(true);
            if (found.empty())
                break;
            for (const pid_t pid : found)
                ::kill(pid, SIGKILL);
            QThread::msleep(20);
        }
        // Reaps what came back to the test; the desk is its QProcess's own.
        for (const pid_t pid : childrenOf(::getpid()))
            if (ofTheDesk(pid))
                ::waitpid(pid, nullptr, WNOHANG);
    }

    std::optional<QString> textOf(const QString& name) const
    {
        const auto seen = named(name);
        return seen ? std::optional(seen->text) : std::nullopt;
    }

    // The card's title and detail, for a failure's message.
    std::string card() const
    {
        return "title: " + textOf(QStringLiteral("localSetup.title")).value_or(QStringLiteral("-")).toStdString() +
               "\ndetail: " + textOf(QStringLiteral("localSetup.detail")).value_or(QStringLiteral("-")).toStdString() +
               "\n" + gatewayLog();
    }

    std::string gatewayLog() const
    {
        std::string text = "--- the session's processes\n";
        for (const pid_t pid : sessionProcesses()) {
            std::string line = slurp("/proc/" + std::to_string(pid) + "/cmdline");
            std::ranges::replace(line, '\0', ' ');
            text += std::to_string(pid) + " " + line + "\n";
        }
        for (const char* name : {"/gateway-startup.log", "/package-double-credentials.log", "/package-double-tls.log"})
            text += std::string("--- ") + name + "\n" + slurp(vantra + name);
        return text + "--- the agent's starts, as the desk saw them\n" + agentStarts();
    }

    // How far each start of the agent came, one line a start, as the desk recorded it.
    std::string agentStarts() const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(starts, error))
            if (entry.path().filename().string().starts_with("agent-"))
                files.push_back(entry.path());
        std::ranges::sort(files);
        std::string text;
        for (const std::string& file : files)
            text += slurp(file);
        return text;
    }

    // Clicks the named control once it stands still in view, until `done` holds. The settings pane
    // scrolls, and grows as its readings arrive, so the control is brought into view before each
    // try; the landing does not scroll.
    bool press(const QString& window, const QString& name, const std::function<bool()>& done,
               std::chrono::seconds limit = std::chrono::seconds(120))
    {
        if (!eventually([&] { return named(name).has_value(); }))
            return false;
        for (int attempt = 0; attempt < 6; ++attempt) {
            scrolledTo(window, name, QStringLiteral("settings.connection"));
            const std::optional<Seen> still = settled(name);
            const QJsonArray size = probedWindow(home.path("probe")).value("size").toArray();
            if (!still || size.size() < 2 || still->area.bottom() >= size[1].toInt())
                continue;
            click(window, *still);
            if (attempt == 0 ? eventually(done, limit) : eventuallyOrLooked(done, 20))
                return true;
            if (!named(name))
                return false;
        }
        return false;
    }

    // Until the gateway answers on its socket: an unauthenticated request it refuses. The agent
    // hands out the owner's connection only once the node runs, which it does a moment after its
    // launch is admitted; an owner who verifies sooner is told to check again.
    bool gatewayAnswers()
    {
        return bool(eventually([&] {
            return test::socketExchange(vantra + "/local-gateway.sock",
                                        "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                       .rfind("HTTP/1.1 401 ", 0) == 0;
        }));
    }

    std::string token() const
    {
        std::string text = slurp(vantra + "/token");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    std::optional<pid_t> gatewayPid() const
    {
        const QJsonObject started =
            QJsonDocument::fromJson(QByteArray::fromStdString(slurp(vantra + "/package-double-started.json"))).object();
        return started.contains("pid") ? std::optional(pid_t(started.value("pid").toInt())) : std::nullopt;
    }

    std::string autostartEntry() const
    {
        return configHome + "/autostart/com.lindqvale.vantra.desktop.companion.desktop";
    }

    // The desk's own, for starting at login.
    std::string deskEntry() const { return configHome + "/autostart/vantra-desktop.desktop"; }

    // Pictures of the card once the service is on, and once this computer is set up and started.
    struct SetupPictures {
        QString enabled;
        QString started;
    };

    // From this computer's card as the owner finds it: the background service turned on (its
    // autostart entry names the installed agent, which the desk starts on demand and which finds
    // nothing set up yet), this computer set up and started (the gateway's home made and its launch
    // admitted), and Verify connection pressed until `verified` holds. The gateway it started is
    // `localGateway`.
    void setUpThisComputer(const QString& window, const std::function<bool()>& verified, const SetupPictures& pictures)
    {
        ASSERT_TRUE(press(window, QStringLiteral("localSetup.enable"),
                          [&] { return textOf(QStringLiteral("localSetup.start")) == QStringLiteral("Set up this computer"); }))
            << card();
        const std::string entry = slurp(autostartEntry());
        EXPECT_NE(entry.find("Exec=" + package->agentPath()), std::string::npos) << entry;
        EXPECT_FALSE(sessionProcesses().empty()) << "no agent runs";
        settled(QStringLiteral("localSetup"));
        keepPicture(pictures.enabled);

        ASSERT_TRUE(press(window, QStringLiteral("localSetup.start"),
                          [&] { return textOf(QStringLiteral("localSetup.connect")) == QStringLiteral("Verify connection"); },
                          std::chrono::seconds(240)))
            << card();
        // The card says so once the launch is admitted; the gateway child then starts the package's
        // program, which says so in its own time.
        ASSERT_TRUE(eventually([&] { return (localGateway = gatewayPid()).has_value(); }))
            << "the started gateway never ran its program: " << card();
        EXPECT_TRUE(alive(*localGateway));
        settled(QStringLiteral("localSetup"));
        keepPicture(pictures.started);
        ASSERT_TRUE(gatewayAnswers()) << card();

        // The agent hands the desk the owner's connection, which the desk checks over the pinned
        // loopback TLS endpoint. An owner who is told the check failed checks again.
        ASSERT_TRUE(press(window, QStringLiteral("localSetup.connect"), verified, std::chrono::seconds(60))) << card();
    }

    static inline bool isolated = false;
    bool adopting = false;
    std::optional<RunStage> topStage;
    std::optional<RunStage> installStage;
    std::string top;
    std::string installParent;
    std::string userHome;
    std::string vantra;
    // The system's /etc as the new user's processes see it, the new user in its password database.
    std::optional<PrivateEtc> etc;
    // Where the desk keeps its configuration, its autostart entries among it.
    std::string configHome;
    std::string starts;
    std::unique_ptr<TestPackage> package;
    // The audit sessions of the desks the test started, the last one last.
    std::vector<std::uint32_t> sessions;
    std::list<SessionHolder> holders;  // one a session
    std::optional<pid_t> localGateway;
};

} // namespace pelorin::test::live
