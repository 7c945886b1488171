#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/GatewayHealth.h"
#include "client/models/Host.h"
#include "client/models/HostFeedIssue.h"
#include "client/models/HostedRows.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/UnifiedSession.h"
#include "client/models/UnifiedSessionProjection.h"
#include "client/networking/AgentsServing.h"
#include "client/networking/InventoryServing.h"
#include "client/store/HostInventoryConnection.h"
#include "client/store/RuntimeRefreshing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// The feeds of every saved computer: inventory sessions, agent rows, the last healthy gateway
// answer, the connection state, the times of the last good reads and the coverage of the last
// inventory, with one issue per computer and feed that failed or came back incomplete. A failed
// read keeps the computer's last good rows beside its issue.
//
// It reads only when asked, every computer and feed in parallel, and merges answers one at a time
// as they arrive, rows grouped by computer in the order of the host list given. A newer refresh
// drops what earlier ones still bring; a newer health read (or a refresh with the inventory) drops
// the health answers of earlier ones.
//
// Main thread only. The wall clock must outlive the store.
class MultiHostStore : public QObject {
    Q_OBJECT

public:
    enum class Feed {
        inventory = 1,  // each computer's inventory, and its health through the same client
        agents = 2,     // each computer's agent rows, when there is an agents factory
        runtime = 4,    // the runtime records of all given computers, when there is a runtime store
    };
    Q_DECLARE_FLAGS(Feeds, Feed)

    using InventoryFactory = std::function<std::shared_ptr<InventoryServing>(const Host&)>;
    using AgentsFactory = std::function<std::shared_ptr<AgentsServing>(const Host&)>;

    // Without `makeAgentsAPI` the agents feed is never read; without `runtime` neither is the
    // runtime. Nothing is read here.
    MultiHostStore(AgentsFactory makeAgentsAPI, std::shared_ptr<RuntimeRefreshing> runtime, InventoryFactory makeAPI,
                   WallClock& wall, QObject* parent = nullptr);

    const std::vector<HostedSession>& sessions() const { return sessions_; }
    const std::vector<HostedAgent>& agents() const { return agents_; }
    const std::map<QUuid, HostInventoryConnection>& connectionStates() const { return connectionStates_; }
    const std::map<QUuid, GatewayHealth>& health() const { return health_; }
    const std::vector<HostFeedIssue>& issues() const { return issues_; }
    const std::map<QUuid, QDateTime>& inventoryUpdated() const { return inventoryUpdated_; }
    const std::map<QUuid, std::vector<InventoryCoverage>>& inventoryCoverage() const { return inventoryCoverage_; }
    const std::map<QUuid, QDateTime>& agentsUpdated() const { return agentsUpdated_; }
    // True while the newest refresh runs.
    bool isLoading() const { return isLoading_; }
    const std::shared_ptr<RuntimeRefreshing>& runtime() const { return runtime_; }

    // Reads the given feeds of the given computers (each id once, in saved order) and forgets
    // every computer not among them. Never fails; returns when every read it started has been
    // merged or dropped. A cancelled `cancel` drops what is still to come.
    QCoro::Task<> refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken cancel = {});
    // Reads only the health of the given computers; forgets nobody.
    QCoro::Task<> refreshHealth(std::vector<Host> hosts, CancellationToken cancel = {});

    // Whether the computer has an issue of exactly this feed ("Sessions", "Agents" …).
    bool isStale(const QUuid& hostID, const QString& feed) const;

    // Every computer's sessions, inventory rows, agent rows and (with a runtime store) runtime
    // records merged into one ordered list. Built from the current readings at the first read after
    // a change and kept until the next one; the list lives until the store changes again. Only the
    // computers whose readings changed are merged again.
    const std::vector<UnifiedSession>& unifiedSessions() const;
    // The same list, shared: it stays as it is for as long as it is held, the store's next lists
    // being made apart from it, so a reader keeps it without copying its sessions.
    std::shared_ptr<const std::vector<UnifiedSession>> sharedSessions() const;
    // Grows whenever the list's sessions change in more than the times of their reads: what reads
    // the sessions for anything but their times reads them again only when it grows.
    quint64 sessionsRevision() const;
    // One computer's sessions as `unifiedSessions` lists them. Records join only within a computer,
    // so they are merged from its own alone: what shows one computer pays nothing for the others.
    std::vector<UnifiedSession> sessionsOf(const QUuid& hostID) const;
    // Merges a computer read for the first time now, for the next list of every computer's to take:
    // at fifty computers merging them all in that list's one build held the desk for tens of ms.
    // Nothing once that list is built, or for a computer merged into it before; whether it merged
    // any session.
    bool mergeAhead(const QUuid& hostID) const;
    // Grows whenever what the computer's sessions are merged from changes in more than the times
    // of its reads.
    quint64 sessionsRevision(const QUuid& hostID) const;

signals:
    // After any of the observable values changed, or the runtime store changed. A read that finds
    // a computer as it was moves only the time of its read, told once with the end of the refresh.
    void changed();

