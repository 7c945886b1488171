// Pelorin Desk as it ships, on a virtual display of the test's own, with a home, state and
// preferences folder and a Secret Service that belong to the test. It runs as an ordinary user:
// when the test runs as root, as "nobody". Paired with the gateway double it opens the split view
// with that computer in the sidebar; in sample mode it opens the landing and touches nothing; when
// its storage cannot be trusted it shows the start-up screen with what stopped it. What the window
// shows is read back through the app's widget-tree probe, and its picture is kept under the build
// folder for people to look at.

#include "client/core/Codec.h"
#include "client/models/Host.h"
#include "client/models/UuidText.h"
#include "tests/desktop/app/DeskSecretService.h"
#include "tests/desktop/app/HomeSnapshot.h"
#include "tests/desktop/app/XvfbDisplay.h"
#include "tests/gateway-double/GatewayDouble.h"
#include "tests/platform/support/PrivateDeskHome.h"
#include "tests/platform/support/QtPrinters.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DeskTurns.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gmock/gmock.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelorin::test {
namespace {

struct Shown {
    QJsonObject window;
    // Each visible widget by object name (the first of a name).
    std::map<QString, QJsonObject> named;

    bool has(const QString& name) const { return named.contains(name); }
    QString text(const QString& name) const
    {
        const auto found = named.find(name);
        return found == named.end() ? QString() : found->second.value("text").toString();
    }
};

// One running desk, with the folder its probe writes to.
struct Desk {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString probe;
    DeskTurns turns;  // how its loop turns, from its run report beside its probe's files
    QByteArray errors;  // what it wrote on its standard error, once it ended

    ~Desk()
    {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
};

// How one desk is started.
struct Launch {
    bool sample = false;
    // As the test's own user, root when the test is.
    bool asTestUser = false;
    const char* probe = "probe";
    bool secretService = true;
    // The gateway double trusted as a computer on this machine (a setting only test builds read).
    const GatewayDouble* pinned = nullptr;
};

class DesktopEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
        ASSERT_TRUE(home.isValid());
        for (const char* private_ : {"keyring/run"})
            QFile::setPermissions(home.path(private_), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const char* folder) const { return home.path(folder); }
    QString stateFolder() const { return QDir(path("data")).filePath(QStringLiteral("VantraDesktop")); }
    QString preferencesFile() const { return QDir(path("config")).filePath(QStringLiteral("VantraDesktop/preferences.json")); }

    // Saved computers, as the app keeps them in its preferences.
    QByteArray preferencesWith(const std::vector<Host>& hosts) const
    {
        const QJsonObject preferences{{"vantra.hosts", *encode(hosts)},
                                      {"vantra.selectedHostId", upperUuidText(hosts.front().id)}};
        return QJsonDocument(preferences).toJson();
    }

