// This computer's own service set up from the desk as it ships, as a new user would: the desk and
// the companion agent as the build makes them, installed in an install root whose gateway package
// is the package double, run as an unprivileged user in an audit session of its own, with a home
// of its own that the password database names (bound over /etc/passwd in the test's own mount
// namespace). The test, on a loopback of its own (the gateway's port is fixed), drives the card
// through the X server: it turns the background service on, sets this computer up, starts and
// verifies it, turns starting at login on, and then turns the service off in Settings, after which
// the agent and the gateway are gone and starting at login is off.

#include "tests/companion/agent/AgentProcess.h"
#include "tests/companion/agent/TestPackage.h"
#include "tests/desktop/app/HomeSnapshot.h"
#include "tests/desktop/app/LiveDesk.h"

#include "base/Sha256.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/linux/KernelPeerFacts.h"
#include "desktop/setup/CompanionAutostart.h"

#include <QStandardPaths>
#include <QTemporaryDir>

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
#include <sstream>

namespace pelorin::test::live {
namespace {

constexpr uid_t newUser = 54321;
constexpr gid_t newGroup = 54321;

// A loopback and a mount namespace of the test's own, entered by the test's main thread, from
// which every process of the test is started; left again at the end of the suite. The gateway's
// port is fixed, so no other test's gateway may share the loopback; the password database of the
// new user is bound over the system's only in the test's own mounts.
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

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool alive(pid_t pid)
{
    // A zombie has ended: what it leaves is only its entry.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
    return false;
}

pid_t parentOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0)
            return static_cast<pid_t>(std::atoi(line.c_str() + 5));
    return -1;
}

