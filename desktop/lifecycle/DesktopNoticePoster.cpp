#include "desktop/lifecycle/DesktopNoticePoster.h"

#include "client/core/async/NextEmission.h"
#include "platform/notifications/DesktopNotifications.h"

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
    // Watched from before the post; answers to other notices may come first, in the same turn.
    NextEmission answer(client.get(), &DesktopNotifications::answered,
                        [identifier](const QString& answered, bool) { return answered == identifier; });
    client->post(title, body, identifier);
    const auto [answered, shown] = co_await std::move(answer);
    co_return shown;
}

} // namespace pelorin