    void savePairedComputers(const std::vector<Host>& hosts)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(preferencesFile()).path()));
        QFile file(preferencesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(preferencesWith(hosts));
    }

    // A font among the owner's own (the font library's folder of them under the data home), a copy
    // of one the system has.
    void keepOwnFont()
    {
        QDirIterator fonts(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                           QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(fonts.hasNext()) << "no font under /usr/share/fonts to copy";
        const QString font = fonts.next();
        const QString own = QDir(path("data")).filePath(QStringLiteral("fonts"));
        ASSERT_TRUE(QDir().mkpath(own));
        ASSERT_TRUE(QFile::copy(font, QDir(own).filePath(QFileInfo(font).fileName()))) << font.toStdString();
    }

    // Before the first start: the home goes to the desk's user.
    void handHomeTo(const DeskUser& user)
    {
        if (handedOver_ || user.isSelf())
            return;
        ASSERT_TRUE(home.giveTo(user.uid, user.gid));
        handedOver_ = true;
    }

    std::unique_ptr<Desk> start(Launch launch = {})
    {
        const DeskUser user = launch.asTestUser ? DeskUser::self() : DeskUser::ordinary();
        if (!launch.asTestUser)
            handHomeTo(user);
        QProcessEnvironment environment = home.environment(QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        // The desk runs under the same sanitizers as the test, with the same suppressions.
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
        auto desk = std::make_unique<Desk>();
        desk->probe = path(launch.probe);
        environment.insert(QStringLiteral("PELORIN_DESK_PROBE"), desk->probe);
        desk->turns.setReport(QDir(desk->probe).filePath(QStringLiteral("run-report")));
        environment.insert(QStringLiteral("PELORIN_TEST_START_REPORT"), desk->turns.report());
        if (launch.sample)
            environment.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
        if (launch.secretService && !launch.sample && !launch.asTestUser) {
            if (!secrets)
                secrets = std::make_unique<DeskSecretService>(path("keyring"), user);
            EXPECT_TRUE(secrets->isRunning()) << secrets->error().toStdString();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), secrets->busAddress());
        }
        if (launch.pinned) {
            const QString file = path("pinned.der");
            QFile der(file);
            EXPECT_TRUE(der.open(QIODevice::WriteOnly));
            der.write(launch.pinned->certificate(GatewayDouble::Certificate::pinned));
            der.close();
            EXPECT_EQ(::lchown(QFile::encodeName(file).constData(), user.uid, user.gid), 0);
            environment.insert(QStringLiteral("PELORIN_TEST_LOOPBACK_PIN"),
                               launch.pinned->origin(GatewayDouble::Listener::gateway) + QLatin1Char(' ') + file);
        }
        desk->process->setProcessEnvironment(environment);
        desk->process->setWorkingDirectory(path("home"));
        desk->process->setProgram(QStringLiteral(PELORIN_DESKTOP_PROGRAM));
        desk->process->setProcessChannelMode(QProcess::SeparateChannels);
        user.apply(*desk->process);
        desk->process->start();
        ProgramStart started(*desk->process, QStringLiteral("the desk"));
        EXPECT_TRUE(started.started()) << started.failure(QStringLiteral("the desk never ran")).toStdString();
        return desk;
    }

    // The window as the probe last wrote it, once `accept` takes it. The bound only ends a hang;
    // running out of it fails saying how the desk's loop turned meanwhile and how busy the
    // computer was.
    std::optional<Shown> waitUntil(Desk& desk, const std::function<bool(const Shown&)>& accept,
                                   const std::string& what = "the window the step awaited")
    {
        const QString file = QDir(desk.probe).filePath(QStringLiteral("widgets.json"));
        BoundedWait wait(std::chrono::seconds(90), &desk.turns);
        while (!wait.expired()) {
            if (desk.process->state() == QProcess::NotRunning) {
                ADD_FAILURE() << "the desk ended: " << desk.process->readAllStandardError().toStdString();
                return std::nullopt;
            }
            // Its diagnostics go to the test's output as they come.
            if (const QByteArray said = desk.process->readAllStandardError(); !said.isEmpty())
                std::fputs(said.constData(), stderr);
            QFile written(file);
            if (written.open(QIODevice::ReadOnly)) {
                Shown shown;
                shown.window = QJsonDocument::fromJson(written.readAll()).object();
                for (const QJsonValue value : shown.window.value("widgets").toArray()) {
                    const QJsonObject widget = value.toObject();
                    shown.named.emplace(widget.value("name").toString(), widget);
                }
                if (accept(shown))
                    return shown;
            }
            wait.pause();
        }
        ADD_FAILURE() << wait.failure(what);
        return std::nullopt;
    }

    std::optional<Shown> waitFor(Desk& desk, const QString& name)
    {
        return waitUntil(desk, [&](const Shown& shown) { return shown.has(name); }, name.toStdString() + " shown");
    }

    // Asks the desk to quit the way a logout or `kill` does, and waits for its end.
    void terminate(Desk& desk)
    {
        ::kill(pid_t(desk.process->processId()), SIGTERM);
        ProgramStart quit(*desk.process, QStringLiteral("the desk"), ProgramStart::bound, &desk.turns);
        ASSERT_TRUE(quit.ended()) << quit.failure(QStringLiteral("the desk never quit on SIGTERM")).toStdString();
        desk.errors = desk.process->readAllStandardError();
        std::fputs(desk.errors.constData(), stderr);
    }

    // For people: the picture of the window, under the build folder.
    void keepPicture(const Desk& desk, const QString& as)
    {
        const QString folder = QStringLiteral(PELORIN_DESKTOP_PICTURES);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(as);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QDir(desk.probe).filePath(QStringLiteral("window.png")), target));
    }

    XvfbDisplay display;
    PrivateDeskHome home{"probe", "probe2", "elsewhere", "keyring/home", "keyring/data", "keyring/config",
                         "keyring/cache", "keyring/run"};
    std::unique_ptr<DeskSecretService> secrets;

