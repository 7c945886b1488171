// The sample desk walked through every place as a new user would, by the X server's own input:
// the sidebar with the sample computer, Today, Work with its list and a project's detail, a
// question opened from it, the assistant, the terminal and every settings pane. Beside it lie a
// paired computer, its token in a Secret Service on the desk's bus and a saved appearance: the
// sample desk shows none of them, reaches neither the computer nor the keyring, holds no network
// socket and leaves every file of the home as it was.

#include "tests/desktop/app/HomeSnapshot.h"
#include "tests/desktop/app/LiveDesk.h"

#include <QImage>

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
        ASSERT_TRUE(monitor->waitForStarted(10000)) << monitor->errorString().toStdString();
        // It reports its own name once it listens.
        ASSERT_TRUE(eventually([&] { return monitored().contains("NameAcquired"); }, std::chrono::seconds(20)))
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

    // The probe's picture of the window, at one point.
    QRgb pixel(int x, int y) const
    {
        return QImage(QDir(home.path("probe")).filePath(QStringLiteral("window.png"))).pixel(x, y);
    }

    bool sheetShows(const QString& name) const
    {
        for (const QJsonValue sheet : probedWindow(home.path("probe")).value("sheets").toArray()) {
            if (!describedWidget(sheet.toObject().value("widgets").toArray(), name).isEmpty())
                return true;
        }
        return false;
    }

    QJsonObject inSheet(const QString& name) const
    {
        for (const QJsonValue sheet : probedWindow(home.path("probe")).value("sheets").toArray()) {
            const QJsonObject widget = describedWidget(sheet.toObject().value("widgets").toArray(), name);
            if (!widget.isEmpty())
                return widget;
        }
        return {};
    }

    bool shows(const QString& name) const { return named(name).has_value(); }
    bool showsText(const QString& text) const
    {
        return find([&](const Seen& widget) { return widget.text == text; }).has_value();
    }

    std::unique_ptr<QProcess> monitor;
    QByteArray seen;
};

