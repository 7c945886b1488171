#pragma once

#include "base/Expected.h"
#include "client/devices/DeviceAccessAPI.h"
#include "client/devices/DevicePairingError.h"
#include "client/models/DeviceAccessRecords.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelorin {

// What the paired-devices screen and its store ask of one computer's gateway. Each call sends one
// request and fails with the device access client's own error, never wrapped or reworded, so
// fixtures can stand in for the computer without changing what the owner reads.
class PairedDevicesServing {
public:
    template <class T>
    using Result = QCoro::Task<Expected<T, DeviceAccessError>>;
    using Done = DeviceAccessAPI::Done;

    virtual ~PairedDevicesServing() = default;

    // GET devices/self
    virtual Result<DeviceAccessReceipt> access() = 0;
    // GET devices
    virtual Result<PairedDevicesReceipt> devices() = 0;
    // GET devices/capabilities
    virtual Result<DeviceCapabilitiesReceipt> capabilities() = 0;
    // DELETE devices/<id>
    virtual Result<Done> revoke(QString id) = 0;
    // PUT and DELETE devices/<id>/capabilities/<capability>
    virtual Result<Done> grant(QString id, QString capability) = 0;
    virtual Result<Done> ungrant(QString id, QString capability) = 0;
};

} // namespace pelorin
