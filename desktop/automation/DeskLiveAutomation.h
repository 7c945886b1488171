#pragma once

#include "client/store/CloudRunsStore.h"
#include "client/store/DriverRuntimeStore.h"
#include "desktop/coordinator/DeskAutomationStore.h"

#include <memory>

namespace pelorin {

// A computer's driver runtime store as the coordinator keeps and refreshes it.
class DeskLiveDriver final : public DeskAutomationStore {
    Q_OBJECT

public:
    // `store` must not be null.
    explicit DeskLiveDriver(std::unique_ptr<DriverRuntimeStore> store, QObject* parent = nullptr);

    DriverRuntimeStore& store() const { return *store_; }
    // The driver runtime store a handout holds; none where a factory made another store.
    static DriverRuntimeStore* storeIn(const DeskDriverHandout& handout);

    const Host& host() const override { return store_->host(); }
    QCoro::Task<> refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token) override;

private:
    std::unique_ptr<DriverRuntimeStore> store_;
};

// A computer's cloud-runs store as the coordinator keeps and refreshes it.
class DeskLiveCloudRuns final : public DeskAutomationStore {
    Q_OBJECT

public:
    // `store` must not be null.
    explicit DeskLiveCloudRuns(std::unique_ptr<CloudRunsStore> store, QObject* parent = nullptr);

    CloudRunsStore& store() const { return *store_; }
    static CloudRunsStore* storeIn(const DeskCloudRunsHandout& handout);

    const Host& host() const override { return store_->host(); }
    QCoro::Task<> refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token) override;

private:
    std::unique_ptr<CloudRunsStore> store_;
};

} // namespace pelorin
