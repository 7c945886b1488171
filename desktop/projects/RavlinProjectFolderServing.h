#pragma once

#include "client/networking/RavlinAPI.h"
#include "desktop/projects/ProjectFolderServing.h"

namespace pelorin {

// The gateway client as project registration reaches it.
class RavlinProjectFolderServing : public ProjectFolderServing {
public:
    explicit RavlinProjectFolderServing(RavlinAPI api) : api_(std::move(api)) {}

    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override;
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
