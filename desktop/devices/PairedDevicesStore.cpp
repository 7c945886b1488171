/*
 * Publishes a list of paired devices only after a chain of requests agrees on who is asking, and
 * sends the owner's changes for one device at a time. load() wraps read(), which joins the device
 * and capability replies through rowsFor(); change() sends a revoke, grant or removal and then
 * calls load(), so rows move only when the computer's own list does. These coroutines suspend at
 * requests, and meanwhile invalidate() may run or the store may be deleted. On resuming they test
 * a QPointer and compare the admission with generation_ before touching members.
 */
#include "desktop/devices/PairedDevicesStore.h"

#include "client/models/ActiveWorkBoard.h"

#include <QPointer>

#include <algorithm>
#include <map>
#include <set>

namespace pelorin {

namespace {
namespace paired_devices_store {

const QString ownerAccess = QStringLiteral("owner");

} // namespace paired_devices_store
} // namespace

PairedDevicesStore::PairedDevicesStore(Now now, QObject* parent)
    : QObject(parent), now_(std::move(now)), generation_(QUuid::createUuid())
{
}

PairedDevicesStore::~PairedDevicesStore() = default;

QString PairedDevicesStore::notOwnerMessage()
{
    return QStringLiteral("Managing paired phones needs this computer's owner connection.");
}

QString PairedDevicesStore::unverifiedMessage()
{
    return QStringLiteral("Paired phones could not be verified for this connection. Check access, then retry.");
}

QString PairedDevicesStore::revokeFailedMessage()
{
    return QStringLiteral("This phone could not be revoked. Check the connection and retry.");
}

QString PairedDevicesStore::settingFailedMessage()
{
    return QStringLiteral("This setting could not be changed. Check the connection and retry.");
}

void PairedDevicesStore::invalidate()
{
    // Replaced before the signal goes out, so a read or change still suspended finds its admission
    // stale and leaves the cleared fields alone. A request already sent is not called back.
    generation_ = QUuid::createUuid();
    rows_.clear();
    loading_ = false;
    message_.reset();
    checkedAt_.reset();
    busyDeviceId_.reset();
    emit changed();
}

Expected<std::vector<PairedDeviceRow>, PairedDevicesError> PairedDevicesStore::rowsFor(
    const PairedDevicesReceipt& devices, const DeviceCapabilitiesReceipt& capabilities)
{
    // A device named twice could hold either entry's capabilities: nothing is shown for it.
    std::map<QString, const std::vector<QString>*> held;
    for (const DeviceCapabilities& entry : capabilities.devices) {
        if (!held.emplace(entry.deviceId, &entry.capabilities).second)
            return Unexpected{PairedDevicesError::identityChanged};
    }
    std::vector<PairedDeviceRow> rows;
    rows.reserve(devices.devices.size());
    const QString leadStartCapability = QString::fromLatin1(leadStart);
    for (const PairedDevice& device : devices.devices) {
        // A device without a capability entry is still listed, as unable to start the assistant.
        // An entry for a device that is not in the list is never looked up.
        const auto found = held.find(device.id);
        const bool canStart = found != held.end() && std::ranges::find(*found->second, leadStartCapability) !=
                                                         found->second->end();
        rows.push_back(PairedDeviceRow{device, canStart});
    }
    // Compared as text, not as time: 2026-12-14T09:30:00.250Z goes before 2026-11-02T18:05:00Z
    // because 2 beats 1 in the second digit of the month.
    std::ranges::stable_sort(rows, [](const PairedDeviceRow& a, const PairedDeviceRow& b) {
        return compareByCodePoint(a.device.createdAt, b.device.createdAt) > 0;
    });
    return rows;
}

// ---- load ----------------------------------------------------------------------------------------

QCoro::Task<Expected<std::vector<PairedDeviceRow>, PairedDevicesStore::LoadFailure>> PairedDevicesStore::read(
    Admission admission, std::shared_ptr<PairedDevicesServing> api, IsCurrent isCurrent, CancellationToken cancel)
{
    using Read = Expected<std::vector<PairedDeviceRow>, LoadFailure>;
    // Turns null if the store is deleted while this coroutine waits for a reply, so it is tested
    // before a member is used.
    const QPointer self(this);
    if (!api) {
        Read failed = Unexpected{LoadFailure{PairedDevicesError::identityChanged}};
        co_return failed;
    }
    // Asked before every request and after the last reply: the caller's task, this generation and
    // the caller's computer and credential must all still hold.
    const auto stale = [&]() -> std::optional<LoadFailure> {
        // Cancellation comes first because testing it needs nothing of the store. The order
        // matters in the next test too: a deleted store must end the chain before admitted() is
        // called. An empty isCurrent counts as no longer current.
        if (cancel.isCancelled())
            return LoadFailure{DeviceAccessError{TaskCancelled{}}};
        if (!self || !self->admitted(admission) || !isCurrent || !isCurrent())
            return LoadFailure{PairedDevicesError::identityChanged};
        return std::nullopt;
    };

    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    const Expected<DeviceAccessReceipt, DeviceAccessError> first = co_await api->access();
    // Comes before the look at the reply itself, so one that arrives too late is reported as stale
    // whether it succeeded or failed. The later requests keep the same order.
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    if (!first) {
        Read failed = Unexpected{LoadFailure{first.error()}};
        co_return failed;
    }
    // Exactly the owner's word: another level, or "Owner", is a paired device's connection.
    if (first->access != paired_devices_store::ownerAccess) {
        Read failed = Unexpected{LoadFailure{PairedDevicesError::notOwner}};
        co_return failed;
    }

    const Expected<PairedDevicesReceipt, DeviceAccessError> devices = co_await api->devices();
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    if (!devices) {
        Read failed = Unexpected{LoadFailure{devices.error()}};
        co_return failed;
    }

    const Expected<DeviceCapabilitiesReceipt, DeviceAccessError> capabilities = co_await api->capabilities();
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    if (!capabilities) {
        Read failed = Unexpected{LoadFailure{capabilities.error()}};
        co_return failed;
    }

    // The same request again: a list read while the connection changed hands is not this owner's.
    const Expected<DeviceAccessReceipt, DeviceAccessError> second = co_await api->access();
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    if (!second) {
        Read failed = Unexpected{LoadFailure{second.error()}};
        co_return failed;
    }
    // Compares the receipts through their own equality, not only by the access word tested above.
    if (!(*second == *first)) {
        Read failed = Unexpected{LoadFailure{PairedDevicesError::identityChanged}};
        co_return failed;
    }

    // Joined only now, so no rows are built from replies that the second access check turned down.
    auto rows = rowsFor(*devices, *capabilities);
    if (!rows) {
        Read failed = Unexpected{LoadFailure{rows.error()}};
        co_return failed;
    }
    Read done = std::move(*rows);
    co_return done;
}

QCoro::Task<> PairedDevicesStore::load(Admission admission, std::shared_ptr<PairedDevicesServing> api,
                                       IsCurrent isCurrent, CancellationToken cancel)
{
    // A load asked for under an old generation ends silently, with no request, no loading state
    // and no signal.
    if (!admitted(admission))
        co_return;
    loading_ = true;
    emit changed();

    const QPointer self(this);
    auto outcome = co_await read(admission, std::move(api), std::move(isCurrent), cancel);
    // loading_ needs no reset on this path: the invalidate() that made the admission stale has
    // cleared it, and a load of the new generation may have set it again.
    if (!self || !self->admitted(admission))
        co_return;
    if (outcome) {
        rows_ = std::move(*outcome);
        checkedAt_ = now_();
    } else {
        // Null when the error is a DeviceAccessError, so only a notOwner refusal gets its own
        // sentence; identityChanged and failed requests share the unverified one.
        const auto* refused = std::get_if<PairedDevicesError>(&outcome.error());
        const bool notOwner = refused && *refused == PairedDevicesError::notOwner;
        // Rows of an earlier load go too, which keeps rows empty whenever checkedAt_ is none.
        rows_.clear();
        checkedAt_.reset();
        message_ = notOwner ? notOwnerMessage() : unverifiedMessage();
    }
    loading_ = false;
    emit changed();
}

// ---- owner actions -------------------------------------------------------------------------------

QCoro::Task<bool> PairedDevicesStore::change(Admission admission, QString id, Action action,
                                             std::shared_ptr<PairedDevicesServing> api, IsCurrent isCurrent,
                                             CancellationToken cancel, Revoked revoked)
{
    // One device at a time for the whole store: the controls of every card wait for it.
    if (!admitted(admission) || busyDeviceId_)
        co_return false;
    // Claimed before the first suspension, so a second change asked for while the request is out
    // finds it set and returns false.
    busyDeviceId_ = id;
    emit changed();

    const QString failureSentence = action == Action::revoke ? revokeFailedMessage() : settingFailedMessage();
    const QPointer self(this);
    bool accepted = false;
    if (!cancel.isCancelled()) {
        // Another computer or credential on screen now: give up quietly, nothing was sent.
        if (!api || !isCurrent || !isCurrent()) {
            if (admitted(admission)) {
                // Takes back only the busy mark. message_ is left alone, because no request was
                // refused.
                busyDeviceId_.reset();
                emit changed();
            }
            co_return false;
        }
        const Expected<Done, DeviceAccessError> reply = co_await send(api, id, action);
        // Settled by the reply alone: if the reload below fails, the caller still gets true while
        // the store shows the load's sentence.
        accepted = reply.has_value();
        // Recorded before anything that may find the store gone.
        if (accepted && revoked)
            revoked();
        // Awaited with busyDeviceId_ still set, so the device stays busy until the reload has
        // ended.
        if (accepted && self)
            co_await self->load(admission, api, isCurrent, cancel);
    }
    // An accepted change is reported even when the store is gone or invalidated, because the
    // computer has already acted on it.
    if (!self || !self->admitted(admission))
        co_return accepted;
    // A failure's sentence stays until the next invalidate(), whatever succeeds after it.
    if (!accepted)
        self->message_ = failureSentence;
    self->busyDeviceId_.reset();
    emit self->changed();
    co_return accepted;
}

PairedDevicesServing::Result<PairedDevicesServing::Done> PairedDevicesStore::send(
    const std::shared_ptr<PairedDevicesServing>& api, const QString& id, Action action)
{
    const QString capability = QString::fromLatin1(leadStart);
    switch (action) {
    case Action::revoke: return api->revoke(id);
    case Action::grant: return api->grant(id, capability);
    // Leaves the switch for the last return, so the function returns a request whatever value
    // action holds.
    case Action::ungrant: break;
    }
    return api->ungrant(id, capability);
}

QCoro::Task<bool> PairedDevicesStore::revoke(Admission admission, QString id,
                                             std::shared_ptr<PairedDevicesServing> api, IsCurrent isCurrent,
                                             CancellationToken cancel, Revoked revoked)
{
    const bool accepted = co_await change(admission, std::move(id), Action::revoke, std::move(api),
                                          std::move(isCurrent), cancel, std::move(revoked));
    co_return accepted;
}

QCoro::Task<> PairedDevicesStore::setCanStartAssistant(Admission admission, QString id, bool enabled,
                                                       std::shared_ptr<PairedDevicesServing> api,
                                                       IsCurrent isCurrent, CancellationToken cancel)
{
    const Action action = enabled ? Action::grant : Action::ungrant;
    // Passes no Revoked callback, since neither action is a revoke. The result is dropped: the
    // outcome shows in the store's rows or message.
    co_await change(admission, std::move(id), action, std::move(api), std::move(isCurrent), cancel, {});
}

} // namespace pelorin
