// This computer's own service set up from the desk as it ships, as a new user would: the desk and
// the companion agent as the build makes them, installed in an install root whose gateway package
// is the package double, run as an unprivileged user in an audit session of its own, with a home
// of its own that the password database names (in a copy of /etc bound over the system's in the
// test's own mount namespace). The test, on a loopback of its own (the gateway's port is fixed), drives the card
// through the X server: it turns the background service on, sets this computer up, starts and
// verifies it, turns starting at login on, and then turns the service off in Settings, after which
// the agent and the gateway are gone and starting at login is off.

#include "tests/desktop/app/HomeSnapshot.h"
#include "tests/desktop/app/NewUsersDesk.h"

#include "companion/agent/LocalGatewayPackageSelection.h"
#include "desktop/setup/CompanionAutostart.h"

#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin::test::live {
namespace {

class LiveLocalServiceTest : public NewUsersDeskTest {
protected:
    LiveLocalServiceTest() { failurePicture = QStringLiteral("local-service-failed.png"); }

    // The new user's keyring, over the home the desk finds its configuration in.
    void SetUp() override
    {
        NewUsersDeskTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(home.giveTo(newUser, newGroup));
        keyring = std::make_unique<DeskSecretService>(home.path("keyring"), user);
        ASSERT_TRUE(keyring->isRunning()) << keyring->error().toStdString();
    }

    // The desk as a new user's login starts it: its home the password database's.
    void startNewDesk(const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = extra;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        const QString homeFolder = QString::fromStdString(userHome);
        environment.insert(QStringLiteral("HOME"), homeFolder);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(configHome));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), homeFolder + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), homeFolder + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path("runtime"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        environment.insert(QStringLiteral("PELORIN_DESK_PROBE"), home.path("probe"));
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
        launch(environment);
    }

    // The new desk in front, its card offering the background service; the desk's window, or empty.
    QString newDeskAtTheCard()
    {
        startNewDesk();
        if (HasFatalFailure() || IsSkipped())
            return {};
        const QString window = focusDeskWindow(display.display());
        EXPECT_FALSE(window.isEmpty());
        EXPECT_TRUE(eventually([&] { return named(QStringLiteral("localSetup.enable")).has_value(); })) << card();
        return window;
    }
};

TEST_F(LiveLocalServiceTest, ANewOwnerTurnsOnSetsUpVerifiesAndTurnsOffThisComputersService)
{
    // A new owner: no computer, the card offers the background service.
    const QString window = newDeskAtTheCard();
    if (window.isEmpty() || HasFailure())
        return;
    EXPECT_EQ(textOf(QStringLiteral("localSetup.title")), QStringLiteral("Start with the background service"));
    settled(QStringLiteral("localSetup"));
    keepPicture(QStringLiteral("local-service-1-off.png"));

    // On, set up, started and verified: the desk now has this computer, and its card in Settings ›
    // Computers & connection shows it connected.
    setUpThisComputer(window, [&] { return named(QStringLiteral("desk.place.settings")).has_value(); },
                      {QStringLiteral("local-service-2-enabled.png"), QStringLiteral("local-service-3-started.png")});
    if (HasFatalFailure())
        return;
    // The desk started the agent on demand, and what a failing step prints says how long each
    // stage of that start took.
    for (const char* stage : {": spawned at ", ", claimed the session at ", ", package verified at ", ", listening at ",
                              ", first answer at "})
        EXPECT_NE(card().find(stage), std::string::npos) << stage << "\n" << card();
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"),
                                 [&] { return named(QStringLiteral("settings.connection")).has_value(); }))
        << "Settings never showed Computers & connection";
    ASSERT_TRUE(eventually([&] {
        return textOf(QStringLiteral("localSetup.title")) == QStringLiteral("Running and connected");
    })) << card();
    EXPECT_EQ(textOf(QStringLiteral("localSetup.detail")), QStringLiteral("Your sessions and iPhone can reach this computer."));
    EXPECT_TRUE(named(QStringLiteral("localSetup.checkAgain")));
    keepPicture(QStringLiteral("local-service-4-connected.png"));
    // Both keep the owner's other programs out of their memory and descriptors, and still trust
    // each other: the kernel gives a non-dumpable process's private /proc files to root.
    const auto keepsOthersOut = [](pid_t pid) {
        struct stat status {};
        return ::stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &status) == 0 && status.st_uid == 0;
    };
    EXPECT_TRUE(keepsOthersOut(pid_t(desk->processId()))) << "the installed desk";
    // The service, not a gateway child it started, which runs the same program until it runs the
    // gateway.
    std::vector<pid_t> agents;
    for (const pid_t pid : sessionProcesses()) {
        const std::string process = "/proc/" + std::to_string(pid);
        std::error_code unread;
        if (std::filesystem::read_symlink(process + "/exe", unread).filename() == "PelorinCompanionAgent"
            && slurp(process + "/cmdline").find("--gateway-child") == std::string::npos)
            agents.push_back(pid);
    }
    ASSERT_FALSE(agents.empty()) << "no agent runs";
    for (const pid_t agent : agents)
        EXPECT_TRUE(keepsOthersOut(agent)) << "the installed agent " << agent;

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
    EXPECT_FALSE(alive(*localGateway));
    // The desk shows the service off: the section offers no turn-off, the card its first step.
    EXPECT_TRUE(eventually([&] {
        return !sheetNamed(probedWindow(home.path("probe")), confirmation) && !named(turnOff) &&
               textOf(QStringLiteral("localSetup.title")) == QStringLiteral("Start with the background service");
    })) << card();
    keepPicture(QStringLiteral("local-service-6-off.png"));
}

