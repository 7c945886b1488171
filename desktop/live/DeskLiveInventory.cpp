/*
 * Adapts MultiHostStore to the feed interface the coordinator uses: the store's change signal is
 * passed on, refreshes are forwarded and queries are answered from what the store holds. A refresh
 * that included sessions ends by telling freedMemory_ which computers are connected, and that may
 * start a release.
 */
#include "desktop/live/DeskLiveInventory.h"

#include <QPointer>

namespace pelorin {

DeskLiveInventory::DeskLiveInventory(std::unique_ptr<MultiHostStore> store, QObject* parent,
                                     DeskFreedMemory::Release freedMemory)
    : DeskInventoryFeed(parent), store_(std::move(store)), freedMemory_(std::move(freedMemory))
{
    Q_ASSERT(store_);
    QObject::connect(store_.get(), &MultiHostStore::changed, this, &DeskStore::changed);
}

DeskLiveInventory::~DeskLiveInventory() = default;

QCoro::Task<> DeskLiveInventory::refreshHealth(std::vector<Host> hosts, CancellationToken token)
{
    return store_->refreshHealth(std::move(hosts), std::move(token));
}

QCoro::Task<> DeskLiveInventory::refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token)
{
    // This object may be destroyed while the store's read is suspended, so no member may be
    // touched after the await until `self` has been checked. A read that was cancelled or left out
    // the sessions is not reported, and so does not count towards a release.
    const QPointer self(this);
    co_await store_->refresh(std::move(hosts), storeFeeds(feeds), token);
    if (!self || token.isCancelled() || !feeds.sessions)
        co_return;
    std::set<QUuid> answered;
    for (const auto& [host, state] : store_->connectionStates()) {
        if (state.kind() == HostInventoryConnection::Kind::connected)
            answered.insert(host);
    }
    freedMemory_.afterRead(std::move(answered));
}

MultiHostStore::Feeds DeskLiveInventory::storeFeeds(Feeds feeds)
{
    MultiHostStore::Feeds out;
    if (feeds.sessions)
        out |= MultiHostStore::Feed::inventory;
    if (feeds.agents)
        out |= MultiHostStore::Feed::agents;
    return out;
}

std::optional<GatewayHealth> DeskLiveInventory::health(const QUuid& host) const
{
    const auto& health = store_->health();
    const auto found = health.find(host);
    if (found == health.end())
        return std::nullopt;
    return found->second;
}

bool DeskLiveInventory::reportsOffline(const QUuid& host) const
{
    const auto& states = store_->connectionStates();
    const auto found = states.find(host);
    // A computer without a recorded state gives false: not known is not the same as offline.
    return found != states.end() && found->second.kind() == HostInventoryConnection::Kind::offline;
}

const std::vector<UnifiedSession>& DeskLiveInventory::unifiedSessions() const
{
    return store_->unifiedSessions();
}

} // namespace pelorin
