/*
 * Two adapters put the live stores behind the interface the coordinator keeps and refreshes. Each
 * owns its store, passes the store's change signal on as its own and awaits the store's refresh;
 * `storeIn` leads back from a handout to the concrete store.
 */
#include "desktop/automation/DeskLiveAutomation.h"

namespace pelorin {

DeskLiveDriver::DeskLiveDriver(std::unique_ptr<DriverRuntimeStore> store, QObject* parent)
    : DeskAutomationStore(parent), store_(std::move(store))
{
    Q_ASSERT(store_);
    QObject::connect(store_.get(), &DriverRuntimeStore::changed, this, &DeskStore::changed);
}

DriverRuntimeStore* DeskLiveDriver::storeIn(const DeskDriverHandout& handout)
{
    // Null when the handout holds another type. The pointer is borrowed, since the adapter still
    // owns the store.
    const DeskLiveDriver* live = handout.as<DeskLiveDriver>();
    return live ? live->store_.get() : nullptr;
}

QCoro::Task<> DeskLiveDriver::refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token)
{
    // The store's refresh never overlaps itself and publishes what it read even when the
    // coordinator stops waiting, so the token only ends our wait.
    static_cast<void>(token);
    co_await store_->refresh(statusReadAfter);
}

DeskLiveCloudRuns::DeskLiveCloudRuns(std::unique_ptr<CloudRunsStore> store, QObject* parent)
    : DeskAutomationStore(parent), store_(std::move(store))
{
    Q_ASSERT(store_);
    QObject::connect(store_.get(), &CloudRunsStore::changed, this, &DeskStore::changed);
}

CloudRunsStore* DeskLiveCloudRuns::storeIn(const DeskCloudRunsHandout& handout)
{
    const DeskLiveCloudRuns* live = handout.as<DeskLiveCloudRuns>();
    return live ? live->store_.get() : nullptr;
}

QCoro::Task<> DeskLiveCloudRuns::refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token)
{
    // This store's refresh takes no arguments, so neither value affects it.
    static_cast<void>(statusReadAfter);
    static_cast<void>(token);
    co_await store_->refresh();
}

} // namespace pelorin