// An install laid out without its gateway package, as `scripts/run` stages one: the owner who
// turns the service on and sets this computer up is told that the installation lacks a part of
// its setup, not to contact support.
TEST_F(LiveLocalServiceTest, AnInstallWithoutItsGatewayPackageSaysSoWhenSetUp)
{
    std::filesystem::remove_all(package->package());
    // The install names no gateway code then either.
    const std::string release = package->root() + "/bin/release-manifest.json";
    QJsonObject manifest = QJsonDocument::fromJson(QByteArray::fromStdString(slurp(release))).object();
    QJsonObject programs = manifest.value("programs").toObject();
    for (const auto* identifier : {LocalGatewayPackageSelection::gatewayNodeIdentifier.data(),
                                   LocalGatewayPackageSelection::gatewayManifestIdentifier.data()})
        programs.remove(QString::fromLatin1(identifier));
    manifest.insert(QStringLiteral("programs"), programs);
    std::filesystem::remove(release);
    TestPackage::put(release, QJsonDocument(manifest).toJson(QJsonDocument::Compact).toStdString(), 0644);

    const QString window = newDeskAtTheCard();
    if (window.isEmpty() || HasFailure())
        return;
    ASSERT_TRUE(press(window, QStringLiteral("localSetup.enable"),
                      [&] { return textOf(QStringLiteral("localSetup.start")) == QStringLiteral("Set up this computer"); }))
        << card();
    const QString missing = QStringLiteral("This installation is missing its background service setup. You can still "
                                           "connect to an existing computer with an invitation below.");
    ASSERT_TRUE(press(window, QStringLiteral("localSetup.start"),
                      [&] { return textOf(QStringLiteral("localSetup.detail")) == missing; }, std::chrono::seconds(120)))
        << card();
    settled(QStringLiteral("localSetup"));
    keepPicture(QStringLiteral("local-service-no-package.png"));
    EXPECT_FALSE(std::filesystem::exists(vantra + "/local-gateway.sock")) << "nothing was started";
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
        return bool(eventuallyOrLooked(
            [&] { return inSettingsWindow(QStringLiteral("settings.backgroundService.state")).has_value(); }, 10));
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
    ASSERT_TRUE(deskEnded("the desk's end on SIGTERM"));
    EXPECT_TRUE(sessionProcesses().empty()) << gatewayLog();
    EXPECT_EQ(changes(before, snapshot(homeFolder)), "");
}

} // namespace
} // namespace pelorin::test::live