private:
    bool handedOver_ = false;
};

TEST_F(DesktopEndToEndTest, PairedWithTheGatewayDoubleItShowsTheSplitViewWithThatComputer)
{
    GatewayDouble gateway;
    ASSERT_TRUE(gateway.isRunning()) << gateway.error().toStdString();
    const Host paired{QUuid::createUuid(), QStringLiteral("Build+Box"), gateway.origin(GatewayDouble::Listener::gateway)};
    savePairedComputers({Host::demo(), paired});
    auto desk = start({.pinned = &gateway});

    const QString row = QStringLiteral("desktop.hostRow.") + upperUuidText(paired.id);
    const auto shown = waitFor(*desk, row);
    ASSERT_TRUE(shown) << "the computer's row never showed";
    EXPECT_EQ(shown->window.value("title").toString(), QStringLiteral("Pelorin Desk"));
    EXPECT_EQ(shown->window.value("size").toArray(), (QJsonArray{1260, 820}));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.split")));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.sidebar")));
    EXPECT_TRUE(shown->has(QStringLiteral("desk.place.today")));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.refresh")));
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.unpaired")));
    EXPECT_FALSE(shown->has(QStringLiteral("startup")));
    // The title is the display name; the saved name reads out with the connection.
    EXPECT_TRUE(shown->named.at(row).value("accessibleName").toString().startsWith(QStringLiteral("Build+Box, ")));
    bool titled = false;
    for (const QJsonValue value : shown->window.value("widgets").toArray())
        titled = titled || value.toObject().value("text").toString() == QStringLiteral("Build Box");
    EXPECT_TRUE(titled);
    // The sample computer never counts as paired.
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.hostRow.") + upperUuidText(Host::demo().id)));
    keepPicture(*desk, QStringLiteral("desk-paired.png"));
}

TEST_F(DesktopEndToEndTest, ALongComputerNameIsCutWithAnEllipsisInsideItsRow)
{
    GatewayDouble gateway;
    ASSERT_TRUE(gateway.isRunning()) << gateway.error().toStdString();
    const QString name = QStringLiteral("Rendering-workstation-in-the-basement-rack-seven-by-the-window");
    const Host paired{QUuid::createUuid(), name, gateway.origin(GatewayDouble::Listener::gateway)};
    savePairedComputers({paired});
    auto desk = start();

    const QString row = QStringLiteral("desktop.hostRow.") + upperUuidText(paired.id);
    const auto shown = waitFor(*desk, row);
    ASSERT_TRUE(shown) << "the computer's row never showed";
    const QJsonArray rowArea = shown->named.at(row).value("geometry").toArray();
    std::optional<QJsonObject> title;
    for (const QJsonValue value : shown->window.value("widgets").toArray()) {
        const QJsonObject widget = value.toObject();
        if (widget.value("text").toString().startsWith(QStringLiteral("Rendering-")))
            title = widget;
    }
    ASSERT_TRUE(title) << "the name never showed";
    const QString text = title->value("text").toString();
    EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
    EXPECT_LT(text.size(), name.size());
    // The name draws whole inside its line, and the line ends inside its row, so the "…" is seen.
    const QJsonArray area = title->value("geometry").toArray();
    EXPECT_LE(title->value("textWidth").toInt(), area[2].toInt());
    EXPECT_LE(area[0].toInt() + area[2].toInt(), rowArea[0].toInt() + rowArea[2].toInt());
    keepPicture(*desk, QStringLiteral("desk-long-name.png"));
}

