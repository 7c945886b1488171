#pragma once

#include "base/FileError.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/RuntimeEvents.h"
#include "client/models/RuntimeReplayState.h"
#include "client/models/RuntimeStatus.h"
#include "client/store/RuntimeServing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// What the refresh reads and writes of the store it belongs to: the saved replay buffers and
// their writing, the receipts still open, the time, and word of a change.
class RuntimeRefreshSite {
public:
    virtual ~RuntimeRefreshSite() = default;
    // The runtime client of one computer.
    virtual std::shared_ptr<RuntimeServing> refreshAPI(const Host& host) const = 0;
    // The saved replay buffers, by RuntimeReplayState::key.
    virtual QMap<QString, RuntimeReplayState>& replayBuffers() = 0;
    // One unforced write of the saved state, whose buffers `changed` or not; gives its error.
    virtual QCoro::Task<std::optional<FileError>> saveReplayBuffers(bool changed) = 0;
    // Buffers were dropped: the saved state is written in a while.
    virtual void replayBuffersDropped() = 0;
    // Reads back the receipts of the computer's recorded operations that still need it.
    virtual QCoro::Task<> reconcileOpenOperations(Host host) = 0;
    virtual QDateTime refreshNow() const = 0;
    virtual void refreshChanged() = 0;
};

// The runtime store's reading of every followed computer: which computers and addresses it
// follows, one refresh at a time per computer and address (status, events into the saved replay
// buffer, every page of sessions), and what the passes read: the rows, each computer's status and
// the issue of its last failed pass.
class RuntimeRefresh final : public QObject {
public:
    // `site` outlives this. Does no input or output.
    explicit RuntimeRefresh(RuntimeRefreshSite& site);
    ~RuntimeRefresh() override;

    const std::vector<HostedRuntimeSession>& rows() const { return rows_; }
    // Grows each time one computer's rows change in more than their times; missing counts as 0.
    quint64 rowsRevision(const QUuid& hostID) const;
    const std::map<QUuid, RuntimeStatus>& statuses() const { return statuses_; }
    const std::map<QUuid, QString>& issues() const { return issues_; }

    // The unit of refresh work: the computer's id as upper-case UUID text, "|", its base URL as saved.
    static QString scopeOf(const Host& host);
    // Follows exactly these computers from now on, drops what belongs to computers or addresses no
    // longer listed (their saved replay buffers included), and refreshes every listed one; returns
    // when each per-computer call returned.
    QCoro::Task<> refresh(std::vector<Host> hosts);
    // One computer: joins a running refresh of its scope by asking for one more pass (and returns
    // at once), or starts one and waits for it. Never fails; failures land in issues().
    QCoro::Task<> refresh(Host host, CancellationToken caller = {});
    // Status reads started so far; the serial of the newest.
    qint64 statusReadCount() const { return statusReadCount_; }
    // Whether a status read numbered above `after` succeeded for the computer's current scope.
    bool hasStatusRead(const Host& host, qint64 after) const;
    // The currency test of an address: false once a full refresh dropped it or bound the
    // computer to another scope.
    bool endpointIsCurrent(const Host& host) const;
    // Whether the computer is current and bound to exactly `scope`.
    bool isBoundTo(const Host& host, const QString& scope) const;
    // Grows each time one of the computer's scopes is withdrawn; results of passes begun under an
    // older generation are dropped.
    qint64 refreshGeneration(const QUuid& hostID) const;
    bool refreshRunning(const QString& scope) const { return refreshTasks_.count(scope) != 0; }
    bool refreshPending(const QString& scope) const { return pendingRefreshes_.count(scope) != 0; }

    // A status read outside a pass, for an answer: binds the computer to the host's address, and
    // then keeps the status read. Tells nobody: the caller does.
    void bind(const Host& host);
    void keepStatus(const QUuid& hostID, const RuntimeStatus& status);

private:
    struct RefreshTask {
        quint64 run = 0;  // tells this task's entry from a later one of the same scope
        CancellationSource cancel;
    };
    struct StatusRead {
        QString scope;
        qint64 serial = 0;
    };
    QCoro::Task<> runRefresh(Host host, QString scope, quint64 run, CancellationToken cancel);
    QCoro::Task<> fetchRuntime(Host host, QString scope, qint64 generation, CancellationToken cancel);
    QCoro::Task<> refreshLater(Host host);
    bool refreshIsCurrent(const Host& host, qint64 generation, const CancellationToken& cancel) const;
    void invalidateRefresh(const QUuid& hostID, const std::optional<QString>& oldScope);
    // A failed pass, when still current: no status, every row of the computer stale, the issue set.
    void failPass(const Host& host, qint64 generation, const CancellationToken& cancel, const QString& issue);
    // Whether the computer's rows hold exactly these sessions, in order, none stale.
    bool holdsSessions(const Host& host, const std::vector<RuntimeSession>& sessions) const;

    RuntimeRefreshSite& site_;
    std::vector<HostedRuntimeSession> rows_;
    std::map<QUuid, quint64> rowRevisions_;
    std::map<QUuid, RuntimeStatus> statuses_;
    std::map<QUuid, QString> issues_;

    std::map<QString, RefreshTask> refreshTasks_;      // the running task of each scope
    std::set<QString> pendingRefreshes_;               // scopes asked again while their task ran
    std::map<QUuid, qint64> refreshGenerations_;       // missing counts as 0
    std::map<QUuid, QString> scopeByHost_;             // the scope each computer is bound to
    qint64 statusReadCount_ = 0;
    // A computer read again as it was moved only the times of its rows, not told yet.
    bool timesMoved_ = false;
    std::map<QUuid, StatusRead> statusReads_;          // behind each computer's last good pass
    std::optional<std::set<QString>> allowedScopes_;   // the last full list's scopes, once given
    quint64 refreshRuns_ = 0;
    // Tests put read sessions in place without a refresh.
    friend struct RuntimeStoreTestSeam;
    // Cancels every refresh task when the refresh goes; declared last so it goes first.
    TaskScope<RuntimeRefresh> refreshScope_{this};
};

} // namespace pelorin