std::optional<std::uint32_t> auditSessionOf(pid_t pid)
{
    return kernelAuditSession(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/sessionid").c_str());
}

class LiveLocalServiceTest : public LiveDeskInputTest {
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() == 0)
            isolated = PrivateWorld::enter();
    }
    static void TearDownTestSuite() { PrivateWorld::leave(); }

    LiveLocalServiceTest() { failurePicture = QStringLiteral("local-service-failed.png"); }

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the desk as a new user in an audit session of its own";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        ASSERT_TRUE(isolated) << "no loopback and mounts of the test's own";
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
        if (boundPasswd)
            ::umount2("/etc/passwd", MNT_DETACH);
        if (adopting)
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (session) {
            if (const auto folder = CompanionSocketPlace{}.folder(newUser, false)) {
                std::filesystem::remove(*folder / CompanionSocketPlace::socketName(*session));
                std::filesystem::remove(*folder / CompanionSocketPlace::lockName(*session));
            }
        }
        std::error_code ignored;
        for (const std::string& folder : {top, installParent})
            if (!folder.empty())
                std::filesystem::remove_all(folder, ignored);
    }

    // The install root with the real desk and agent and the package double as the gateway package;
    // the new user's home below root-owned folders, as the agent requires, named in a password
    // database of the test's own; the keyring.
    void layOut()
    {
        // The home is short, for the gateway's socket below it; the install root lies in the build
        // folder, beside the programs it copies.
        std::string pattern = "/run/pelorin-ls-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        top = pattern;
        ::chmod(top.c_str(), 0755);
        pattern = std::string(PELORIN_DESKTOP_SCRATCH) + "/local-service-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        installParent = pattern;
        ::chmod(installParent.c_str(), 0755);
        userHome = top + "/h";
        ASSERT_EQ(::mkdir(userHome.c_str(), 0700), 0);
        ASSERT_EQ(::lchown(userHome.c_str(), newUser, newGroup), 0);
        for (const char* folder : {"/.config", "/.local", "/.local/share", "/.cache"}) {
            ASSERT_EQ(::mkdir((userHome + folder).c_str(), 0700), 0);
            ASSERT_EQ(::lchown((userHome + folder).c_str(), newUser, newGroup), 0);
        }
        vantra = userHome + "/.tessary/vantra";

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

        passwd = top + "/passwd";
        TestPackage::put(passwd,
                         slurp("/etc/passwd") + "pelorin-new:x:" + std::to_string(newUser) + ":" +
                             std::to_string(newGroup) + ":New owner:" + userHome + ":/bin/sh\n",
                         0644);
        ASSERT_EQ(::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        boundPasswd = true;

        ASSERT_TRUE(home.giveTo(newUser, newGroup));
        keyring = std::make_unique<DeskSecretService>(home.path("keyring"), DeskUser{newUser, newGroup});
        ASSERT_TRUE(keyring->isRunning()) << keyring->error().toStdString();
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

    // The desk from the install root as the new user: its own audit session, its password
    // database, its home.
    void startNewDesk(const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = extra;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        const QString homeFolder = QString::fromStdString(userHome);
        environment.insert(QStringLiteral("HOME"), homeFolder);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFolder + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), homeFolder + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), homeFolder + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path("runtime"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        environment.insert(QStringLiteral("PELORIN_DESK_PROBE"), home.path("probe"));
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
        desk = std::make_unique<QProcess>();
        desk->setProcessEnvironment(environment);
        desk->setWorkingDirectory(homeFolder);
        desk->setProgram(QString::fromStdString(package->root() + "/bin/VantraDesktop"));
        desk->setProcessChannelMode(QProcess::ForwardedChannels);
        // Between fork and exec only system calls; what they need is made here.
        desk->setChildProcessModifier([user = std::to_string(newUser)] {
            const int loginuid = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
            if (loginuid < 0 || ::write(loginuid, user.data(), user.size()) != static_cast<ssize_t>(user.size()))
                ::_exit(125);
            ::close(loginuid);
            if (::setgroups(0, nullptr) != 0 || ::setgid(newGroup) != 0 || ::setuid(newUser) != 0)
                ::_exit(126);
        });
        desk->start();
        ASSERT_TRUE(desk->waitForStarted(10000)) << desk->errorString().toStdString();
        if (desk->waitForFinished(300) && desk->exitCode() == 125)
            GTEST_SKIP() << "no audit session of its own for the desk";
        ASSERT_EQ(desk->state(), QProcess::Running) << "the desk ended at once: " << desk->exitCode();
        session = auditSessionOf(pid_t(desk->processId()));
        ASSERT_TRUE(session);
    }

    // Every process the desk's session left with the test: the agent, the gateway and the
    // screen-control program.
    std::vector<pid_t> sessionProcesses() const
    {
        std::vector<pid_t> found;
        if (!session)
            return found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (pid > 0 && pid != pid_t(desk ? desk->processId() : 0) && auditSessionOf(pid) == session && alive(pid))
                found.push_back(pid);
        }
        return found;
    }

    void endSession()
    {
        for (int pass = 0; pass < 50; ++pass) {
            const std::vector<pid_t> found = sessionProcesses();
            if (found.empty())
                break;
            for (const pid_t pid : found)
                ::kill(pid, SIGKILL);
            QThread::msleep(20);
        }
        // Reaps what came back to the test; the desk is its QProcess's own.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (pid > 0 && parentOf(pid) == ::getpid() && auditSessionOf(pid) == session)
                ::waitpid(pid, nullptr, WNOHANG);
        }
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
            if (eventually(done, attempt == 0 ? limit : std::chrono::seconds(10)))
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
        return eventually([&] {
            return test::socketExchange(vantra + "/local-gateway.sock",
                                        "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                       .rfind("HTTP/1.1 401 ", 0) == 0;
        });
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
        return userHome + "/.config/autostart/com.lindqvale.vantra.desktop.companion.desktop";
    }

    // The desk's own, for starting at login.
    std::string deskEntry() const { return userHome + "/.config/autostart/vantra-desktop.desktop"; }

    static inline bool isolated = false;
    bool boundPasswd = false;
    bool adopting = false;
    std::string top;
    std::string installParent;
    std::string userHome;
    std::string vantra;
    std::string passwd;
    std::unique_ptr<TestPackage> package;
    std::optional<std::uint32_t> session;
};

