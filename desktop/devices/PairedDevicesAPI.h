#pragma once

#include "client/devices/DeviceAccessAPI.h"
#include "client/models/Host.h"
#include "desktop/devices/PairedDevicesServing.h"

#include <QString>

namespace pelorin {

// The paired-devices client of one computer: its saved token and the transport the desk reaches
// it through. Every call is one call of a fresh device access client, so it keeps nothing between
// calls and adds no sentence of its own; checking ids and capabilities is that client's task.
class PairedDevicesAPI final : public PairedDevicesServing {
public:
    PairedDevicesAPI(Host host, QString token, DeviceAccessTransport transport);

    const Host& host() const { return host_; }

    Result<DeviceAccessReceipt> access() override;
    Result<PairedDevicesReceipt> devices() override;
    Result<DeviceCapabilitiesReceipt> capabilities() override;
    Result<Done> revoke(QString id) override;
    Result<Done> grant(QString id, QString capability) override;
    Result<Done> ungrant(QString id, QString capability) override;

private:
    DeviceAccessAPI client() const;

    Host host_;
    QString token_;
    DeviceAccessTransport transport_;
};

} // namespace pelorin
