/*
 * Carries out the paired-devices requests for one computer. Each of the six methods builds a
 * client from the stored host, token and transport, awaits the matching call and returns its
 * reply, value or error, unchanged.
 */
#include "desktop/devices/PairedDevicesAPI.h"

namespace pelorin {

PairedDevicesAPI::PairedDevicesAPI(Host host, QString token, DeviceAccessTransport transport)
    : host_(std::move(host)), token_(std::move(token)), transport_(std::move(transport))
{
}

// Passes the members without moving them, so they stay intact for the next request.
DeviceAccessAPI PairedDevicesAPI::client() const { return DeviceAccessAPI(host_, token_, transport_); }

// Each call keeps its own client in the frame, so the exchange never depends on this value
// outliving it.

PairedDevicesServing::Result<DeviceAccessReceipt> PairedDevicesAPI::access()
{
    // A QCoro task starts running when called, so the members are read before the first
    // suspension.
    const DeviceAccessAPI api = client();
    auto reply = co_await api.access();
    co_return reply;
}

PairedDevicesServing::Result<PairedDevicesReceipt> PairedDevicesAPI::devices()
{
    const DeviceAccessAPI api = client();
    auto reply = co_await api.devices();
    co_return reply;
}

PairedDevicesServing::Result<DeviceCapabilitiesReceipt> PairedDevicesAPI::capabilities()
{
    const DeviceAccessAPI api = client();
    auto reply = co_await api.capabilities();
    co_return reply;
}

// The id is taken by value and so lives in the coroutine frame; it can be moved on because nothing
// here reads it again.
PairedDevicesServing::Result<PairedDevicesServing::Done> PairedDevicesAPI::revoke(QString id)
{
    const DeviceAccessAPI api = client();
    auto reply = co_await api.revoke(std::move(id));
    co_return reply;
}

PairedDevicesServing::Result<PairedDevicesServing::Done> PairedDevicesAPI::grant(QString id, QString capability)
{
    const DeviceAccessAPI api = client();
    auto reply = co_await api.grant(std::move(id), std::move(capability));
    co_return reply;
}

PairedDevicesServing::Result<PairedDevicesServing::Done> PairedDevicesAPI::ungrant(QString id, QString capability)
{
    const DeviceAccessAPI api = client();
    auto reply = co_await api.ungrant(std::move(id), std::move(capability));
    co_return reply;
}

} // namespace pelorin
