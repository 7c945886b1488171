/*
 * Fetches one computer's compute hosts and publishes them only when the connection answers the
 * same before and after. load() raises the loading flag and awaits read(), which asks for access,
 * hosts and access again and tests between the steps whether the answer is still wanted. read()
 * changes no published state: it returns a checked, sorted list or a failure, and load() turns
 * either into the fields and the signal. The generation links them, since invalidate() replaces it
 * and a read in flight then finds its admission stale. Take the admission after invalidate() and
 * pass it to load().
 */
#include "desktop/connection/ComputeInventoryStore.h"

#include "client/models/CharacterText.h"
#include "client/models/NaturalOrder.h"
#include "client/models/UuidText.h"

#include <QPointer>

#include <set>

namespace pelorin {

namespace {
namespace compute_inventory_store {

bool usableAccess(const DeviceAccessReceipt& receipt)
{
    // Exactly these words: an owner connection and a paired device's may both read the inventory.
    return uuidFromText(receipt.hostId).has_value() &&
           (receipt.access == u"owner" || receipt.access == u"device");
}

} // namespace compute_inventory_store
} // namespace

ComputeInventoryStore::ComputeInventoryStore(Now now, QObject* parent)
    : QObject(parent), now_(std::move(now)), generation_(QUuid::createUuid())
{
    if (!now_)
        now_ = [] { return std::chrono::system_clock::now(); };
}

ComputeInventoryStore::~ComputeInventoryStore() = default;

QString ComputeInventoryStore::unverifiedMessage()
{
    return QStringLiteral("Compute inventory could not be verified for this connection. Check access, then refresh.");
}

void ComputeInventoryStore::invalidate()
{
    generation_ = QUuid::createUuid();
    hosts_.clear();
    // A load() whose admission went stale returns without lowering this flag, so it has to be
    // lowered here or it would stay up.
    loading_ = false;
    message_.reset();
    checkedAt_.reset();
    emit changed();
}

bool ComputeInventoryStore::acceptsHost(const ComputeHost& host)
{
    if (!uuidFromText(host.id))
        return false;
    const qsizetype characters = graphemeCount(host.label);
    // An empty label counts 0 and is refused; a count of 80 passes and 81 does not.
    if (characters < 1 || characters > maximumLabelCharacters)
        return false;
    const QString& kind = host.disposition.kind;
    if (kind == u"available")
        return true;
    if (kind != u"reserved" && kind != u"excluded")
        return false;
    // An available host has already passed above, whatever its reason says.
    return host.disposition.reason && !host.disposition.reason->isEmpty();
}

void ComputeInventoryStore::sortForDisplay(std::vector<ComputeHost>& hosts)
{
    const NaturalOrder order;
    order.stableSort(hosts, [](const ComputeHost& host) { return QStringView(host.label); });
}

QCoro::Task<Expected<std::vector<ComputeHost>, ComputeInventoryFailure>> ComputeInventoryStore::read(
    Admission admission, Host host, std::shared_ptr<ComputeInventoryServing> api, IsCurrent isCurrent,
    CancellationToken cancel)
{
    using Read = Expected<std::vector<ComputeHost>, ComputeInventoryFailure>;
    // The store may be destroyed while a request is awaited. The test below looks at this pointer
    // before it calls a member.
    const QPointer self(this);
    // Asked before every request and before publishing: the caller's task, this generation, a
    // real computer and the caller's own test must all still hold.
    const auto stale = [&]() -> std::optional<ComputeInventoryFailure> {
        // Cancellation is tested first, so a read that is both cancelled and stale reports the
        // cancellation.
        if (cancel.isCancelled())
            return ComputeInventoryFailure{TransportError{TaskCancelled{}}};
        if (!self || !self->admitted(admission) || host.baseURL == Host::demo().baseURL || !isCurrent ||
            !isCurrent())
            return ComputeInventoryFailure{ComputeInventoryError::identityChanged};
        return std::nullopt;
    };
    if (!api) {
        Read failed = Unexpected{ComputeInventoryFailure{ComputeInventoryError::unavailable}};
        co_return failed;
    }

    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    const Expected<DeviceAccessReceipt, ComputeInventoryFailure> first = co_await api->access(cancel);
    if (!first) {
        Read failed = Unexpected{first.error()};
        co_return failed;
    }
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }
    if (!compute_inventory_store::usableAccess(*first)) {
        Read failed = Unexpected{ComputeInventoryFailure{ComputeInventoryError::identityChanged}};
        co_return failed;
    }

    Expected<ComputeInventoryResponse, ComputeInventoryFailure> inventory = co_await api->hosts(cancel);
    if (!inventory) {
        Read failed = Unexpected{inventory.error()};
        co_return failed;
    }
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }

    // The same question again: a list read while the connection changed hands is not this one's.
    const Expected<DeviceAccessReceipt, ComputeInventoryFailure> second = co_await api->access(cancel);
    if (!second) {
        Read failed = Unexpected{second.error()};
        co_return failed;
    }
    if (auto failure = stale()) {
        Read failed = Unexpected{std::move(*failure)};
        co_return failed;
    }

    std::vector<ComputeHost> hosts = std::move(inventory->hosts);
    // The whole receipts must match, not just their host ids. A list of 128 hosts passes; with 129
    // the whole list is refused, not shortened.
    bool accepted = *second == *first && qsizetype(hosts.size()) <= maximumHosts;
    std::set<QString> ids;
    for (const ComputeHost& listed : hosts) {
        if (!accepted)
            break;
        // Ids are compared as text: two that differ only in letter case are two hosts.
        accepted = ids.insert(listed.id).second;
    }
    // One unacceptable host refuses the whole list, so a partial inventory is never returned.
    for (const ComputeHost& listed : hosts) {
        if (!accepted)
            break;
        accepted = acceptsHost(listed);
    }
    if (!accepted) {
        Read failed = Unexpected{ComputeInventoryFailure{ComputeInventoryError::invalidResponse}};
        co_return failed;
    }
    sortForDisplay(hosts);
    Read done = std::move(hosts);
    co_return done;
}

QCoro::Task<> ComputeInventoryStore::load(Admission admission, Host host, std::shared_ptr<ComputeInventoryServing> api,
                                          IsCurrent isCurrent, CancellationToken cancel)
{
    if (!admitted(admission))
        co_return;
    loading_ = true;
    emit changed();

    const QPointer self(this);
    auto outcome = co_await read(admission, std::move(host), std::move(api), std::move(isCurrent), cancel);
    // read() reports a stale admission as a failure. Without this test that failure would clear
    // what a newer generation has published.
    if (!self || !self->admitted(admission))
        co_return;
    if (outcome) {
        hosts_ = std::move(*outcome);
        checkedAt_ = now_();
    } else {
        // The list and its time go together, which keeps the rule that hosts are empty whenever
        // checkedAt is none.
        hosts_.clear();
        checkedAt_.reset();
        message_ = unverifiedMessage();
    }
    loading_ = false;
    emit changed();
}

} // namespace pelorin
