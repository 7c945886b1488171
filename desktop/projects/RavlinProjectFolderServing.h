#pragma once

#include "client/networking/RavlinAPI.h"
#include "desktop/projects/ProjectFolderServing.h"

#include <memory>

namespace pelorin {

class MacGatewayTransportHub;
class SecretStore;

// The gateway client as project registration reaches it.
class RavlinProjectFolderServing : public ProjectFolderServing {
public:
    explicit RavlinProjectFolderServing(RavlinAPI api) : api_(std::move(api)) {}

    // The add-folder control's client of a computer: the desk's gateway client over the hub's
    // data transport for it, which carries the hub's refusal of the computer into every request.
    // Nothing is made once the hub has gone.
    static ProjectFolderServingFactory factory(std::shared_ptr<SecretStore> secrets,
                                               std::weak_ptr<MacGatewayTransportHub> transports);

    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override;
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
