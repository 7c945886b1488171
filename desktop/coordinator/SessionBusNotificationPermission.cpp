/*
 * Decides whether notifications can be shown by asking the session bus up to two questions over a
 * private connection: does the notification service run, and if not, can it be activated.
 * currentPermission finds the address with sessionBusAddress, opens a uniquely named connection
 * and asks. A yes to either question gives authorized; a missing address, a failed connection or
 * failed replies give denied.
 */
#include "desktop/coordinator/SessionBusNotificationPermission.h"

#include "client/core/async/InFlight.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace pelorin {

namespace {

// Applies to each call separately, so two unanswered questions can take about 10 seconds together.
constexpr int replyLimitMs = 5000;

QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// Ends the private connection however the reading ends.
struct BusConnection {
    QString name;
    QDBusConnection bus;
    // The body runs while the bus member still exists; Qt closes the connection once no
    // QDBusConnection refers to it.
    ~BusConnection() { QDBusConnection::disconnectFromBus(name); }
};

} // namespace

SessionBusNotificationPermission::SessionBusNotificationPermission(QProcessEnvironment environment)
    : environment_(std::move(environment))
{
}

std::optional<QString> SessionBusNotificationPermission::sessionBusAddress(const QProcessEnvironment& environment)
{
    const QString address = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!address.isEmpty())
        return address;
    const QString runtimeDir = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // An unset variable gives an empty path, which is not absolute, so it ends here as well.
    if (!QDir::isAbsolutePath(runtimeDir))
        return std::nullopt;
    const QString socket = QDir(runtimeDir).filePath(QStringLiteral("bus"));
    if (!QFileInfo::exists(socket))
        return std::nullopt;
    // With XDG_RUNTIME_DIR at /run/user/1000 this gives unix:path=/run/user/1000/bus.
    return QStringLiteral("unix:path=") + socket;
}

QCoro::Task<NotificationPermission> SessionBusNotificationPermission::currentPermission()
{
    // The service reports no alert setting or style: what it is given, it shows.
    const NotificationPermission denied{NotificationPermission::denied, NotificationPermission::alertSettingNotSupported,
                                        NotificationPermission::alertStyleNone};
    const NotificationPermission authorized{NotificationPermission::authorized,
                                            NotificationPermission::alertSettingNotSupported,
                                            NotificationPermission::alertStyleNone};
    const auto address = sessionBusAddress(environment_);
    if (!address)
        co_return denied;

    // connectToBus returns the existing connection when a name is already in use, so each reading
    // needs a name of its own.
    const QString name =
        QStringLiteral("pelorin-notification-permission-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const BusConnection connection{name, QDBusConnection::connectToBus(*address, name)};
    if (!connection.bus.isConnected())
        co_return denied;

    // The answer comes back through the main loop; a virtual clock waits for it.
    const InFlight answering;
    QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
    hasOwner << QString(notificationService);
    QDBusPendingReply<bool> owned = connection.bus.asyncCall(hasOwner, replyLimitMs);
    co_await owned;
    // An error or timeout makes the reply invalid and falls through to the second question instead
    // of ending the reading.
    if (owned.isValid() && owned.value())
        co_return authorized;

    QDBusPendingReply<QStringList> activatable =
        connection.bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")), replyLimitMs);
    co_await activatable;
    if (activatable.isValid() && activatable.value().contains(QString(notificationService)))
        co_return authorized;
    co_return denied;
}

} // namespace pelorin
