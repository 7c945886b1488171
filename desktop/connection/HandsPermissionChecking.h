#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/HandsPermission.h"
#include "client/networking/RavlinAPIEndpointRecords.h"
#include "base/Expected.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// A gateway client that can read a computer's screen-control permissions
// (POST hands/screen/diagnostics, with the recheck flag).
class HandsPermissionChecking {
public:
    virtual ~HandsPermissionChecking() = default;

    virtual QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>> handsPermissions(
        bool recheck, CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
