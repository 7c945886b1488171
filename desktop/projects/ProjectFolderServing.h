#pragma once

#include "base/Expected.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/GatewayFailure.h"
#include "client/store/ProjectRegistrationServing.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pelorin {

struct Host;

// Registering project folders on one computer, with the computer's own answer about who this
// connection is (GET devices/self), which decides whether a folder may be added at all.
class ProjectFolderServing : public ProjectRegistrationServing {
public:
    virtual QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() = 0;
};

// Makes the client of a computer; called once per access read and once per registration.
using ProjectFolderServingFactory = std::function<std::shared_ptr<ProjectFolderServing>(const Host&)>;

} // namespace pelorin
