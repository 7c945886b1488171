// The sample desk walked through what it shows, as a new user would, by the X server's own input:
// the landing, the terminal its Terminal button brings forward and back, and the settings window
// (File › Settings…) with every pane it lists. Beside it lie a paired computer, its token in a
// Secret Service on the desk's bus and a saved appearance: the sample desk shows none of them,
// reaches neither the computer nor the keyring nor a notification service, holds no network socket
// and leaves every file of the home as it was.

#include "tests/desktop/app/HomeSnapshot.h"
#include "tests/desktop/app/LiveDesk.h"

#include <QImage>
#include <QStandardPaths>

#include <unistd.h>

#include <gmock/gmock.h>

#include <set>

namespace pelorin::test::live {
namespace {

// The descriptors of a process that are TCP or UDP sockets of this network namespace.
std::vector<QString> networkSockets(qint64 pid)
{
    std::set<QByteArray> network;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();  // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 9)
                network.insert("socket:[" + fields[9] + "]");
        }
    }
    std::vector<QString> held;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char link[128] = {};
        const ssize_t length =
            ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(), link, sizeof link - 1);
        if (length > 0 && network.contains(QByteArray(link, int(length))))
            held.push_back(fd + QStringLiteral(" → ") + QString::fromLatin1(link));
    }
    return held;
}

class SampleDeskWalk : public LiveDeskInputTest {
protected:
    // Everything the desk's user says on the desk's bus to a Secret Service or a notification
    // service, as dbus-monitor prints it.
    void startMonitor()
    {
        monitor = std::make_unique<QProcess>();
        QProcessEnvironment environment = home.environment(QStringLiteral("offscreen"));
        monitor->setProcessEnvironment(environment);
        monitor->setProcessChannelMode(QProcess::MergedChannels);
        user.apply(*monitor);
        monitor->start(QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--address"), keyring->busAddress(),
                        QStringLiteral("path_namespace='/org/freedesktop/secrets'"),
                        QStringLiteral("interface='org.freedesktop.Secret.Service'"),
                        QStringLiteral("interface='org.freedesktop.Notifications'")});
        ProgramStart started(*monitor, QStringLiteral("dbus-monitor"));
        ASSERT_TRUE(started.started()) << started.failure(QStringLiteral("dbus-monitor never ran")).toStdString();
        // It reports its own name once it listens.
        ASSERT_TRUE(eventually([&] { return monitored().contains("NameAcquired"); }))
            << "dbus-monitor never started listening";
    }

    QByteArray monitored()
    {
        monitor->waitForReadyRead(0);
        seen += monitor->readAll();
        return seen;
    }

    // The method calls the monitor saw, one line each.
    QStringList calls()
    {
        QStringList out;
        for (const QByteArray& line : monitored().split('\n')) {
            if (line.startsWith("method call"))
                out << QString::fromUtf8(line);
        }
        return out;
    }

    // The probe's picture of a window (the desk's, or the settings window's in "settings"), at one
    // point.
    QRgb pixel(const QString& folder, int x, int y) const
    {
        return QImage(QDir(home.path("probe")).filePath(folder + QStringLiteral("/window.png"))).pixel(x, y);
    }

    bool settingsWindowShowsText(const QString& text) const
    {
        for (const QJsonValue widget :
             probedWindow(QDir(home.path("probe")).filePath(QStringLiteral("settings"))).value("widgets").toArray()) {
            if (widget.toObject().value("text").toString() == text)
                return true;
        }
        return false;
    }

    // Keeps the settings window's picture as it is now, under the build folder.
    void keepSettingsPicture(const QString& as) const
    {
        const QString folder = QStringLiteral(PELORIN_DESKTOP_PICTURES);
        QDir().mkpath(folder);
        QFile::remove(QDir(folder).filePath(as));
        EXPECT_TRUE(QFile::copy(QDir(home.path("probe")).filePath(QStringLiteral("settings/window.png")),
                                QDir(folder).filePath(as)));
    }

    std::unique_ptr<QProcess> monitor;
    QByteArray seen;
};

