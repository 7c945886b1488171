/*
 * Turns one device-list request into a count: read awaits the list, asks isCurrent only once the
 * reply is in, then lets liveCount do the counting.
 */
#include "desktop/dashboard/views/DashboardPairedDevicesReading.h"

#include <algorithm>

namespace pelorin {

DeviceAccessAPI DashboardPairedDevicesReading::client(const Host& host, QString token, GatewayDataTransport transport)
{
    return DeviceAccessAPI(host, std::move(token), DeviceAccessTransport(std::move(transport)));
}

QCoro::Task<DashboardPairedDevicesReading::Outcome> DashboardPairedDevicesReading::read(
    DeviceAccessAPI api, std::function<bool()> isCurrent)
{
    const auto devices = co_await api.devices();
    Outcome outcome;
    // An empty isCurrent means always current. A false answer leaves count absent even when the
    // list arrived.
    outcome.current = !isCurrent || isCurrent();
    if (outcome.current && devices)
        outcome.count = liveCount(*devices);
    co_return outcome;
}

int DashboardPairedDevicesReading::liveCount(const PairedDevicesReceipt& receipt)
{
    // Three devices, one with revokedAt set, give 2.
    return static_cast<int>(
        std::ranges::count_if(receipt.devices, [](const PairedDevice& device) { return !device.revokedAt; }));
}

} // namespace pelorin
