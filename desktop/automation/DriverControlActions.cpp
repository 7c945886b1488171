/*
 * Tests the provider and the store's permission before a check goes out, then moves the account,
 * held by value in the coroutine, into the store's refresh and returns the operation to follow.
 */
#include "desktop/automation/DriverControlActions.h"

#include "client/store/DriverRuntimeStore.h"

namespace pelorin::DriverControlActions {

QCoro::Task<AccountCheck> checkAccount(DriverAccountCapability account, DriverRuntimeStore& store, QDateTime now)
{
    const bool checkable = account.provider == QLatin1String("codex") || account.provider == QLatin1String("zorevu");
    if (!checkable || !store.canRefreshAccount(now))
        co_return AccountCheck{};
    auto operation = co_await store.refreshAccount(std::move(account));
    co_return AccountCheck{true, std::move(operation)};
}

} // namespace pelorin::DriverControlActions
