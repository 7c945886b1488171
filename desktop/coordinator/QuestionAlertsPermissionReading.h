#pragma once

#include "client/models/NotificationPermission.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// Reads whether the desk's notices can reach the owner. Reading never fails.
class QuestionAlertsPermissionReading {
public:
    virtual ~QuestionAlertsPermissionReading() = default;
    virtual QCoro::Task<NotificationPermission> currentPermission() = 0;
};

} // namespace pelorin
