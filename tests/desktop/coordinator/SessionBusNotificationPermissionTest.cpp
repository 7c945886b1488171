#include "desktop/coordinator/SessionBusNotificationPermission.h"

#include "tests/client/core/async/AsyncTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using Status = NotificationPermission::Status;

// A private bus of our own, with a service folder the test fills; never the owner's session bus.
class PrivateBus : public testing::Test {
protected:
    // The service folder is read when the bus starts, so what a test puts there comes first.
    void startBus(bool activatableNotifications = false)
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkdir(QStringLiteral("services"));
        if (activatableNotifications) {
            QFile service(root.filePath(QStringLiteral("services/notifications.service")));
            ASSERT_TRUE(service.open(QIODevice::WriteOnly));
            service.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        }
        const QString config = root.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                       .arg(root.path(), root.filePath(QStringLiteral("services")))
                       .toUtf8());
        file.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is needed for this test";
        ASSERT_TRUE(test::spinUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-owner"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    Status read(const QProcessEnvironment& env)
    {
        SessionBusNotificationPermission reader(env);
        auto answer = test::started(reader.currentPermission());
        EXPECT_TRUE(test::spinUntil([&] { return answer->done; }));
        return answer->value ? answer->value->status : Status::notDetermined;
    }

    QTemporaryDir root;
    QProcess daemon;
    QString address;
    QProcessEnvironment environment;
};

TEST_F(PrivateBus, NoNotificationServiceIsDenied)
{
    startBus();
    EXPECT_EQ(read(environment), Status::denied);
}

TEST_F(PrivateBus, ARunningNotificationServiceAuthorises)
{
    startBus();
    auto owner = QDBusConnection::connectToBus(address, QStringLiteral("notification-owner"));
    ASSERT_TRUE(owner.isConnected());
    ASSERT_TRUE(owner.registerService(QString(SessionBusNotificationPermission::notificationService)));
    EXPECT_EQ(read(environment), Status::authorized);
}

TEST_F(PrivateBus, AnActivatableNotificationServiceAuthorises)
{
    startBus(true);
    EXPECT_EQ(read(environment), Status::authorized);
}

TEST(SessionBusAddress, FoundOnlyWhereTheSessionKeepsIt)
{
    QTemporaryDir runtime;
    QProcessEnvironment env;
    EXPECT_EQ(SessionBusNotificationPermission::sessionBusAddress(env), std::nullopt);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    EXPECT_EQ(SessionBusNotificationPermission::sessionBusAddress(env), std::nullopt);  // no bus socket there
    QFile(runtime.filePath(QStringLiteral("bus"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(SessionBusNotificationPermission::sessionBusAddress(env),
              QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("bus")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("relative"));
    EXPECT_EQ(SessionBusNotificationPermission::sessionBusAddress(env), std::nullopt);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/x"));
    EXPECT_EQ(SessionBusNotificationPermission::sessionBusAddress(env), QStringLiteral("unix:path=/x"));
}

TEST(SessionBusPermission, NoSessionBusIsDenied)
{
    SessionBusNotificationPermission reader{QProcessEnvironment()};
    auto answer = test::started(reader.currentPermission());
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value->status, Status::denied);
}

TEST(SessionBusPermission, AnUnreachableBusIsDenied)
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("none"));
    SessionBusNotificationPermission reader(env);
    auto answer = test::started(reader.currentPermission());
    ASSERT_TRUE(test::spinUntil([&] { return answer->done; }));
    EXPECT_EQ(answer->value->status, Status::denied);
}

} // namespace
} // namespace pelorin
