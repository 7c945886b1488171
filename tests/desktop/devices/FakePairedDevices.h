#pragma once

#include "desktop/devices/PairedDevicesServing.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace pelorin::paired_devices_test {

template <class T>
using Reply = Expected<T, DeviceAccessError>;

inline DeviceAccessError refusal(const char* sentence)
{
    return DevicePairingError::withMessage(QString::fromUtf8(sentence));
}

using test::HeldAnswer;

// One operation's calls, each sent a device id (empty for the reads): the queued answers first
// (given at once or held), then the standing one.
template <class Answer>
using Script = test::ScriptedAnswers<Answer, QString>;

// One computer as the fake serves it when nothing else is queued: the owner's receipt, its device
// records and capability entries, changed by the revokes and capability changes it accepts.
struct FakeComputer {
    DeviceAccessReceipt receipt{QStringLiteral("host-a"), QStringLiteral("owner"), std::nullopt};
    PairedDevicesReceipt devices{QStringLiteral("host-a"), {}};
    DeviceCapabilitiesReceipt capabilities;

    void setCapability(const QString& id, bool held)
    {
        auto entry = std::ranges::find(capabilities.devices, id, &DeviceCapabilities::deviceId);
        if (entry == capabilities.devices.end())
            entry = capabilities.devices.insert(capabilities.devices.end(), DeviceCapabilities{id, {}});
        std::erase(entry->capabilities, QStringLiteral("lead.start"));
        if (held)
            entry->capabilities.push_back(QStringLiteral("lead.start"));
    }
};

// A computer's device endpoints as a test scripts them; `log` keeps every call in order.
class FakePairedDevices : public PairedDevicesServing {
public:
    explicit FakePairedDevices(std::shared_ptr<FakeComputer> computer = std::make_shared<FakeComputer>())
        : computer(std::move(computer))
    {
        const std::shared_ptr<FakeComputer> served = this->computer;
        accessReads.standing = [served](const QString&) { return Reply<DeviceAccessReceipt>(served->receipt); };
        deviceReads.standing = [served](const QString&) { return Reply<PairedDevicesReceipt>(served->devices); };
        capabilityReads.standing = [served](const QString&) {
            return Reply<DeviceCapabilitiesReceipt>(served->capabilities);
        };
        revokes.standing = [served](const QString& id) {
            for (PairedDevice& device : served->devices.devices) {
                if (device.id == id)
                    device.revokedAt = QStringLiteral("2026-12-10T09:00:00Z");
            }
            return Reply<Done>(Done{});
        };
        grants.standing = [served](const QString& id) {
            served->setCapability(id, true);
            return Reply<Done>(Done{});
        };
        ungrants.standing = [served](const QString& id) {
            served->setCapability(id, false);
            return Reply<Done>(Done{});
        };
    }

    std::shared_ptr<FakeComputer> computer;
    Script<Reply<DeviceAccessReceipt>> accessReads;
    Script<Reply<PairedDevicesReceipt>> deviceReads;
    Script<Reply<DeviceCapabilitiesReceipt>> capabilityReads;
    Script<Reply<Done>> revokes;
    Script<Reply<Done>> grants;
    Script<Reply<Done>> ungrants;
    // "access", "devices", "capabilities", "revoke <id>", "grant <id> <capability>", "ungrant …".
    std::vector<QString> log;

    int writes() const { return revokes.calls() + grants.calls() + ungrants.calls(); }

    Result<DeviceAccessReceipt> access() override
    {
        log.push_back(QStringLiteral("access"));
        return accessReads.take({});
    }
    Result<PairedDevicesReceipt> devices() override
    {
        log.push_back(QStringLiteral("devices"));
        return deviceReads.take({});
    }
    Result<DeviceCapabilitiesReceipt> capabilities() override
    {
        log.push_back(QStringLiteral("capabilities"));
        return capabilityReads.take({});
    }
    Result<Done> revoke(QString id) override
    {
        log.push_back(QStringLiteral("revoke ") + id);
        return revokes.take(id);
    }
    Result<Done> grant(QString id, QString capability) override
    {
        log.push_back(QStringLiteral("grant %1 %2").arg(id, capability));
        return grants.take(id);
    }
    Result<Done> ungrant(QString id, QString capability) override
    {
        log.push_back(QStringLiteral("ungrant %1 %2").arg(id, capability));
        return ungrants.take(id);
    }
};

} // namespace pelorin::paired_devices_test
