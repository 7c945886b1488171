// The desk's notices as it ships, posted to a notification service on the desk's own bus. The
// notice of unfinished work that it leaves at quit: paired with the gateway double whose board has
// unfinished work, quit as a logout quits it, and a click on it starting the desk again on Today
// with the list of unfinished work open. The notice that a launch at login could not get this
// computer's service running, and a click on it opening Settings › Computers & connection.

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

#include <gmock/gmock.h>

#include <signal.h>

namespace pelorin::test::live {
namespace {

QJsonObject stalledTask(const char* id, const char* title)
{
    return QJsonObject{{"taskId", id}, {"title", title}, {"boardState", "stalled"}};
}

QJsonObject unfinishedTask(const char* id, const char* title)
{
    return QJsonObject{{"projectId", "p-site"}, {"projectName", "Site"}, {"taskId", id},     {"title", title},
                       {"state", "stalled"},    {"nextStep", "Look at why it stopped"}};
}

class QuitNoticeLiveTest : public LiveDeskInputTest {
protected:
    QuitNoticeLiveTest() { failurePicture = QStringLiteral("quit-notice-failed.png"); }

    void TearDown() override
    {
        // The desk the click started is no child of the test: ended by its pid, at once, so that
        // it leaves no notice of its own.
        if (relaunched > 0)
            ::kill(relaunched, SIGKILL);
        LiveDeskInputTest::TearDown();
    }

    // As `eventually`, for the time after the desk the test started has ended (a desk the notice
    // starts writes to the same run report).
    testing::AssertionResult meanwhile(const std::function<bool()>& met,
                                       std::chrono::milliseconds limit = std::chrono::seconds(90)) const
    {
        BoundedWait wait(limit, &deskTurns);
        if (wait.until(met))
            return testing::AssertionSuccess();
        return ranOut(wait, "what was awaited");
    }

    pid_t relaunched = 0;
};

TEST_F(QuitNoticeLiveTest, AClickOnTheNoticeLeftAtQuitStartsTheDeskOnTodayWithTheUnfinishedWork)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    gateway->control("POST", "/dashboard/access",
                     QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
    const QJsonArray stalled{stalledTask("t-ship", "Ship the release"), stalledTask("t-docs", "Write the notes")};
    const QJsonObject lanes{{"inFlight", stalled}, {"blocked", QJsonArray{}}, {"ready", QJsonArray{}},
                            {"doneToday", QJsonArray{}}};
    gateway->control(
        "POST", "/dashboard/documents",
        QJsonObject{{"work", QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                                         {"projects", QJsonArray{QJsonObject{{"id", "p-site"},
                                                                             {"name", "Site"},
                                                                             {"weight", 1},
                                                                             {"enabled", true},
                                                                             {"lanes", lanes}}}}}},
                    {"work/unfinished",
                     QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                                 {"stallAfterSeconds", 1800},
                                 {"source", "board"},
                                 {"tasks", QJsonArray{unfinishedTask("t-ship", "Ship the release"),
                                                      unfinishedTask("t-docs", "Write the notes")}}}}});
    pair(paired);
    if (HasFatalFailure())
        return;
    serveNotifications();
    if (HasFatalFailure())
        return;
    start();
    if (HasFatalFailure())
        return;
    // Today has read the board and its unfinished work: the day's notice says so. The first
    // full read of the computer may start Today's reading again, which forgets the count until
    // it is read anew: the list's button shows it is known, and stays.
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("work.endOfDay")).has_value(); }))
        << "Today never read the unfinished work";
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
    ASSERT_TRUE(eventually([&] { return settled(QStringLiteral("work.unfinished.open")).has_value(); }))
        << "Today never offered the list of unfinished work";
    EXPECT_EQ(noticeLine(), std::nullopt) << "a notice came before the quit";

    // Quit as a logout does; the notice stays behind the desk.
    ::kill(pid_t(desk->processId()), SIGTERM);
    ASSERT_TRUE(deskEnded("the desk's end on SIGTERM"));
    std::optional<QByteArray> posted;
    ASSERT_TRUE(meanwhile([&] { return (posted = noticeLine()).has_value(); })) << "no notice was left at quit";
    const QJsonObject notice = QJsonDocument::fromJson(*posted).object();
    EXPECT_EQ(notice.value("summary").toString(), QStringLiteral("2 things aren\u2019t finished"));
    EXPECT_EQ(notice.value("body").toString(), QStringLiteral("Open Pelorin Desk to see each one and what it needs next."));
    EXPECT_EQ(notice.value("desktopEntry").toString(), QStringLiteral("vantra-desktop"));

    // What the window shows from here on is the new desk's.
    QFile::remove(QDir(home.path("probe")).filePath(QStringLiteral("widgets.json")));
    notifications->write(QByteArray("invoke ") + QByteArray::number(notice.value("id").toInteger()) + '\n');
    ASSERT_TRUE(notifications->waitForBytesWritten(10000));
    ASSERT_TRUE(meanwhile([&] {
        return sheetNamed(probedWindow(home.path("probe")), QStringLiteral("work.unfinished.sheet")).has_value();
    })) << "the desk the click started never opened the unfinished work";
    const QString window = xdotool(display.display(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--name"), QStringLiteral("^Pelorin Desk$")})
                               .section(QLatin1Char('\n'), 0, 0);
    relaunched = pid_t(xdotool(display.display(), {QStringLiteral("getwindowpid"), window}).toInt());
    EXPECT_GT(relaunched, 0);
    EXPECT_TRUE(named(QStringLiteral("dashboard.screen")).has_value()) << "the desk did not open on Today";
    const auto sheet = sheetNamed(probedWindow(home.path("probe")), QStringLiteral("work.unfinished.sheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(meanwhile([&] {
        const auto now = sheetNamed(probedWindow(home.path("probe")), QStringLiteral("work.unfinished.sheet"));
        return now && !describedWidget(now->value("widgets").toArray(), QStringLiteral("work.unfinished.t-docs")).isEmpty();
    })) << "the list never showed the unfinished tasks";
    keepPicture(QStringLiteral("desk-unfinished-after-click.png"));
    // One notice, one start: nothing more was posted meanwhile.
    EXPECT_EQ(noticeLine(), std::nullopt);
}

