#include "desktop/live/DeskLiveInventory.h"

namespace pelorin {

DeskLiveInventory::DeskLiveInventory(std::unique_ptr<MultiHostStore> store, QObject* parent)
    : DeskInventoryFeed(parent), store_(std::move(store))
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
    return store_->refresh(std::move(hosts), storeFeeds(feeds), std::move(token));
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
    return found != states.end() && found->second.kind() == HostInventoryConnection::Kind::offline;
}

const std::vector<UnifiedSession>& DeskLiveInventory::unifiedSessions() const
{
    return store_->unifiedSessions();
}

} // namespace pelorin
