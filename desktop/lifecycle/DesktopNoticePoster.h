#pragma once

#include "desktop/coordinator/QuestionAlertsPermissionReading.h"
#include "desktop/lifecycle/DeskLoginLaunch.h"

#include <memory>

namespace pelorin {

class DesktopNotifications;

// Posts the desk's notices through its one notification client, so that a click on one reaches
// the delegate like any other: nothing when notices cannot reach the owner, else the notice, and
// true once the notification service took it.
class DesktopNoticePoster : public DeskNoticePosting {
public:
    // Either may be null: nothing is then posted.
    DesktopNoticePoster(std::shared_ptr<DesktopNotifications> notifications,
                        std::shared_ptr<QuestionAlertsPermissionReading> permission);

    QCoro::Task<bool> post(QString identifier, QString title, QString body) override;

private:
    std::shared_ptr<DesktopNotifications> notifications_;
    std::shared_ptr<QuestionAlertsPermissionReading> permission_;
};

} // namespace pelorin