TEST_F(QuitNoticeLiveTest, ALoginLaunchThatCannotStartTheServicePostsTheNoticeAndItsClickOpensTheConnection)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(paired);
    if (HasFatalFailure())
        return;
    // The owner turned start at login on, but this computer's background service is not enabled
    // (the home holds no autostart entry of the agent): the resume refuses.
    const QString preferences = QDir(home.path("config")).filePath(QStringLiteral("VantraDesktop/preferences.json"));
    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    saved.insert(QStringLiteral("localService.startAtLogin"), true);
    ASSERT_TRUE(file.resize(0));
    file.write(QJsonDocument(saved).toJson());
    file.close();
    serveNotifications();
    if (HasFatalFailure())
        return;

    // Opened by the desktop session at login, as its autostart entry does.
    QProcessEnvironment environment = deskEnvironment();
    environment.insert(QStringLiteral("PELORIN_TEST_LOOPBACK_PIN"),
                       gateway->origin(GatewayDouble::Listener::gateway) + QLatin1Char(' ') + home.path("pinned.der"));
    desk = std::make_unique<QProcess>();
    desk->setProcessEnvironment(environment);
    desk->setWorkingDirectory(home.path("home"));
    desk->setProgram(QStringLiteral(PELORIN_DESKTOP_PROGRAM));
    desk->setArguments({QStringLiteral("--login-launch")});
    desk->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    user.apply(*desk);
    desk->start();
    ProgramStart started(*desk, QStringLiteral("the desk"));
    ASSERT_TRUE(started.started()) << started.failure(QStringLiteral("the desk never ran")).toStdString();

    std::optional<QByteArray> posted;
    ASSERT_TRUE(eventually([&] { return (posted = noticeLine()).has_value(); })) << "no notice was posted";
    const QJsonObject notice = QJsonDocument::fromJson(*posted).object();
    EXPECT_EQ(notice.value("summary").toString(), QStringLiteral("Pelorin Desk\u2019s service needs attention"));
    EXPECT_EQ(notice.value("body").toString(),
              QStringLiteral("Pelorin Desk couldn\u2019t get its service running when you logged in. Open Desk to see why."));
    EXPECT_EQ(notice.value("desktopEntry").toString(), QStringLiteral("vantra-desktop"));
    // The notice stands in for the window: the desk stays where the login put it.
    EXPECT_FALSE(named(QStringLiteral("settings.connection"))) << "the desk came forward as if no notice was posted";

    notifications->write(QByteArray("invoke ") + QByteArray::number(notice.value("id").toInteger()) + '\n');
    ASSERT_TRUE(notifications->waitForBytesWritten(10000));
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("settings.connection")).has_value(); }))
        << "the click never opened Settings \u203a Computers & connection; " << windowsShown();
    keepPicture(QStringLiteral("desk-login-notice-after-click.png"));
    EXPECT_EQ(noticeLine(), std::nullopt) << "a second notice was posted";
}

} // namespace
} // namespace pelorin::test::live