TEST_F(DesktopEndToEndTest, InSampleModeItShowsTheLandingAndSendsAndWritesNothing)
{
    // A computer the desk would read, were it not in sample mode.
    GatewayDouble gateway;
    ASSERT_TRUE(gateway.isRunning()) << gateway.error().toStdString();
    savePairedComputers({Host{QUuid::createUuid(), QStringLiteral("Studio"),
                              gateway.origin(GatewayDouble::Listener::gateway)}});
    // A font of the owner's own, which no cache of the system holds (as after a package put fonts
    // in place without making their cache): the font library makes one as the desk starts, and it
    // is not the desk's to count.
    keepOwnFont();
    if (HasFatalFailure())
        return;
    handHomeTo(DeskUser::ordinary());
    const auto before = snapshot(home.root(), QStringList{QStringLiteral("probe")});

    auto desk = start({.sample = true});
    const auto shown = waitFor(*desk, QStringLiteral("desktop.unpaired.landing"));
    ASSERT_TRUE(shown) << "the landing never showed";
    EXPECT_EQ(shown->window.value("title").toString(), QStringLiteral("Pelorin Desk"));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.unpaired.getStarted")));
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.split")));
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.unpaired.backToSetup")));
    keepPicture(*desk, QStringLiteral("desk-fixture.png"));
    terminate(*desk);

    EXPECT_TRUE(gateway.requests().isEmpty());
    EXPECT_TRUE(gateway.connections().isEmpty());
    EXPECT_EQ(changes(before, snapshot(home.root(), QStringList{QStringLiteral("probe")})), "");
}

// The start-up's refusals, each as the owner meets it.
struct Refusal {
    const char* name;
    // Prepares the home; false skips the case, with the reason in `skipped`.
    std::function<bool(DesktopEndToEndTest&, QString& skipped)> prepare;
    QString title;
    bool showInFileManager = false;
    bool asTestUser = false;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class StartUpScreenTest : public DesktopEndToEndTest, public testing::WithParamInterface<Refusal> {
public:
    // What the case may change in the home: the probes' and the keyring's folders, the launch
    // record, which is written before the start-up looks at the storage, and the running-copy
    // lock every copy takes.
    QStringList skipped = {QStringLiteral("probe"), QStringLiteral("probe2"), QStringLiteral("keyring"),
                           QStringLiteral("data/VantraDesktop/launch-record.json"),
                           QStringLiteral("runtime/pelorin-desk/desk.lock")};
    bool secondCopy = false;

    void makeFile(const QString& file, const QByteArray& bytes, QFile::Permissions permissions)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        QFile::setPermissions(file, permissions);
    }

    using DesktopEndToEndTest::handHomeTo;
    using DesktopEndToEndTest::path;
    using DesktopEndToEndTest::preferencesFile;
    using DesktopEndToEndTest::preferencesWith;
    using DesktopEndToEndTest::stateFolder;
};

const QString unavailable = QStringLiteral("Your saved workspace is unavailable");
const QString needsRecovery = QStringLiteral("Your saved workspace needs recovery");
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

