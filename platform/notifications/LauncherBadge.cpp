#include "platform/notifications/LauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUuid>
#include <QVariantMap>

namespace pelorin {

LauncherBadge::LauncherBadge(std::optional<QString> busAddress)
    : connectionName_(QStringLiteral("pelorin-launcher-badge-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (busAddress && !busAddress->isEmpty())
        connected_ = QDBusConnection::connectToBus(*busAddress, connectionName_).isConnected();
}

LauncherBadge::~LauncherBadge()
{
    QDBusConnection::disconnectFromBus(connectionName_);
}

void LauncherBadge::setCount(int count)
{
    if (!connected_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString(objectPath), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("count"), qint64(std::max(count, 0))},
                                 {QStringLiteral("count-visible"), count > 0}};
    signal << QString(applicationURI) << properties;
    QDBusConnection(connectionName_).send(signal);
}

} // namespace pelorin
