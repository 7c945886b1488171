#pragma once

#include <QCoro/QCoroTask>

namespace pelorin {

// Whether notices can reach the owner.
struct NotificationPermission {
    enum class Status { notDetermined, denied, authorized, provisional, ephemeral };
    Status status = Status::notDetermined;

    // Question alerts are delivered only with these two.
    bool allowsAlerts() const { return status == Status::authorized || status == Status::provisional; }

    bool operator==(const NotificationPermission&) const = default;
};

class QuestionAlertsPermissionReading {
public:
    virtual ~QuestionAlertsPermissionReading() = default;
    virtual QCoro::Task<NotificationPermission> currentPermission() = 0;
};

} // namespace pelorin
