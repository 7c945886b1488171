/*
 * Counts a computer's unrevoked paired devices by running one load on a local PairedDevicesStore.
 * The store lives in the coroutine's frame, so it lasts across the wait and goes with the read.
 */
#include "desktop/today/TodayPairedDevicesReading.h"

#include "desktop/devices/PairedDevicesAPI.h"
#include "desktop/devices/PairedDevicesStore.h"

#include <algorithm>
#include <chrono>

namespace pelorin {

std::shared_ptr<PairedDevicesServing> TodayPairedDevicesReading::client(const Host& host, QString token,
                                                                        GatewayDataTransport transport)
{
    return std::make_shared<PairedDevicesAPI>(host, std::move(token), DeviceAccessTransport(std::move(transport)));
}

QCoro::Task<TodayPairedDevicesReading::Outcome> TodayPairedDevicesReading::read(
    std::shared_ptr<PairedDevicesServing> api, std::function<bool()> isCurrent)
{
    // An empty test means the reader counts as current throughout.
    if (!isCurrent)
        isCurrent = [] { return true; };
    PairedDevicesStore store([] { return std::chrono::system_clock::now(); });
    store.invalidate();
    co_await store.load(store.currentAdmission(), std::move(api), isCurrent);
    Outcome outcome;
    outcome.current = isCurrent();
    // Currency is asked again after the wait. Without a checked list the count stays absent, so a
    // count of 0 means the checked list held no unrevoked device.
    if (outcome.current && store.checkedAt())
        outcome.count = liveCount(store.rows());
    co_return outcome;
}

int TodayPairedDevicesReading::liveCount(const std::vector<PairedDeviceRow>& rows)
{
    return static_cast<int>(
        std::ranges::count_if(rows, [](const PairedDeviceRow& row) { return !row.device.revokedAt; }));
}

} // namespace pelorin
