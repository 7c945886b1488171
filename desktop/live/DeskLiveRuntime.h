#pragma once

#include "client/store/RuntimeStore.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"

#include <memory>

namespace pelorin {

// The runtime store as the coordinator drives it. The store itself is shared with what rests on
// it: the feed store, and the stores later built over runtime sessions.
class DeskLiveRuntime : public DeskRuntimeFeed {
    Q_OBJECT

public:
    // `store` must not be null.
    explicit DeskLiveRuntime(std::shared_ptr<RuntimeStore> store, QObject* parent = nullptr);

    const std::shared_ptr<RuntimeStore>& store() const { return store_; }
    std::shared_ptr<RuntimeStore> runtimeStore() const override { return store_; }

    // Each returns when the store's pass ended, or at once when the token is cancelled: the
    // store's pass then runs on to its end by itself.
    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refreshHost(Host host, CancellationToken token) override;
    std::optional<QString> statusHostID(const Host& host) const override;
    std::uint64_t statusReadCount() const override;
    std::optional<QString> persistenceError() const override;
    void flushPersistenceBeforeTermination() override;

private:
    std::shared_ptr<RuntimeStore> store_;
};

} // namespace pelorin
