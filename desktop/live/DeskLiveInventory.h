#pragma once

#include "client/store/MultiHostStore.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/live/DeskFreedMemory.h"

#include <memory>
#include <set>

namespace pelorin {

// The feed store of every computer as the coordinator drives it. It reads inventory and agents
// only: the coordinator reads the runtime itself, once per pass, beside it.
class DeskLiveInventory : public DeskInventoryFeed {
    Q_OBJECT

public:
    // `store` must not be null.
    // After each read of the sessions, `freedMemory` hears which computers answered.
    explicit DeskLiveInventory(std::unique_ptr<MultiHostStore> store, QObject* parent = nullptr,
                               DeskFreedMemory::Release freedMemory = {});
    ~DeskLiveInventory() override;

    MultiHostStore& store() const { return *store_; }

    QCoro::Task<> refreshHealth(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token) override;
    std::optional<GatewayHealth> health(const QUuid& host) const override;
    bool reportsOffline(const QUuid& host) const override;
    const std::vector<UnifiedSession>& unifiedSessions() const override;
    std::shared_ptr<const std::vector<UnifiedSession>> sharedSessions() const override
    {
        return store_->sharedSessions();
    }
    std::optional<quint64> sessionsRevision() const override { return store_->sessionsRevision(); }
    std::vector<UnifiedSession> sessionsOf(const QUuid& host) const override { return store_->sessionsOf(host); }
    bool mergeAhead(const QUuid& host) const override { return store_->mergeAhead(host); }
    std::optional<quint64> sessionsRevision(const QUuid& host) const override
    {
        return store_->sessionsRevision(host);
    }
    std::vector<HostFeedIssue> issues() const override { return store_->issues(); }
    std::map<QUuid, HostInventoryConnection> connectionStates() const override { return store_->connectionStates(); }
    std::map<QUuid, QDateTime> inventoryUpdated() const override { return store_->inventoryUpdated(); }

    // The feed store's flags for the coordinator's feeds; never the runtime.
    static MultiHostStore::Feeds storeFeeds(Feeds feeds);

private:
    std::unique_ptr<MultiHostStore> store_;
    DeskFreedMemory freedMemory_;
};

} // namespace pelorin
