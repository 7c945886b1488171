// The notice a program leaves at its quit, kept by a keeper process of that program on a private
// bus, against a notification service of the test's own: what the service is asked, what a click
// starts, and when the keeper ends.

#include "platform/notifications/RelaunchNotice.h"
#include "tests/platform/notifications/ThreadedNotificationServer.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gmock/gmock.h>

#include <optional>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::FakeNotificationServer;
using test::ThreadedNotificationServer;

const QString leftIdentifier = QStringLiteral("work.unfinished.summary");
const RelaunchNotice::Request leftRequest{leftIdentifier, QStringLiteral("4 things aren\u2019t finished"),
                                         QStringLiteral("Open Pelorin Desk to see each one and what it needs next.")};

// The keeper is another process, so the tests watch it from outside: by the names it holds on the
// bus, by what the service recorded, and by the file that a started program appends to.
class LeftNotice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
        ASSERT_TRUE(folder.isValid());
        // The keeper and what it starts inherit the test's environment.
        qputenv("PELORIN_TEST_RELAUNCHED", QFile::encodeName(relaunched()));
        // Ids count from 7, so the first notice of each test is 7 and the second 8.
        server.emplace(bus.address(), QStringList{QStringLiteral("body"), QStringLiteral("actions")}, 7);
        ASSERT_TRUE(server->started());
        watcher = QDBusConnection::connectToBus(bus.address(), watcherName);
        ASSERT_TRUE(watcher.isConnected());
    }

    // Needs a running service, so a test that takes the server away has to put one back before it
    // ends.
    void TearDown() override
    {
        // Whatever keeper is left goes once its notice does; every keeper that posted is gone.
        const auto notices = server->notified();
        // Each recorded notice is told closed, even one that is already gone, since a keeper that
        // is still waiting ends only when it hears of its own.
        for (const auto& notice : notices)
            server->with([&](FakeNotificationServer& s) { s.sendClosed(notice.id, 2); });
        EXPECT_TRUE(eventually([&] { return !keeping(); })) << "a keeper outlived its notice";
        // keeping() sees just the holder of the shared keeper name. A keeper that lost the name to
        // a newer one could still be running, so each poster's own bus name is checked as well.
        for (const auto& notice : notices)
            EXPECT_TRUE(eventually([&] { return !onBus(notice.sender); })) << "the keeper of " << notice.id << " stayed";
        // A connection closes only when no handle refers to it, so the fixture lets go of its
        // handle before disconnecting.
        watcher = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(watcherName);
        qunsetenv("PELORIN_TEST_RELAUNCHED");
    }

    QString relaunched() const { return folder.filePath(QStringLiteral("relaunched")); }

    // The lines the program wrote each time a click started it.
    QStringList starts() const
    {
        // The file appears with the first start, so one that cannot be opened counts as no starts.
        QFile file(relaunched());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    bool onBus(const QString& name) const { return watcher.interface()->isServiceRegistered(name); }
    bool keeping() const { return watcher.interface()->isServiceRegistered(QString(RelaunchNotice::keeperName)); }

    // Sleeps between tries and turns no event loop: the conditions ask the bus with blocking calls
    // or read a file. The condition is asked once more after the limit, so one met during the last
    // sleep still counts.
    static bool eventually(const std::function<bool()>& met, std::chrono::milliseconds limit = 20s)
    {
        const QDeadlineTimer deadline(limit);
        while (!met() && !deadline.hasExpired())
            QThread::msleep(20);
        return met();
    }

    // True means that a keeper was started and the service took its notice within the limit, so a
    // test may then read the notice with notified().back().
    bool leave(std::chrono::milliseconds limit = 2s)
    {
        return RelaunchNotice::leave(QStringLiteral(PELORIN_NOTICE_KEEPER_PROGRAM), bus.address(), leftRequest, limit);
    }

    void click(uint id, const QString& action = QStringLiteral("default"))
    {
        server->with([&](FakeNotificationServer& s) { s.invokeAction(id, action); });
    }

    test::PrivateSessionBus bus;
    QTemporaryDir folder;
    std::optional<ThreadedNotificationServer> server;
    const QString watcherName = QStringLiteral("left-notice-watcher-") + QUuid::createUuid().toString();
    // A placeholder until SetUp has a bus to connect to.
    QDBusConnection watcher{QString()};
};

TEST_F(LeftNotice, TheKeeperPostsItAndAClickStartsTheProgramAgainWithTheNotice)
{
    // A service that tells a click to every listener, and one that tells only the poster.
    for (const bool directed : {false, true}) {
        server->with([&](FakeNotificationServer& s) { s.directed = directed; });
        // Clears the line of the round before, so that starts() shows this round's click alone.
        QFile::remove(relaunched());
        ASSERT_TRUE(leave()) << directed;
        const auto notices = server->notified();
        ASSERT_FALSE(notices.empty());
        // The record grows over both rounds, so the last entry is the one just posted: 7 in the
        // first round, 8 in the second.
        const FakeNotificationServer::Notified notice = notices.back();
        EXPECT_EQ(notice.appName, QStringLiteral("Pelorin Desk"));
        EXPECT_EQ(notice.summary, leftRequest.title);
        EXPECT_EQ(notice.body, leftRequest.body);
        EXPECT_EQ(notice.actions, (QStringList{QStringLiteral("default"), QString()}));
        EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vantra-desktop"));
        EXPECT_TRUE(keeping());

        click(notice.id);
        ASSERT_TRUE(eventually([&] { return !starts().isEmpty(); })) << "the click started nothing; directed "
                                                                     << directed;
        // The program writes its arguments on one line, so this proves both a single start and a
        // single argument.
        EXPECT_EQ(starts(), QStringList{QStringLiteral("--notification=work.unfinished.summary")});
        // Also keeps the rounds apart: the second must not begin while the first keeper still
        // holds the name.
        EXPECT_TRUE(eventually([&] { return !keeping(); })) << "the keeper stayed after the click";
    }
    EXPECT_EQ(server->notified().size(), 2u);
}

