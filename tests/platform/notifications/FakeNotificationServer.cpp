/*
 * Serves desktop notification calls on a private bus and keeps each one in plain vectors for tests
 * to read; a second class records launcher entry signals the same way. A notice passes through
 * Notify into the record together with its id and its sender's bus name, and invokeAction later
 * searches that record to address a click. Calls are served on the thread the object lives on,
 * whose event loop must turn. Nothing locks the vectors, so other threads have to go through that
 * thread.
 */
#include "tests/platform/notifications/FakeNotificationServer.h"

#include <QDBusMessage>
#include <QUuid>

namespace pelorin::test {

namespace {

constexpr auto service = "org.freedesktop.Notifications";
constexpr auto path = "/org/freedesktop/Notifications";

// Qt keeps connections by name within a process and returns the existing one when a name is used
// again. The random part gives each object a connection of its own.
QString connectionName(const char* purpose)
{
    return QString::fromLatin1(purpose) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

FakeNotificationServer::FakeNotificationServer(const QString& busAddress, QStringList serverCapabilities, uint firstId)
    : capabilities(std::move(serverCapabilities)),
      name_(connectionName("fake-notification-server-")),
      bus_(QDBusConnection::connectToBus(busAddress, name_)),
      next_(firstId)
{
    // The object is registered before the name is claimed, so a client that sees the name finds
    // the object behind it. The first step to fail skips the rest and leaves started_ false.
    started_ = bus_.isConnected() &&
               bus_.registerObject(QString::fromLatin1(path), this, QDBusConnection::ExportAllSlots) &&
               bus_.registerService(QString::fromLatin1(service));
}

FakeNotificationServer::~FakeNotificationServer()
{
    bus_.unregisterService(QString::fromLatin1(service));
    bus_.unregisterObject(QString::fromLatin1(path));
    QDBusConnection::disconnectFromBus(name_);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    ++capabilityReads;
    return capabilities;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int timeout)
{
    // The count ignores replacesId: a notice that replaces another still gets a new id. Starting
    // from 7, two notices get 7 and 8.
    const uint id = next_++;
    // message() describes the call being served and is of use only during it, so the sender is
    // saved now for a directed click later.
    notified.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, id, message().service()});
    if (onNotify)
        onNotify(notified.back());
    // A delayed reply makes Qt drop the return value below, and as no reply is sent later, the
    // caller waits until its own limit.
    if (!answers)
        setDelayedReply(true);
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closed.push_back(id);
}

void FakeNotificationServer::invokeAction(uint id, const QString& action)
{
    // Stays empty when no notice has this id, which matters only for a directed click. A broadcast
    // goes out for an unknown id too, so a test can click a notice that was never posted.
    QString poster;
    for (const Notified& notice : notified) {
        if (notice.id == id)
            poster = notice.sender;
    }
    QDBusMessage signal =
        directed ? QDBusMessage::createTargetedSignal(poster, QString::fromLatin1(path), QString::fromLatin1(service),
                                                      QStringLiteral("ActionInvoked"))
                 : QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(service),
                                              QStringLiteral("ActionInvoked"));
    signal << id << action;
    bus_.send(signal);
}

void FakeNotificationServer::sendClosed(uint id, uint reason)
{
    // Goes to every listener, whatever directed says, and leaves the record of notices as it is.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(service),
                                                     QStringLiteral("NotificationClosed"));
    signal << id << reason;
    bus_.send(signal);
}

LauncherEntryListener::LauncherEntryListener(const QString& busAddress) : name_(connectionName("launcher-entry-"))
{
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name_);
    // The empty service and path match any sender and any object. Qt holds the connection under
    // name_, so it outlives this local handle until the destructor drops it.
    started_ = bus.isConnected() && bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
}

LauncherEntryListener::~LauncherEntryListener()
{
    QDBusConnection::disconnectFromBus(name_);
}

void LauncherEntryListener::update(const QString& uri, const QVariantMap& properties)
{
    // The object path is not among the signal's arguments, so it is read from the message itself.
    const QDBusMessage message = QDBusContext::message();
    updates.push_back({message.path(), uri, properties});
}

} // namespace pelorin::test
