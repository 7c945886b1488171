#pragma once

#include "client/networking/RavlinAPI.h"
#include "desktop/connection/HandsPermissionChecking.h"
#include "desktop/connection/KeepAwakeControlling.h"

namespace pelorin {

// A computer's gateway client as the screen-control permission check and the keep-awake switch
// reach it: the calls are the client's own.
class RavlinScreenControl : public HandsPermissionChecking, public KeepAwakeControlling {
public:
    explicit RavlinScreenControl(RavlinAPI api) : api_(std::move(api)) {}

    const RavlinAPI& api() const { return api_; }

    QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>> handsPermissions(
        bool recheck, CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> keepAwake(CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> setKeepAwake(bool enabled,
                                                                         CancellationToken cancel = {}) const override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