TEST_F(LiveLocalServiceTest, ANewOwnerTurnsOnSetsUpVerifiesAndTurnsOffThisComputersService)
{
    startNewDesk();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString window = focusDeskWindow(display.display());
    ASSERT_FALSE(window.isEmpty());

    // A new owner: no computer, the card offers the background service.
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("localSetup.enable")).has_value(); })) << card();
    EXPECT_EQ(textOf(QStringLiteral("localSetup.title")), QStringLiteral("Start with the background service"));
    settled(QStringLiteral("localSetup"));
    keepPicture(QStringLiteral("local-service-1-off.png"));

    // On: the autostart entry names the installed agent; the desk starts the agent on demand,
    // which finds nothing set up yet.
    ASSERT_TRUE(press(window, QStringLiteral("localSetup.enable"),
                      [&] { return textOf(QStringLiteral("localSetup.start")) == QStringLiteral("Set up this computer"); }))
        << card();
    const std::string entry = slurp(autostartEntry());
    EXPECT_NE(entry.find("Exec=" + package->agentPath()), std::string::npos) << entry;
    EXPECT_FALSE(sessionProcesses().empty()) << "no agent runs";
    settled(QStringLiteral("localSetup"));
    keepPicture(QStringLiteral("local-service-2-enabled.png"));

    // Set up and started: the gateway's home is made and its launch admitted.
    ASSERT_TRUE(press(window, QStringLiteral("localSetup.start"),
                      [&] { return textOf(QStringLiteral("localSetup.connect")) == QStringLiteral("Verify connection"); },
                      std::chrono::seconds(240)))
        << card();
    const std::optional<pid_t> gateway = gatewayPid();
    ASSERT_TRUE(gateway) << card();
    EXPECT_TRUE(alive(*gateway));
    settled(QStringLiteral("localSetup"));
    keepPicture(QStringLiteral("local-service-3-started.png"));
    ASSERT_TRUE(gatewayAnswers()) << card();

    // Verified: the agent hands the desk the owner's connection, which the desk checks over the
    // pinned loopback TLS endpoint. The desk now has this computer, and its card in Settings ›
    // Computers & connection shows it connected.
    // An owner who is told the check failed checks again.
    ASSERT_TRUE(press(window, QStringLiteral("localSetup.connect"),
                      [&] { return named(QStringLiteral("desk.place.settings")).has_value(); },
                      std::chrono::seconds(60)))
        << card();
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"),
                                 [&] { return named(QStringLiteral("settings.connection")).has_value(); }))
        << "Settings never showed Computers & connection";
    ASSERT_TRUE(eventually([&] {
        return textOf(QStringLiteral("localSetup.title")) == QStringLiteral("Running and connected");
    })) << card();
    EXPECT_EQ(textOf(QStringLiteral("localSetup.detail")), QStringLiteral("Your sessions and iPhone can reach this computer."));
    EXPECT_TRUE(named(QStringLiteral("localSetup.checkAgain")));
    keepPicture(QStringLiteral("local-service-4-connected.png"));

    // Start at login, beside the card: the desk's own autostart entry names the installed desk.
    ASSERT_TRUE(press(window, QStringLiteral("connection.startAtLogin"),
                      [&] { return std::filesystem::exists(deskEntry()); }))
        << "starting at login stayed off";
    EXPECT_NE(slurp(deskEntry()).find(package->root() + "/bin/VantraDesktop"), std::string::npos) << slurp(deskEntry());
    const std::string bearer = TestPackage::digest(token());
    const std::vector<std::string> agentChecks = linesOf(slurp(vantra + "/package-double-credentials.log"));
    for (const char* route : {"GET /v1/devices/self ", "GET /v1/runtime/status ", "GET /v1/setup/local-transport ",
                              "GET /v1/setup/local-ready "})
        EXPECT_NE(std::ranges::find(agentChecks, route + bearer), agentChecks.end()) << route << "\n" << gatewayLog();
    const std::vector<std::string> deskChecks = linesOf(slurp(vantra + "/package-double-tls.log"));
    for (const char* route : {"GET /v1/devices/self ", "GET /v1/runtime/status ", "GET /v1/setup/local-transport "})
        EXPECT_NE(std::ranges::find(deskChecks, route + bearer), deskChecks.end()) << route << "\n" << gatewayLog();

    // Off, from Settings: after the confirmation the entry is gone and the agent's group ends.
    const std::vector<pid_t> running = sessionProcesses();
    const QString turnOff = QStringLiteral("settings.backgroundService.turnOff");
    const QString confirmation = QStringLiteral("settings.backgroundService.confirmation");
    ASSERT_TRUE(press(window, turnOff, [&] {
        return sheetNamed(probedWindow(home.path("probe")), confirmation).has_value();
    })) << "no confirmation";
    keepPicture(QStringLiteral("local-service-5-confirm.png"));
    const QString sheet = sheetWindow();
    ASSERT_FALSE(sheet.isEmpty());
    const QJsonArray asked = sheetNamed(probedWindow(home.path("probe")), confirmation)->value("widgets").toArray();
    // Starting at login is on, so the confirmation says it goes too.
    EXPECT_TRUE(std::ranges::any_of(asked, [](const QJsonValue& widget) {
        return widget.toObject().value("text").toString() ==
               QStringLiteral("The service stops now, including screen sharing, and Desk can’t start it again until "
                              "you turn it back on. Your iPhone won’t be able to reach this computer. Nothing is "
                              "deleted. To turn it back on, go to Settings › Computers & connection and choose Enable "
                              "background service. Starting the service when you log in is turned off too. You can "
                              "turn it on again under Settings › Computers & connection.");
    })) << QJsonDocument(asked).toJson().toStdString();
    const QJsonObject confirm = describedWidget(asked, QStringLiteral("settings.backgroundService.confirmTurnOff"));
    ASSERT_EQ(confirm.value("text").toString(), QStringLiteral("Turn Off"));
    clickDescribed(display.display(), sheet, confirm);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(autostartEntry()); })) << "the entry stayed";
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(deskEntry()); })) << "starting at login stayed on";
    EXPECT_TRUE(eventually([&] { return std::ranges::none_of(running, alive); }, std::chrono::seconds(60)))
        << "the agent or the gateway still runs";
    EXPECT_FALSE(alive(*gateway));
    // The desk shows the service off: the section offers no turn-off, the card its first step.
    EXPECT_TRUE(eventually([&] {
        return !sheetNamed(probedWindow(home.path("probe")), confirmation) && !named(turnOff) &&
               textOf(QStringLiteral("localSetup.title")) == QStringLiteral("Start with the background service");
    })) << card();
    keepPicture(QStringLiteral("local-service-6-off.png"));
}

