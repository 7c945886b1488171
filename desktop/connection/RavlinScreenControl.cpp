/*
 * Passes the permission check and the keep-awake calls straight to the gateway client it holds, so
 * both interfaces share one client; results and errors come back unchanged.
 */
#include "desktop/connection/RavlinScreenControl.h"

namespace pelorin {

QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>> RavlinScreenControl::handsPermissions(
    bool recheck, CancellationToken cancel) const
{
    // The client's own task is returned, with no coroutine of this class around it.
    return api_.handsPermissions(recheck, std::move(cancel));
}

QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> RavlinScreenControl::keepAwake(CancellationToken cancel) const
{
    return api_.keepAwake(std::move(cancel));
}

QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> RavlinScreenControl::setKeepAwake(bool enabled,
                                                                                          CancellationToken cancel) const
{
    return api_.setKeepAwake(enabled, std::move(cancel));
}

} // namespace pelorin
