#pragma once

#include "desktop/coordinator/QuestionAlertsPermissionReading.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace pelorin {

// Notification permission on a Linux desktop, where nothing is asked of the owner: notices can
// be shown when the session bus has a notification service, running or activatable. Without a
// session bus, or without such a service, the answer is denied.
class SessionBusNotificationPermission : public QuestionAlertsPermissionReading {
public:
    static constexpr QLatin1StringView notificationService{"org.freedesktop.Notifications"};

    // The bus is found as the session's own: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
    // XDG_RUNTIME_DIR. Nothing is started to provide one.
    explicit SessionBusNotificationPermission(QProcessEnvironment environment);

    QCoro::Task<NotificationPermission> currentPermission() override;

    static std::optional<QString> sessionBusAddress(const QProcessEnvironment& environment);

private:
    QProcessEnvironment environment_;
};

} // namespace pelorin
