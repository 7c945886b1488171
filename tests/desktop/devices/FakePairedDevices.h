#pragma once

#include "desktop/devices/PairedDevicesServing.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin::paired_devices_test {

template <class T>
using Reply = Expected<T, DeviceAccessError>;

inline DeviceAccessError refusal(const char* sentence)
{
    return DevicePairingError::withMessage(QString::fromUtf8(sentence));
}

// An answer the test gives later: the call that takes it waits until release().
template <class Answer>
class HeldAnswer {
public:
    bool waiting() const { return static_cast<bool>(waiter_) && !answer_; }

    // The waiting call goes on at once, before release() returns.
    void release(Answer answer)
    {
        if (answer_)
            return;
        answer_.emplace(std::move(answer));
        if (const auto waiter = std::exchange(waiter_, {}))
            waiter.resume();
    }

    // Holds only a plain pointer: awaiters may be copied.
    struct Awaiter {
        HeldAnswer* held;
        bool await_ready() const noexcept { return held->answer_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { held->waiter_ = waiter; }
        Answer await_resume() const { return *held->answer_; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<Answer> answer_;
    std::coroutine_handle<> waiter_;
};

// One operation's calls: the queued answers first (given at once or held), then the standing one.
template <class Answer>
class Script {
public:
    using Held = HeldAnswer<Answer>;

    std::function<Answer(const QString&)> standing;
    // Each call's device id (empty for the reads), in call order.
    std::vector<QString> sent;

    int calls() const { return static_cast<int>(sent.size()); }
    void answer(Answer answer)
    {
        auto given = std::make_shared<Held>();
        given->release(std::move(answer));
        queue_.push_back(std::move(given));
    }
    std::shared_ptr<Held> hold()
    {
        queue_.push_back(std::make_shared<Held>());
        return queue_.back();
    }

    QCoro::Task<Answer> take(QString argument)
    {
        sent.push_back(argument);
        if (queue_.empty()) {
            Answer given = standing(argument);
            co_return given;
        }
        // The frame keeps the answer alive while it waits.
        const std::shared_ptr<Held> held = queue_.front();
        queue_.pop_front();
        Answer answer = co_await held->wait();
        co_return answer;
    }

private:
    std::deque<std::shared_ptr<Held>> queue_;
};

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
