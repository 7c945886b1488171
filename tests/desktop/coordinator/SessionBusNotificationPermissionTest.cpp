#include "desktop/coordinator/SessionBusNotificationPermission.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

// A private bus of our own, never the owner's session bus.
class PrivateBus : public testing::Test {
protected:
    // The service folder is read when the bus starts, so what a test puts there comes first.
    void startBus(bool activatableNotifications = false)
    {
        QStringList activatable;
        if (activatableNotifications)
            activatable.append(QString(SessionBusNotificationPermission::notificationService));
        bus.emplace(activatable);
        ASSERT_TRUE(bus->started()) << bus->problem().toStdString();
        address = bus->address();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-owner"));
        bus.reset();
    }

    NotificationPermission read(const QProcessEnvironment& env)
    {
        SessionBusNotificationPermission reader(env);
        auto answer = test::started(reader.currentPermission());
        EXPECT_TRUE(test::spinUntil([&] { return answer->done; }));
        return answer->value ? *answer->value : NotificationPermission{};
    }

    std::optional<test::PrivateSessionBus> bus;
    QString address;
    QProcessEnvironment environment;
};

// The service reports no alert setting, which counts as showing what it is given.
const NotificationPermission denied{NotificationPermission::denied, NotificationPermission::alertSettingNotSupported,
                                    NotificationPermission::alertStyleNone};
const NotificationPermission authorized{NotificationPermission::authorized,
                                        NotificationPermission::alertSettingNotSupported,
                                        NotificationPermission::alertStyleNone};

TEST_F(PrivateBus, NoNotificationServiceIsDenied)
{
    startBus();
    EXPECT_EQ(read(environment), denied);
}

TEST_F(PrivateBus, ARunningNotificationServiceAuthorises)
{
    startBus();
    auto owner = QDBusConnection::connectToBus(address, QStringLiteral("notification-owner"));
    ASSERT_TRUE(owner.isConnected());
    ASSERT_TRUE(owner.registerService(QString(SessionBusNotificationPermission::notificationService)));
    EXPECT_EQ(read(environment), authorized);
    EXPECT_TRUE(read(environment).delivers());
}

TEST_F(PrivateBus, AnActivatableNotificationServiceAuthorises)
{
    startBus(true);
    EXPECT_EQ(read(environment), authorized);
    EXPECT_TRUE(read(environment).delivers());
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
    EXPECT_EQ(*answer->value, denied);
}

TEST(SessionBusPermission, AnUnreachableBusIsDenied)
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("none"));
    SessionBusNotificationPermission reader(env);
    auto answer = test::started(reader.currentPermission());
    ASSERT_TRUE(test::spinUntil([&] { return answer->done; }));
    EXPECT_EQ(*answer->value, denied);
}

} // namespace
} // namespace pelorin