TEST_F(SampleDeskWalk, EveryPlaceShowsTheSampleComputerAndNothingIsReadSentOrWritten)
{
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

    // ---- the sidebar and Today ----
    ASSERT_TRUE(rowReads(Host::demo(), QStringLiteral("Connected"))) << "the sample computer never read as connected";
    const QString window = focusDeskWindow(display.display());
    ASSERT_FALSE(window.isEmpty());
    EXPECT_FALSE(shows(QStringLiteral("desktop.hostRow.") + upperUuidText(studio.id)));
    ASSERT_TRUE(eventually([&] {
        const auto status = named(QStringLiteral("today.status"));
        return status && status->text.endsWith(QStringLiteral("2 questions need you."));
    })) << "Today never counted the sample questions";
    EXPECT_TRUE(showsText(QStringLiteral("Offline fixture: no computer readings are made.")));
    EXPECT_EQ(todayCount().value_or(std::pair<QString, QString>{}).first, QStringLiteral("2"));
    // Dark, as the sample desk starts, whatever the owner saved.
    EXPECT_LT(qGray(pixel(600, 600)), 60);
    keepPicture(QStringLiteral("sample-1-today.png"));

    // ---- Work: the list and a project's detail ----
    const QString work = QStringLiteral("workplace.row.project|") + Host::demo().id.toString(QUuid::WithoutBraces);
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                 [&] { return shows(work + QStringLiteral("/mobile-app")); }))
        << "Work never listed the sample projects";
    const QString sample = Host::demo().id.toString(QUuid::WithoutBraces);
    for (const QString& row : {QStringLiteral("session|") + sample + QStringLiteral("/terminal:ttys001"),
                               QStringLiteral("session|") + sample + QStringLiteral("/managed:sample-review"),
                               QStringLiteral("session|") + sample + QStringLiteral("/worker:demo-worker"),
                               QStringLiteral("project|") + sample + QStringLiteral("/marketing-site"),
                               QStringLiteral("task|") + sample + QStringLiteral("/mobile-app|email-sign-in")})
        EXPECT_TRUE(shows(QStringLiteral("workplace.row.") + row)) << row.toStdString();
    keepPicture(QStringLiteral("sample-2-work.png"));
    ASSERT_TRUE(clickUntilOpened(window, work + QStringLiteral("/mobile-app"), [&] {
        const auto title = named(QStringLiteral("workplace.detail.title"));
        return title && title->text == QStringLiteral("Mobile App");
    })) << "the project's detail never opened";
    ASSERT_TRUE(eventually([&] { return showsText(QStringLiteral("Add email sign-in")) && shows(QStringLiteral("portfolio.detail.content")); }));
    keepPicture(QStringLiteral("sample-3-work-project.png"));
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.tab.questions"),
                                 [&] { return shows(QStringLiteral("workplace.question.sample-question")); }))
        << "the project's questions never showed";

    // ---- a question, opened from the project and read from the sample computer ----
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.question.sample-question"),
                                 [&] { return sheetShows(QStringLiteral("question.sample-question")); }))
        << "the questions sheet never opened";
    const QString sheet = sheetWindow();
    ASSERT_FALSE(sheet.isEmpty());
    for (int attempt = 0; attempt < 5 && !sheetShows(QStringLiteral("question.option.email")); ++attempt) {
        clickDescribed(display.display(), sheet, inSheet(QStringLiteral("question.sample-question")));
        eventually([&] { return sheetShows(QStringLiteral("question.option.email")); }, std::chrono::seconds(5));
    }
    ASSERT_TRUE(sheetShows(QStringLiteral("question.option.email"))) << "the sample question's detail never opened";
    EXPECT_EQ(inSheet(QStringLiteral("question.detail.prompt")).value("text").toString(),
              QStringLiteral("Which sign-in method should we add?"));
    EXPECT_TRUE(sheetShows(QStringLiteral("question.option.password")));
    keepPicture(QStringLiteral("sample-4-question.png"));
    clickDescribed(display.display(), sheet, inSheet(QStringLiteral("desk.sheet.close")));
    ASSERT_TRUE(eventually([&] { return !sheetShows(QStringLiteral("desk.sheet.close")); })) << "Done left the sheet open";

    // ---- the assistant ----
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.assistant.open"),
                                 [&] { return shows(QStringLiteral("conversation.composer")); }))
        << "the assistant never opened";
    EXPECT_TRUE(shows(QStringLiteral("conversation.questionsWaiting")));
    keepPicture(QStringLiteral("sample-5-assistant.png"));
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("assistant.panel.close"),
                                 [&] { return !shows(QStringLiteral("conversation.composer")); }));

    // ---- the terminal: nothing is probed or run ----
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.allTerminals"),
                                 [&] { return shows(QStringLiteral("terminal.banner.tmux.text")); }))
        << "the terminal never showed";
    EXPECT_EQ(named(QStringLiteral("terminal.banner.tmux.text"))->text,
              QStringLiteral("Offline fixture: terminal sessions are disabled and nothing is probed or run."));
    keepPicture(QStringLiteral("sample-6-terminal.png"));
    // No network socket, now that every place but Settings has been shown.
    EXPECT_THAT(networkSockets(desk->processId()), testing::IsEmpty());

    // ---- every settings pane ----
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"),
                                 [&] { return shows(QStringLiteral("settings.section.about")); }))
        << "Settings never showed its panes";
    struct Pane {
        const char* section;
        std::function<bool()> shown;
    };
    const Pane panes[] = {
        {"connection", [&] { return shows(QStringLiteral("settings.connection")); }},
        {"accounts", [&] { return showsText(QStringLiteral("Offline fixture: no account reads or provider requests are made.")); }},
        {"routing", [&] { return showsText(QStringLiteral("Offline fixture: no routing reads are made.")); }},
        {"automation", [&] { return shows(QStringLiteral("driver.capacity.spend")); }},
        {"notifications", [&] { return shows(QStringLiteral("settings.place.notifications.note")); }},
        {"about", [&] { return shows(QStringLiteral("settings.appearance")); }},
    };
    for (const Pane& pane : panes) {
        const QString section = QStringLiteral("settings.section.") + QString::fromLatin1(pane.section);
        EXPECT_TRUE(clickUntilOpened(window, section, pane.shown)) << pane.section;
        keepPicture(QStringLiteral("sample-7-settings-%1.png").arg(QString::fromLatin1(pane.section)));
    }
    // The appearance changes while the sample desk runs, and is kept nowhere.
    const QString shownAppearance = named(QStringLiteral("settings.appearance"))->text;
    click(window, *named(QStringLiteral("settings.appearance")));
    QThread::msleep(500);
    keys(QStringLiteral("Down Return"));
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("settings.appearance"))->text != shownAppearance; }))
        << "the appearance never changed";
    ASSERT_TRUE(eventually([&] { return qGray(pixel(600, 600)) > 180; })) << "the window never turned light";
    keepPicture(QStringLiteral("sample-8-light.png"));

    // ---- quit, as a logout does ----
    ::kill(pid_t(desk->processId()), SIGTERM);
    ASSERT_TRUE(desk->waitForFinished(30000));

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
    ASSERT_TRUE(lookup.waitForFinished(30000));
    EXPECT_EQ(lookup.readAllStandardOutput(), gateway->token().toUtf8());
    EXPECT_TRUE(eventually([&] { return !calls().isEmpty(); }, std::chrono::seconds(10)))
        << "the monitor did not hear a keyring lookup";
    monitor->kill();
    monitor->waitForFinished(5000);
}

} // namespace
} // namespace pelorin::test::live
