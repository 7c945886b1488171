#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class RuntimeStore;

// The runtime store as the refresh loop drives it: runtime sessions and events of the given
// computers. Failures stay inside the store, which shows them itself.
class DeskRuntimeFeed : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    // The runtime store behind the feed, for views that rest on it; none for a feed without one.
    virtual std::shared_ptr<RuntimeStore> runtimeStore() const { return nullptr; }

    // Reads these computers and makes them the only ones followed.
    virtual QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) = 0;
    // Reads one computer and leaves the others followed as they are.
    virtual QCoro::Task<> refreshHost(Host host, CancellationToken token) = 0;

    // The host id the computer's runtime status last reported, as received.
    virtual std::optional<QString> statusHostID(const Host& host) const
    {
        static_cast<void>(host);
        return std::nullopt;
    }
    // Runtime status reads begun so far; a mark to ask later whether a newer one succeeded.
    virtual std::uint64_t statusReadCount() const { return 0; }

    // Set while the saved runtime state cannot be read or written.
    virtual std::optional<QString> persistenceError() const { return std::nullopt; }
    // For quitting: writes the last state before returning, turning no event loop.
    virtual void flushPersistenceBeforeTermination() {}
};

} // namespace pelorin
