#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The replies of a computer's device endpoints. Dates stay the text the gateway sent; these
// records are compared and passed on, never changed by the desk.

// One device paired with a computer; present `revokedAt` means revoked, whatever it holds.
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

// The reply to a claim.
struct DevicePairingReceipt {
    QString hostId;
    PairedDevice device;

    bool operator==(const DevicePairingReceipt&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &DevicePairingReceipt::hostId),
                          field::required("device", &DevicePairingReceipt::device)};
    }
};

// Who the current connection is (devices/self).
struct DeviceAccessReceipt {
    QString hostId;
    QString access;  // "owner", or the level of a paired device's connection
    std::optional<PairedDevice> device;

    bool operator==(const DeviceAccessReceipt&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &DeviceAccessReceipt::hostId),
                          field::required("access", &DeviceAccessReceipt::access),
                          field::optional("device", &DeviceAccessReceipt::device)};
    }
};

// Every device record a computer holds, revoked ones included, in the gateway's order.
struct PairedDevicesReceipt {
    QString hostId;
    std::vector<PairedDevice> devices;

    bool operator==(const PairedDevicesReceipt&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &PairedDevicesReceipt::hostId),
                          field::required("devices", &PairedDevicesReceipt::devices)};
    }
};

struct PairingInvitationStatus {
    QString hostId;
    QString expiresAt;
    std::optional<PairedDevice> claimedDevice;

    bool operator==(const PairingInvitationStatus&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &PairingInvitationStatus::hostId),
                          field::required("expiresAt", &PairingInvitationStatus::expiresAt),
                          field::optional("claimedDevice", &PairingInvitationStatus::claimedDevice)};
    }
};

struct DeviceCapabilities {
    QString deviceId;
    std::vector<QString> capabilities;

    bool operator==(const DeviceCapabilities&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("deviceId", &DeviceCapabilities::deviceId),
                          field::required("capabilities", &DeviceCapabilities::capabilities)};
    }
};

struct DeviceCapabilitiesReceipt {
    std::vector<DeviceCapabilities> devices;

    bool operator==(const DeviceCapabilitiesReceipt&) const = default;
    static auto fields() { return std::tuple{field::required("devices", &DeviceCapabilitiesReceipt::devices)}; }
};

} // namespace pelorin