// The sample desk, installed beside the same agent, only shows this computer's card and the
// background service section: it reads nothing, starts no agent and leaves the home as it was.
TEST_F(LiveLocalServiceTest, TheSampleDeskShowsTheCardAndStartsNothing)
{
    // The service is turned on, as an earlier desk left it: a desk that read the registration would
    // show it on, and one that asked the agent anything would start it.
    ASSERT_TRUE(CompanionAutostartEntry(QString::fromStdString(userHome + "/.config"), package->root()).write());
    for (const std::string& made : {userHome + "/.config/autostart", autostartEntry()})
        ASSERT_EQ(::lchown(made.c_str(), newUser, newGroup), 0) << made;
    const QString homeFolder = QString::fromStdString(userHome);
    const auto before = snapshot(homeFolder);
    QProcessEnvironment sample;
    sample.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
    startNewDesk(sample);
    if (HasFatalFailure() || IsSkipped())
        return;

    // No read answers the card: it shows the service being checked, and offers nothing to press.
    ASSERT_TRUE(eventually([&] {
        return textOf(QStringLiteral("localSetup.title")) == QStringLiteral("Checking the background service");
    })) << card();
    EXPECT_FALSE(named(QStringLiteral("localSetup.enable")));
    keepPicture(QStringLiteral("local-service-sample.png"));

    // The settings window shows the same card, and the section offers no turn-off.
    ASSERT_TRUE(eventually([&] {
        focusDeskWindow(display.display());
        keys(QStringLiteral("ctrl+comma"));
        return eventually([&] { return inSettingsWindow(QStringLiteral("settings.backgroundService.state")).has_value(); },
                          std::chrono::seconds(5));
    })) << "the settings window never showed the background service";
    EXPECT_EQ(inSettingsWindow(QStringLiteral("settings.backgroundService.state"))->text,
              QStringLiteral("Checking whether the background service is running on this computer."));
    EXPECT_FALSE(inSettingsWindow(QStringLiteral("settings.backgroundService.turnOff")));
    EXPECT_EQ(inSettingsWindow(QStringLiteral("localSetup.title"))->text, QStringLiteral("Checking the background service"));
    QFile::remove(QStringLiteral(PELORIN_DESKTOP_PICTURES "/local-service-sample-settings.png"));
    EXPECT_TRUE(QFile::copy(QDir(home.path("probe")).filePath(QStringLiteral("settings/window.png")),
                            QStringLiteral(PELORIN_DESKTOP_PICTURES "/local-service-sample-settings.png")));

    EXPECT_TRUE(sessionProcesses().empty()) << gatewayLog();
    ::kill(pid_t(desk->processId()), SIGTERM);
    ASSERT_TRUE(desk->waitForFinished(30000));
    EXPECT_TRUE(sessionProcesses().empty()) << gatewayLog();
    EXPECT_EQ(changes(before, snapshot(homeFolder)), "");
}

} // namespace
} // namespace pelorin::test::live