TEST_P(StartUpScreenTest, ShowsWhatStoppedItAndTouchesNothing)
{
    const Refusal& refusal = GetParam();
    QString reason;
    if (!refusal.prepare(*this, reason))
        GTEST_SKIP() << reason.toStdString();
    if (HasFatalFailure())
        return;
    if (!refusal.asTestUser)
        handHomeTo(DeskUser::ordinary());
    const auto before = snapshot(home.root(), skipped);

    std::vector<std::unique_ptr<Desk>> desks;
    desks.push_back(start({.asTestUser = refusal.asTestUser}));
    if (secondCopy)
        desks.push_back(start({.asTestUser = refusal.asTestUser, .probe = "probe2"}));
    for (auto& desk : desks) {
        const auto shown = waitUntil(*desk, [](const Shown& s) { return s.has(QStringLiteral("startup.title")); });
        ASSERT_TRUE(shown) << refusal.name << ": the start-up screen never showed its issue";
        EXPECT_EQ(shown->text(QStringLiteral("startup.title")), refusal.title) << refusal.name;
        EXPECT_FALSE(shown->text(QStringLiteral("startup.message")).isEmpty());
        EXPECT_EQ(shown->text(QStringLiteral("startup.retry")), QStringLiteral("Try again"));
        EXPECT_EQ(shown->has(QStringLiteral("startup.showInFinder")), refusal.showInFileManager) << refusal.name;
        EXPECT_TRUE(shown->has(QStringLiteral("startup.contactSupport")));
        EXPECT_FALSE(shown->has(QStringLiteral("desktop.root")));
    }
    keepPicture(*desks.front(), QStringLiteral("startup-%1.png").arg(QString::fromLatin1(refusal.name)));

    // A refusal is no reason to end: the screen stays until the owner acts, and a quit signal
    // ends it like any other quit.
    for (auto& desk : desks) {
        terminate(*desk);
        EXPECT_EQ(desk->process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk->process->exitCode(), 0) << refusal.name;
    }
    EXPECT_EQ(changes(before, snapshot(home.root(), skipped)), "") << refusal.name;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, StartUpScreenTest,
    testing::Values(
        Refusal{"startedAsRoot",
                [](DesktopEndToEndTest& test, QString& skipped) {
                    skipped = QStringLiteral("only a test running as root can start the desk as root");
                    // Not even the launch record or the lock: a file made as root would lock the
                    // owner out.
                    static_cast<StartUpScreenTest&>(test).skipped = {QStringLiteral("probe")};
                    return ::geteuid() == 0;
                },
                unavailable, false, true},
        // A link in place of the preferences: the saved computers are behind it, out of reach,
        // and the owner is shown the folder to mend.
        Refusal{"preferencesLink",
                [](DesktopEndToEndTest& test, QString&) {
                    auto& self = static_cast<StartUpScreenTest&>(test);
                    const QString target = QDir(self.path("elsewhere")).filePath(QStringLiteral("preferences.json"));
                    self.makeFile(target,
                                  self.preferencesWith({Host{QUuid::createUuid(), QStringLiteral("Studio"),
                                                             QStringLiteral("https://studio.example")}}),
                                  ownerOnly);
                    QDir().mkpath(QFileInfo(self.preferencesFile()).path());
                    QFile::link(target, self.preferencesFile());
                    return true;
                },
                needsRecovery, true},
        // A running-copy lock folder anyone may write into: no copy trusts it, so two copies
        // started on the same state folder both stop at the start-up screen.
        Refusal{"unsafeLockFolder",
                [](DesktopEndToEndTest& test, QString&) {
                    auto& self = static_cast<StartUpScreenTest&>(test);
                    const QString folder = QDir(self.path("runtime")).filePath(QStringLiteral("pelorin-desk"));
                    QDir().mkpath(folder);
                    // Made before the home goes to the desk's user, then opened to everyone.
                    self.handHomeTo(DeskUser::ordinary());
                    ::chmod(QFile::encodeName(folder).constData(), 0777);
                    self.secondCopy = true;
                    // No copy takes a lock in a folder it does not trust.
                    self.skipped.removeLast();
                    return true;
                },
                unavailable},
        Refusal{"corruptRuntimeFile",
                [](DesktopEndToEndTest& test, QString&) {
                    auto& self = static_cast<StartUpScreenTest&>(test);
                    QDir().mkpath(self.stateFolder());
                    QFile::setPermissions(self.stateFolder(), ownerFolder);
                    self.makeFile(QDir(self.stateFolder()).filePath(QStringLiteral("runtime.json")),
                                  "{\"version\": 1, \"hosts\": [tru", ownerOnly);
                    return true;
                },
                needsRecovery, true},
        // A file where the state folder belongs.
        Refusal{"unusableStateFolder",
                [](DesktopEndToEndTest& test, QString&) {
                    auto& self = static_cast<StartUpScreenTest&>(test);
                    self.makeFile(self.stateFolder(), "not a folder", ownerOnly);
                    return true;
                },
                unavailable}),
    [](const testing::TestParamInfo<Refusal>& each) { return std::string(each.param.name); });

TEST_F(DesktopEndToEndTest, AQuitSignalEndsTheOpenDeskWithExitZero)
{
    auto desk = start();
    ASSERT_TRUE(waitFor(*desk, QStringLiteral("desktop.unpaired.landing")));
    terminate(*desk);
    EXPECT_EQ(desk->process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk->process->exitCode(), 0);
    // Recorded as the quit it was.
    EXPECT_TRUE(desk->errors.contains("quit reason=quit-event")) << desk->errors.toStdString();
}

} // namespace
} // namespace pelorin::test