TEST_F(LeftNotice, OnlyTheDefaultActionOfItsOwnNoticeIsAClick)
{
    ASSERT_TRUE(leave());
    const uint id = server->notified().back().id;
    // No notice has this id, 8 beside the real 7, yet the signal reaches the keeper because it is
    // broadcast. The keeper has to compare the id itself.
    click(id + 1);
    click(id, QStringLiteral("settings"));
    // That nothing happens cannot be waited for, so a fixed pause gives a wrong start time to
    // show.
    QThread::msleep(500);
    EXPECT_TRUE(starts().isEmpty());
    EXPECT_TRUE(keeping());
}

TEST_F(LeftNotice, ANoticeThatGoesEndsItsKeeperAndStartsNothing)
{
    ASSERT_TRUE(leave());
    const uint id = server->notified().back().id;
    server->with([&](FakeNotificationServer& s) { s.sendClosed(id, 2); });
    EXPECT_TRUE(eventually([&] { return !keeping(); }));
    // The service still sends the signal, but no keeper should be left to act on it.
    click(id);
    QThread::msleep(300);
    EXPECT_TRUE(starts().isEmpty());
}

TEST_F(LeftNotice, ANewerNoticeTakesTheOlderOnesPlace)
{
    ASSERT_TRUE(leave());
    const uint older = server->notified().back().id;
    // Posted while the first keeper still holds its notice, so the two meet here.
    ASSERT_TRUE(leave());
    const uint newer = server->notified().back().id;
    ASSERT_NE(older, newer);
    // The older keeper closes its own notice and ends.
    ASSERT_TRUE(eventually([&] {
        // Compares the whole list, so it also fails if the newer notice was closed or the older
        // one was closed twice.
        return server->with([&](FakeNotificationServer& s) { return s.closed; }) == std::vector<uint>{older};
    })) << "the older notice was not closed";
    click(older);
    QThread::msleep(300);
    EXPECT_TRUE(starts().isEmpty());
    click(newer);
    // Exactly one start, which belongs to the newer notice, as the older one's click was seen to
    // start nothing.
    EXPECT_TRUE(eventually([&] { return starts().size() == 1; }));
}

TEST_F(LeftNotice, AServiceThatDoesNotAnswerInTimeLeavesNothingKept)
{
    server->with([](FakeNotificationServer& s) { s.answers = false; });
    QElapsedTimer spent;
    spent.start();
    EXPECT_FALSE(leave(300ms));
    // The limit was 300 ms; the rest is slack for a busy machine, while a wait that ignored the
    // limit would still be noticed.
    EXPECT_LT(spent.elapsed(), 1500);
    // The keeper gives up once its own wait has passed.
    EXPECT_TRUE(eventually([&] { return !keeping(); }, 10s));
}

TEST_F(LeftNotice, WithoutAServiceOrABusNothingIsLeft)
{
    // Three ways to fail follow in turn: a bus without the service, an address where no bus
    // listens, and a keeper program that does not exist.
    server.reset();
    EXPECT_FALSE(leave());
    EXPECT_FALSE(RelaunchNotice::leave(QStringLiteral(PELORIN_NOTICE_KEEPER_PROGRAM),
                                       QStringLiteral("unix:path=/nonexistent/pelorin-no-bus"), leftRequest, 2s));
    EXPECT_FALSE(RelaunchNotice::leave(folder.filePath(QStringLiteral("no-such-program")), bus.address(), leftRequest, 2s));
    EXPECT_TRUE(eventually([&] { return !keeping(); }));
    // TearDown asks the server for its notices and must not find the optional empty. This new one
    // has none, so there is nothing to close.
    server.emplace(bus.address(), QStringList{}, 1);
}

TEST(RelaunchNoticeArguments, OnlyTheNoticeArgumentNamesAnIdentifier)
{
    EXPECT_EQ(RelaunchNotice::openedIdentifier(QStringLiteral("--notification=work.unfinished.summary")),
              std::optional<QString>(leftIdentifier));
    // The first of these has the right prefix but nothing after it, and an empty identifier counts
    // as none.
    for (const char* other : {"--notification=", "--notification", "vantra://open?hostId=x", "--keep-notice", ""})
        EXPECT_EQ(RelaunchNotice::openedIdentifier(QString::fromLatin1(other)), std::nullopt) << other;
}

} // namespace
} // namespace pelorin