private:
    // What a health read can change of one computer; with its rows and coverage, all a read of
    // it shows besides the read's time.
    struct HeldHealth {
        std::optional<GatewayHealth> health;
        std::optional<HostInventoryConnection> state;
        std::vector<HostFeedIssue> issues;
        bool operator==(const HeldHealth&) const = default;
    };
    // A computer's issues re-recorded as they were move to the end of the list; inside a
    // refresh, that is told with its end, as the times of its reads are.
    enum class IssueOrder { told, toldLater };
    HeldHealth heldHealth(const QUuid& hostID, IssueOrder order = IssueOrder::told) const;
    void forgetAllBut(const std::map<QUuid, qint64>& hostOrder);
    // Each merge says whether it changed more than the time of the computer's last good read.
    bool mergeInventory(const Host& host, const Expected<InventorySnapshot, GatewayFailure>& read,
                        const std::map<QUuid, qint64>& hostOrder);
    bool mergeAgents(const Host& host, const Expected<std::vector<AgentRow>, GatewayFailure>& read,
                     const std::map<QUuid, qint64>& hostOrder);
    // Settles `health` and the "Health" issue; connection states are the caller's.
    void mergeHealth(const Host& host, const Expected<GatewayHealth, GatewayFailure>& read);
    QDateTime now() const;
    // Every change goes through here: it drops the merged list before observers hear of it.
    void announce();

    AgentsFactory makeAgentsAPI_;
    std::shared_ptr<RuntimeRefreshing> runtime_;
    InventoryFactory makeAPI_;
    WallClock& wall_;

    std::vector<HostedSession> sessions_;
    std::vector<HostedAgent> agents_;
    std::map<QUuid, HostInventoryConnection> connectionStates_;
    std::map<QUuid, GatewayHealth> health_;
    std::vector<HostFeedIssue> issues_;
    std::map<QUuid, QDateTime> inventoryUpdated_;
    std::map<QUuid, std::vector<InventoryCoverage>> inventoryCoverage_;
    std::map<QUuid, QDateTime> agentsUpdated_;
    bool isLoading_ = false;
    qint64 generation_ = 0;
    mutable std::shared_ptr<std::vector<UnifiedSession>> unified_;
    // Grows with each new reading of a computer's inventory or agent rows.
    std::map<QUuid, quint64> rowRevisions_;
    // The computers' places in the host list the rows are grouped by.
    std::map<QUuid, qint64> rowOrder_;
    // What one inventory or agent row joins others by, read from the row itself (which its
    // sessions hold anyway) when two are compared.
    struct RowJoin {
        std::variant<SharedRow<InventorySession>, SharedRow<AgentRow>> row;
        bool operator==(const RowJoin& other) const;
    };
    static std::vector<RowJoin> joinsOf(const std::vector<const HostedSession*>& inventory,
                                        const std::vector<const HostedAgent*>& agents);
    // What one computer's sessions in the last list were merged from besides its rows.
    struct MergedComputer {
        quint64 rowRevision = 0;
        std::vector<RowJoin> rowJoins;  // of its rows, in their order
        bool inventoryStale = false;
        bool agentsStale = false;
        std::optional<QDateTime> inventoryUpdated;
        std::optional<QDateTime> agentsUpdated;
        std::vector<HostedRuntimeSession> runtime;
    };
    mutable std::map<QUuid, MergedComputer> mergedComputers_;
    // Each computer that has inventory or agent rows, once or more; dropped whenever the rows change.
    mutable std::optional<std::vector<QUuid>> rowHosts_;
    // The last list handed out, set aside at a change: the sessions of the computers whose
    // readings did not change are taken from it.
    mutable std::shared_ptr<std::vector<UnifiedSession>> previous_;
    // The last list to build from, copied first when a reader still holds it.
    std::vector<UnifiedSession>& ownPrevious() const;
    mutable quint64 sessionsRevision_ = 0;
    // What one computer's sessions are merged from, times aside, as it stood when last asked of.
    struct ComputerSources {
        quint64 rows = 0;
        quint64 runtime = 0;
        bool inventoryStale = false;
        bool agentsStale = false;
        bool operator==(const ComputerSources&) const = default;
    };
    struct ComputerRevision {
        ComputerSources sources;
        quint64 revision = 0;
    };
    mutable std::map<QUuid, ComputerRevision> computerRevisions_;
    mutable quint64 computerRevisionCount_ = 0;
    ComputerSources sourcesOf(const QUuid& hostID) const;
    // One computer's sessions as `sessionsOf` last merged them, with all they were merged from.
    struct MergedAlone {
        struct From {
            ComputerSources sources;
            std::optional<QDateTime> inventoryUpdated;
            std::optional<QDateTime> agentsUpdated;
            std::vector<QDateTime> runtimeRead;  // of each runtime record, in their order
            bool operator==(const From&) const = default;
        };
        From from;
        UnifiedSessionProjection::OrderedList list;
        // Of the rows merged, made with a merge ahead: the first list of fifty computers made them
        // all at once.
        std::optional<std::vector<RowJoin>> rowJoins;
    };
    MergedAlone::From aloneFrom(const QUuid& hostID, const std::vector<HostedRuntimeSession>* runtime) const;
    // The computer's sessions as last merged alone, while what they were merged from holds; taken
    // either way.
    std::optional<UnifiedSessionProjection::OrderedList>
    takeMergedAlone(const QUuid& hostID, const std::vector<HostedRuntimeSession>* runtime) const;
    // The joins of the computer's rows as merged alone, while its rows are as they were then.
    std::optional<std::vector<RowJoin>> takeJoinsMergedAlone(const QUuid& hostID, quint64 rowRevision) const;
    // The computer's sessions merged alone from its current readings, or as held from them;
    // `withJoins`, with the joins of its rows too (for a merge ahead of the first list).
    const std::vector<UnifiedSession>& mergedAlone(const QUuid& hostID, bool withJoins = false) const;
    mutable std::map<QUuid, MergedAlone> mergedAlone_;
    qint64 healthGeneration_ = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MultiHostStore::Feeds)

} // namespace pelorin