TEST_F(SampleDeskWalk, TheLandingTheTerminalAndEverySettingsPaneShowAndNothingIsReadSentOrWritten)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    failurePicture = QStringLiteral("sample-failed.png");
    const Host studio{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(studio);
    if (HasFatalFailure())
        return;
    // A light appearance saved beside the computer: the sample desk does not read it.
    const QString preferencesFile =
        QDir(home.path("config")).filePath(QStringLiteral("VantraDesktop/preferences.json"));
    {
        QFile file(preferencesFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        saved.insert(QStringLiteral("pelorin.appearance"), QStringLiteral("light"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(saved).toJson());
    }
    ASSERT_TRUE(QDir().mkpath(home.path("tmp")));
    ASSERT_TRUE(home.giveTo(user.uid, user.gid));
    // The keyring keeps its own files; what the desk asks of it the monitor sees.
    const QStringList skipped{QStringLiteral("probe"), QStringLiteral("keyring")};
    const auto before = snapshot(home.root(), skipped);
    startMonitor();
    if (HasFatalFailure())
        return;

    QProcessEnvironment environment = deskEnvironment();
    environment.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
    // Where the fixture's own temporary folders would go: inside the home, under the snapshot.
    environment.insert(QStringLiteral("TMPDIR"), home.path("tmp"));
    launch(environment);
    if (HasFatalFailure())
        return;

    // ---- the landing: the paired computer is not the sample desk's ----
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("desktop.unpaired.landing")).has_value(); }))
        << "the landing never showed";
    const QString window = focusDeskWindow(display.display());
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(named(QStringLiteral("desktop.unpaired.getStarted")));
    EXPECT_TRUE(named(QStringLiteral("connection.pane"))) << "the setup is not beside the landing";
    EXPECT_FALSE(named(QStringLiteral("desktop.unpaired.backToSetup")));
    EXPECT_FALSE(named(QStringLiteral("desktop.split")));
    EXPECT_FALSE(find([](const Seen& w) { return w.name.startsWith(QStringLiteral("desktop.hostRow.")); }))
        << "a computer is listed";
    // Dark, as the sample desk starts, whatever the owner saved.
    ASSERT_TRUE(eventually([&] { return qGray(pixel(QStringLiteral("."), 600, 600)) < 60; }))
        << "the landing is not dark";
    keepPicture(QStringLiteral("sample-1-landing.png"));

    // ---- the terminal: nothing is probed or run; and back to the setup ----
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desktop.unpaired.terminal"),
                                 [&] { return named(QStringLiteral("terminal.banner.tmux.text")).has_value(); }))
        << "the terminal never showed";
    EXPECT_EQ(named(QStringLiteral("terminal.banner.tmux.text"))->text,
              QStringLiteral("Offline fixture: terminal sessions are disabled and nothing is probed or run."));
    EXPECT_FALSE(named(QStringLiteral("connection.pane"))) << "the setup is still in front";
    keepPicture(QStringLiteral("sample-2-terminal.png"));
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desktop.unpaired.backToSetup"),
                                 [&] { return named(QStringLiteral("connection.pane")).has_value(); }))
        << "Back to setup never brought the setup forward";
    EXPECT_TRUE(eventually([&] { return !named(QStringLiteral("desktop.unpaired.backToSetup")); }));
    // No network socket, now that the landing and the terminal have been shown.
    EXPECT_THAT(networkSockets(desk->processId()), testing::IsEmpty());

    // ---- the settings window, from File › Settings… ----
    ASSERT_TRUE(eventually([&] {
        focusDeskWindow(display.display());
        keys(QStringLiteral("ctrl+comma"));
        return bool(eventuallyOrLooked(
            [&] { return inSettingsWindow(QStringLiteral("settings.connection")).has_value(); }, 10));
    })) << "the settings window never opened";
    const std::optional<QString> settings = visibleWindowOfSize(QJsonArray{820, 600});
    ASSERT_TRUE(settings) << "no 820 by 600 settings window";
    // Routing is listed only for a paired computer.
    EXPECT_FALSE(inSettingsWindow(QStringLiteral("settings.section.routing")));
    const struct {
        const char* pane;
        std::function<bool()> shown;
    } panes[] = {
        {"accounts", [&] { return settingsWindowShowsText(QStringLiteral("Offline fixture: no account reads or provider requests are made.")); }},
        {"automation", [&] { return inSettingsWindow(QStringLiteral("driver.status")).has_value(); }},
        {"notifications", [&] { return inSettingsWindow(QStringLiteral("settings.place.notifications.note")).has_value(); }},
        {"about", [&] { return inSettingsWindow(QStringLiteral("settings.appearance")).has_value(); }},
        {"connection", [&] { return inSettingsWindow(QStringLiteral("settings.connection")).has_value(); }},
    };
    raise(*settings);
    for (const auto& p : panes) {
        SCOPED_TRACE(p.pane);
        const QString section = QStringLiteral("settings.section.") + QString::fromLatin1(p.pane);
        const std::optional<Seen> row = inSettingsWindow(section);
        ASSERT_TRUE(row) << "the settings window does not list it";
        click(*settings, *row);
        EXPECT_TRUE(eventually(p.shown)) << "the pane never showed";
        keepSettingsPicture(QStringLiteral("sample-3-settings-%1.png").arg(QString::fromLatin1(p.pane)));
    }

    // The appearance changes while the sample desk runs, and is kept nowhere.
    const QString about = QStringLiteral("settings.section.about");
    ASSERT_TRUE(inSettingsWindow(about));
    click(*settings, *inSettingsWindow(about));
    ASSERT_TRUE(eventually([&] { return inSettingsWindow(QStringLiteral("settings.appearance")).has_value(); }));
    const QString shownAppearance = inSettingsWindow(QStringLiteral("settings.appearance"))->text;
    click(*settings, *inSettingsWindow(QStringLiteral("settings.appearance")));
    deskLooked(2, QDir(home.path("probe")).filePath(QStringLiteral("settings")));  // its list takes the keys
    keys(QStringLiteral("Down Return"));
    ASSERT_TRUE(eventually([&] { return inSettingsWindow(QStringLiteral("settings.appearance"))->text != shownAppearance; }))
        << "the appearance never changed";
    // The settings window's picture is taken again as its menu reads anew.
    ASSERT_TRUE(eventually([&] { return qGray(pixel(QStringLiteral("settings"), 600, 500)) > 180; }))
        << "the settings window never turned light";
    keepSettingsPicture(QStringLiteral("sample-4-light.png"));

    // ---- quit, as a logout does ----
    ::kill(pid_t(desk->processId()), SIGTERM);
    ASSERT_TRUE(deskEnded("the desk's end on SIGTERM"));
    EXPECT_EQ(desk->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk->exitCode(), 0);

    EXPECT_TRUE(gateway->requests().isEmpty()) << "the sample desk reached the paired computer";
    EXPECT_TRUE(gateway->connections().isEmpty());
    EXPECT_THAT(calls(), testing::IsEmpty()) << "the sample desk asked the keyring or a notification service";
    EXPECT_EQ(changes(before, snapshot(home.root(), skipped)), "");

    // The monitor hears a lookup of that token, as the paired desk would make it.
    QProcess lookup;
    QProcessEnvironment lookupEnvironment = home.environment(QStringLiteral("offscreen"));
    lookupEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
    lookup.setProcessEnvironment(lookupEnvironment);
    user.apply(lookup);
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                 QStringLiteral("com.lindqvale.vantra.desktop.token"),
                                                 QStringLiteral("account"), upperUuidText(studio.id)});
    ProgramStart looked(lookup, QStringLiteral("secret-tool"), ProgramStart::bound, &deskTurns);
    ASSERT_TRUE(looked.ended())
        << looked.failure(QStringLiteral("secret-tool never looked the token up")).toStdString();
    EXPECT_EQ(lookup.readAllStandardOutput(), gateway->token().toUtf8());
    EXPECT_TRUE(eventually([&] { return !calls().isEmpty(); }))
        << "the monitor did not hear a keyring lookup";
    monitor->kill();
    monitor->waitForFinished(5000);
}

} // namespace
} // namespace pelorin::test::live
