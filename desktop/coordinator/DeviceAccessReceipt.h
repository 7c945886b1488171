#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>

namespace pelorin {

// A device record as a computer reports it; present `revokedAt` means revoked, whatever it holds.
struct PairedDevice {
    QString id;
    QString name;
    QString createdAt;
    std::optional<QString> revokedAt;

    bool operator==(const PairedDevice&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("id", &PairedDevice::id), field::required("name", &PairedDevice::name),
                          field::required("createdAt", &PairedDevice::createdAt),
                          field::optional("revokedAt", &PairedDevice::revokedAt)};
    }
};

// A computer's answer to what this connection may do on it (GET devices/self).
struct DeviceAccessReceipt {
    QString hostId;
    QString access;  // "owner" or "device"
    std::optional<PairedDevice> device;

    bool operator==(const DeviceAccessReceipt&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &DeviceAccessReceipt::hostId),
                          field::required("access", &DeviceAccessReceipt::access),
                          field::optional("device", &DeviceAccessReceipt::device)};
    }
};

} // namespace pelorin
