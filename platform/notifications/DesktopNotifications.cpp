#include "platform/notifications/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QUuid>
#include <QVariantMap>

namespace pelorin {

namespace {

constexpr int replyLimitMs = 5000;
constexpr auto path = "/org/freedesktop/Notifications";
constexpr auto applicationName = "Pelorin Desk";
constexpr auto defaultAction = "default";

QDBusMessage serviceCall(const char* method)
{
    return QDBusMessage::createMethodCall(QString(DesktopNotifications::service), QString::fromLatin1(path),
                                          QString(DesktopNotifications::service), QString::fromLatin1(method));
}

QDBusMessage notifyCall(const QString& title, const QString& body, bool markup)
{
    QDBusMessage message = serviceCall("Notify");
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString(DesktopNotifications::desktopEntry)}};
    message << QString::fromLatin1(applicationName) << uint(0) << QString(DesktopNotifications::desktopEntry) << title
            << (markup ? body.toHtmlEscaped() : body) << QStringList{QString::fromLatin1(defaultAction), QString()}
            << hints << int(-1);
    return message;
}

bool readsMarkup(const QDBusReply<QStringList>& capabilities)
{
    return capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
}

} // namespace

DesktopNotifications::DesktopNotifications(std::optional<QString> busAddress, QObject* parent)
    : QObject(parent),
      connectionName_(QStringLiteral("pelorin-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!busAddress || busAddress->isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::connectToBus(*busAddress, connectionName_);
    connected_ = bus.isConnected();
    if (!connected_)
        return;
    const QString service(DesktopNotifications::service);
    bus.connect(service, QString::fromLatin1(path), service, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, QString::fromLatin1(path), service, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications()
{
    QDBusConnection::disconnectFromBus(connectionName_);
}

std::vector<QString> DesktopNotifications::openNotices() const
{
    std::vector<QString> open;
    for (const auto& [id, identifier] : posted_)
        open.push_back(identifier);
    return open;
}

void DesktopNotifications::post(const QString& title, const QString& body, const QString& identifier)
{
    if (!connected_)
        return;
    pending_.insert(identifier);
    // Asked each time: a service started again may read markup differently.
    QDBusConnection bus(connectionName_);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(serviceCall("GetCapabilities"), replyLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body, identifier](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *call;
        notify(title, body, identifier, readsMarkup(capabilities));
    });
}

std::optional<uint> DesktopNotifications::postAndWait(const QString& title, const QString& body,
                                                     const QString& identifier, std::chrono::milliseconds limit)
{
    if (!connected_)
        return std::nullopt;
    const QDeadlineTimer deadline(limit);
    // What is left of the limit, or none once it has passed.
    const auto remaining = [&deadline]() -> std::optional<int> {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return std::nullopt;
        return int(std::min<qint64>(left, replyLimitMs));
    };
    QDBusConnection bus(connectionName_);
    auto wait = remaining();
    if (!wait)
        return std::nullopt;
    const QDBusReply<QStringList> capabilities = bus.call(serviceCall("GetCapabilities"), QDBus::Block, *wait);
    wait = remaining();
    if (!wait)
        return std::nullopt;
    const QDBusReply<uint> reply = bus.call(notifyCall(title, body, readsMarkup(capabilities)), QDBus::Block, *wait);
    if (!reply.isValid())
        return std::nullopt;
    posted_[reply.value()] = identifier;
    return reply.value();
}

void DesktopNotifications::notify(const QString& title, const QString& body, const QString& identifier, bool markup)
{
    QDBusConnection bus(connectionName_);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notifyCall(title, body, markup), replyLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (const auto it = pending_.find(identifier); it != pending_.end())
            pending_.erase(it);
        const bool closeNow = closeOnArrival_.erase(identifier) > 0;
        if (reply.isValid()) {
            if (closeNow)
                close(reply.value());
            else
                posted_[reply.value()] = identifier;
        }
        emit answered(identifier, reply.isValid());
    });
}

void DesktopNotifications::closeAll(const QString& prefix)
{
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (it->second.startsWith(prefix)) {
            close(it->first);
            it = posted_.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& identifier : pending_) {
        if (identifier.startsWith(prefix))
            closeOnArrival_.insert(identifier);
    }
}

void DesktopNotifications::closeAllAndWait(const QString& prefix, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QDBusConnection bus(connectionName_);
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (!it->second.startsWith(prefix)) {
            ++it;
            continue;
        }
        if (const qint64 left = deadline.remainingTime(); left > 0) {
            QDBusMessage message = serviceCall("CloseNotification");
            message << it->first;
            bus.call(message, QDBus::Block, int(std::min<qint64>(left, replyLimitMs)));
        }
        it = posted_.erase(it);
    }
}

void DesktopNotifications::close(uint id)
{
    QDBusMessage message = serviceCall("CloseNotification");
    message << id;
    QDBusConnection(connectionName_).asyncCall(message, replyLimitMs);
}

void DesktopNotifications::setTapHandler(std::function<void(const QString& identifier)> handler)
{
    tapHandler_ = std::move(handler);
}

void DesktopNotifications::setClosedHandler(std::function<void(const QString& identifier)> handler)
{
    closedHandler_ = std::move(handler);
}

void DesktopNotifications::actionInvoked(uint id, const QString& action)
{
    // The signal reaches every listener; only this run's own notifications are taps.
    const auto it = posted_.find(id);
    if (it == posted_.end() || action != QLatin1StringView(defaultAction) || !tapHandler_)
        return;
    const QString identifier = it->second;
    tapHandler_(identifier);
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    const auto it = posted_.find(id);
    if (it == posted_.end())
        return;
    const QString identifier = it->second;
    posted_.erase(it);
    if (closedHandler_)
        closedHandler_(identifier);
}

} // namespace pelorin
