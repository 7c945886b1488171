// The login manager's shutdown announcement on a private bus of the test's own, standing in for
// the system bus.

#include "desktop/lifecycle/PowerOffWatcher.h"
#include "desktop/lifecycle/QuitSignalSource.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// Starts a dbus-daemon in a temporary folder and checks which PrepareForShutdown signals make a
// watcher emit poweringOff. SetUp writes the bus configuration, starts the daemon and keeps the
// address it prints. The test opens named connections to that address, one owning the login
// manager's service name and one carrying the watcher, and announce varies the sender and the
// boolean. TearDown drops the connections before it ends the daemon. A connection that was never
// made is checked without the fixture.
class PowerOffWatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QString config = root.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The folder replaces %1, so the daemon creates its socket inside it. The policy lets a
        // connection own any name, which the test needs to claim the login manager's.
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                       .arg(root.path())
                       .toUtf8());
        file.close();
        // This test process blocks the quit signals; the bus must still end on SIGTERM.
        daemon.setChildProcessModifier(&QuitSignalSource::unblockInChild);
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is needed for this test";
        // The daemon prints its address on descriptor 1, its standard output, so one full line is
        // all that clients need to connect.
        ASSERT_TRUE(spinUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }

    void TearDown() override
    {
        // Qt keeps named connections for the whole process, so they would outlive the fixture if
        // they were not dropped by name.
        QDBusConnection::disconnectFromBus(QStringLiteral("login-manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desk"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    static void announce(QDBusConnection& bus, bool starting)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PowerOffWatcher::path),
                                                         QString::fromLatin1(PowerOffWatcher::interface),
                                                         QStringLiteral("PrepareForShutdown"));
        signal << starting;
        ASSERT_TRUE(bus.send(signal));
    }

    QTemporaryDir root;
    QProcess daemon;
    QString address;
};

TEST_F(PowerOffWatcherTest, OnlyTheLoginManagersAnnouncementOfAShutdownCounts)
{
    QDBusConnection manager = QDBusConnection::connectToBus(address, QStringLiteral("login-manager"));
    ASSERT_TRUE(manager.isConnected());
    ASSERT_TRUE(manager.interface()->registerService(QString::fromLatin1(PowerOffWatcher::service)).isValid());
    QDBusConnection desk = QDBusConnection::connectToBus(address, QStringLiteral("desk"));
    ASSERT_TRUE(desk.isConnected());

    PowerOffWatcher watcher(desk);
    ASSERT_TRUE(watcher.isWatching());
    int announcements = 0;
    QObject::connect(&watcher, &PowerOffWatcher::poweringOff, [&announcements] { ++announcements; });

    // A cancelled shutdown, then a real one.
    announce(manager, false);
    announce(manager, true);
    EXPECT_TRUE(spinUntil([&] { return announcements == 1; }));

    // The same signal from anybody else is not the login manager's.
    QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("other"));
    announce(other, true);
    announce(manager, false);
    // The manager's own later message has arrived; nothing else came before it.
    spinUntil([] { return false; }, std::chrono::milliseconds(200));
    // Of the four signals sent, only the manager's true counts. A watcher that ignored the boolean
    // would end at 3 (false, true, false from the manager), and one that ignored the sender at 2.
    EXPECT_EQ(announcements, 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

TEST(PowerOffWatcherWithoutBusTest, WatchesNothing)
{
    // No connection was opened under this name, so Qt hands back a disconnected object.
    const PowerOffWatcher watcher(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(watcher.isWatching());
}

} // namespace
} // namespace pelorin::test
