#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/KeepAwakeSetting.h"
#include "client/networking/RavlinAPIError.h"
#include "base/Expected.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// A gateway client that can read and change a computer's keep-awake setting
// (GET and PUT host/keep-awake).
class KeepAwakeControlling {
public:
    virtual ~KeepAwakeControlling() = default;

    virtual QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> keepAwake(CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> setKeepAwake(bool enabled,
                                                                                 CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
