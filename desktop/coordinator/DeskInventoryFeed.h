#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/GatewayHealth.h"
#include "client/models/Host.h"
#include "client/models/HostFeedIssue.h"
#include "client/models/UnifiedSession.h"
#include "client/store/HostInventoryConnection.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The all-computers feed store as the refresh loop drives it: inventory sessions, agent rows and
// each computer's health. Failures stay inside the store.
class DeskInventoryFeed : public DeskStore {
    Q_OBJECT

public:
    struct Feeds {
        bool sessions = false;
        bool agents = false;
        bool any() const { return sessions || agents; }
        bool operator==(const Feeds&) const = default;
    };

    using DeskStore::DeskStore;

    // The health check of every given computer, in parallel.
    virtual QCoro::Task<> refreshHealth(std::vector<Host> hosts, CancellationToken token) = 0;
    // The requested feeds of every given computer; a sessions read brings health with it.
    virtual QCoro::Task<> refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token) = 0;

    // The last health reading of a computer.
    virtual std::optional<GatewayHealth> health(const QUuid& host) const = 0;

    // The computer's last connection state is offline.
    virtual bool reportsOffline(const QUuid& host) const
    {
        static_cast<void>(host);
        return false;
    }
    // All sessions of all computers, in a stable order; valid until the store next changes.
    virtual const std::vector<UnifiedSession>& unifiedSessions() const
    {
        static const std::vector<UnifiedSession> none;
        return none;
    }
    // The same list to keep without copying its sessions: it stays as it is while held. Here a copy
    // of it, for a feed that holds no shared list.
    virtual std::shared_ptr<const std::vector<UnifiedSession>> sharedSessions() const
    {
        return std::make_shared<const std::vector<UnifiedSession>>(unifiedSessions());
    }
    // Grows whenever the sessions change in more than the times of their reads; without one, every
    // reading of the sessions counts as new.
    virtual std::optional<quint64> sessionsRevision() const { return std::nullopt; }
    // One computer's sessions, in the same order; here taken from every computer's.
    virtual std::vector<UnifiedSession> sessionsOf(const QUuid& host) const
    {
        std::vector<UnifiedSession> sessions;
        for (const UnifiedSession& session : unifiedSessions())
            if (session.host.id == host)
                sessions.push_back(session);
        return sessions;
    }
    // Merges a computer's sessions ahead of the next list of every computer's, which takes them;
    // whether there was anything to merge.
    virtual bool mergeAhead(const QUuid& host) const
    {
        static_cast<void>(host);
        return false;
    }
    // Grows whenever that computer's sessions change in more than the times of their reads.
    virtual std::optional<quint64> sessionsRevision(const QUuid& host) const
    {
        static_cast<void>(host);
        return sessionsRevision();
    }
    // The feeds of saved computers that could not be read.
    virtual std::vector<HostFeedIssue> issues() const { return {}; }
    // Each computer's last connection state, and the time of its last inventory reading.
    virtual std::map<QUuid, HostInventoryConnection> connectionStates() const { return {}; }
    virtual std::map<QUuid, QDateTime> inventoryUpdated() const { return {}; }
};

} // namespace pelorin
