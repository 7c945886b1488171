#pragma once

#include "base/Expected.h"
#include "client/models/GatewayFailure.h"
#include "client/models/ProjectRegistration.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelorin {

// Registers project folders on one computer: POST projects/register with {"path"}. The gateway
// client implements it, refusing the sample computer without sending anything; show a failure
// with ProjectRegistrationFailure::message.
class ProjectRegistrationServing {
public:
    virtual ~ProjectRegistrationServing() = default;

    virtual QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) = 0;
};

} // namespace pelorin
