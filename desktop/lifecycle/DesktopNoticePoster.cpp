#include "desktop/lifecycle/DesktopNoticePoster.h"

#include "platform/notifications/DesktopNotifications.h"

#include <QCoro/QCoroSignal>

namespace pelorin {

DesktopNoticePoster::DesktopNoticePoster(std::shared_ptr<DesktopNotifications> notifications,
                                         std::shared_ptr<QuestionAlertsPermissionReading> permission)
    : notifications_(std::move(notifications)), permission_(std::move(permission))
{
}

QCoro::Task<bool> DesktopNoticePoster::post(QString identifier, QString title, QString body)
{
    // Both stay while this waits, whatever becomes of the poster.
    const std::shared_ptr<DesktopNotifications> client = notifications_;
    const std::shared_ptr<QuestionAlertsPermissionReading> permission = permission_;
    if (!client || !permission || !client->connected())
        co_return false;
    const NotificationPermission reading = co_await permission->currentPermission();
    if (reading.authorizationStatus != NotificationPermission::authorized &&
        reading.authorizationStatus != NotificationPermission::provisional)
        co_return false;
    // Every post of a connected client is answered once, within the client's own limits.
    client->post(title, body, identifier);
    for (;;) {
        const auto [answered, shown] = co_await qCoro(client.get(), &DesktopNotifications::answered);
        if (answered == identifier)
            co_return shown;
    }
}

} // namespace pelorin
