/*
 * Adapts a shared RuntimeStore to the feed interface the desk works with. Calls are handed to the
 * store, and the store's change signal is passed on as the feed's own, so listeners need only know
 * the feed.
 */
#include "desktop/DeskLiveRuntime.h"

namespace pelorin {

DeskLiveRuntime::DeskLiveRuntime(std::shared_ptr<RuntimeStore> store, QObject* parent)
    : DeskRuntimeFeed(parent), store_(std::move(store))
{
    Q_ASSERT(store_);
    QObject::connect(store_.get(), &RuntimeRefreshing::changed, this, &DeskStore::changed);
}

// Gives the caller a share in the store's ownership, or null when the feed is of another kind.
// DeskWorkSessionDetail shows its placeholder on null.
std::shared_ptr<RuntimeStore> DeskLiveRuntime::storeOf(DeskRuntimeFeed& feed)
{
    const auto* live = qobject_cast<DeskLiveRuntime*>(&feed);
    return live ? live->store_ : nullptr;
}

QCoro::Task<> DeskLiveRuntime::refresh(std::vector<Host> hosts, CancellationToken)
{
    return store_->refresh(std::move(hosts));
}

QCoro::Task<> DeskLiveRuntime::refreshHost(Host host, CancellationToken token)
{
    return store_->refresh(std::move(host), std::move(token));
}

// No value means that the store has no status under this host's id.
std::optional<QString> DeskLiveRuntime::statusHostID(const Host& host) const
{
    const auto& statuses = store_->statuses();
    const auto status = statuses.find(host.id);
    if (status == statuses.end())
        return std::nullopt;
    return status->second.hostId;
}

std::uint64_t DeskLiveRuntime::statusReadCount() const
{
    return static_cast<std::uint64_t>(store_->statusReadCount());
}

std::optional<QString> DeskLiveRuntime::persistenceError() const
{
    return store_->persistenceError();
}

void DeskLiveRuntime::flushPersistenceBeforeTermination()
{
    store_->flushPersistenceBeforeTermination();
}

} // namespace pelorin
