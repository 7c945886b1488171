#include "desktop/automation/DriverControlActions.h"

#include "client/store/DriverRuntimeStore.h"

namespace pelorin::DriverControlActions {

QCoro::Task<AccountCheck> checkAccount(DriverAccountCapability, DriverRuntimeStore&, QDateTime) { co_return {}; }

} // namespace pelorin::DriverControlActions
