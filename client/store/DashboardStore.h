#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/Generation.h"
#include "client/models/CodexAccounts.h"
#include "client/models/DashboardCapacityResponse.h"
#include "client/models/DashboardOverview.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/Host.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/UnfinishedWork.h"
#include "client/models/WorkBoard.h"
#include "client/models/WorkTaskActions.h"
#include "client/networking/DashboardServing.h"
#include "client/store/DashboardActiveWork.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pelorin {

// The one store behind everything the desk shows of a computer's dashboard: one reading of the
// selected computer (its access receipt, then five sections side by side under the caller's
// deadline, then the receipt again), and, held as a part of its own (DashboardActiveWork), its work
// board and unfinished work and the owner's task changes on that board. Every screen that shows
// dashboard data shares it. UI thread only.
//
// A reading is published only while it is the latest load and its caller still wants it, and
// only when both receipts name the identity first seen for this computer and binding. A failed
// load keeps the previous reading, stamped stale, unless the failure casts doubt on who answered.
class DashboardStore : public QObject, private DashboardActiveWorkSite {
    Q_OBJECT

public:
    // One published reading.
    struct Snapshot {
        Host host;
        QString binding;
        QString hostId;   // from the verified access receipt
        QString access;   // "owner" or "device"
        std::optional<DashboardOverview> overview;  // none when that read failed
        std::optional<DashboardCapacityResponse> capacity;
        std::optional<ProviderCatalogResponse> providers;
        std::optional<CodexAccountsResponse> codex;
        std::optional<ManagedLaunchOptions> zorevu;
        QDateTime checkedAt;
        // Set on a kept older reading: when the latest load that failed to replace it ended.
        std::optional<QDateTime> disconnectedAt;

        // Whether any section is missing or says it is incomplete.
        bool partial() const;

        bool operator==(const Snapshot&) const = default;
    };

    // The work board's own words, under the names the screens know them by.
    using Legacy = DashboardActiveWork::Legacy;
    using NotRead = DashboardActiveWork::NotRead;
    using Unavailable = DashboardActiveWork::Unavailable;
    using ActiveWork = DashboardActiveWork::ActiveWork;
    using ActionRefusal = DashboardActiveWork::ActionRefusal;
    static QString message(ActionRefusal refusal) { return DashboardActiveWork::message(refusal); }

    static constexpr int maximumEvidenceLines = DashboardActiveWork::maximumEvidenceLines;
    static constexpr qsizetype maximumEvidenceLineUnits = DashboardActiveWork::maximumEvidenceLineUnits;
    static constexpr qsizetype maximumReasonUnits = DashboardActiveWork::maximumReasonUnits;
    static constexpr qsizetype maximumBoardProjects = DashboardActiveWork::maximumBoardProjects;
    static constexpr std::size_t maximumBoardCards = DashboardActiveWork::maximumBoardCards;
    static constexpr qsizetype maximumBoardIdCharacters = DashboardActiveWork::maximumBoardIdCharacters;
    static constexpr std::size_t maximumUnfinishedTasks = DashboardActiveWork::maximumUnfinishedTasks;

    // The caller's test that it still wants what it asked for (the same computer, connection and
    // token are selected). Called on the UI thread at each checkpoint.
    using IsCurrent = std::function<bool()>;

    // The clocks outlive the store.
    DashboardStore(WallClock& wall, ContinuousClock& continuous, QObject* parent = nullptr);

    // --- The reading ---

    const std::optional<Snapshot>& snapshot() const { return snapshot_; }
    bool loading() const { return loading_; }
    // The sentence about the last reading (partial, stale or failed), if any.
    const std::optional<QString>& message() const { return message_; }

    // Whether a screen showing `binding` should load now: not while that binding is loading, and
    // otherwise unless the last load of it ended less than `within` ago.
    bool shouldRead(const QString& binding, const QDateTime& now, std::chrono::milliseconds within) const;

    // Reads `host` through `api` and publishes the outcome. Never fails; the outcome lands in the
    // published state. `deadline` runs on the continuous clock.
    QCoro::Task<> load(Host host, QString binding, std::shared_ptr<const DashboardServing> api,
                       std::chrono::milliseconds deadline, IsCurrent isCurrent, CancellationToken cancel = {});

    // Forgets the reading and everything tied to it; a running load publishes nothing.
    void invalidate();

    // The screens showing this store's data. The screen that takes out the last one invalidates.
    void addReader(const QUuid& reader) { readers_.insert(reader); }
    // True when no reader is left.
    bool removeReader(const QUuid& reader)
    {
        readers_.erase(reader);
        return readers_.empty();
    }

    // --- The work board and the owner's task changes ---

    // Its board, unfinished work and task changes, from DashboardActiveWork.
    const ActiveWork& activeWork() const { return work_.activeWork(); }
    bool activeWorkStale() const { return work_.activeWorkStale(); }
    const std::optional<WorkUnfinished>& unfinished() const { return work_.unfinished(); }
    std::optional<bool> unfinishedSupported() const { return work_.unfinishedSupported(); }
    const std::optional<QString>& actingOn() const { return work_.actingOn(); }
    const std::optional<QString>& actionMessage() const { return work_.actionMessage(); }
    QCoro::Task<> loadBoard(Host host, QString binding, std::shared_ptr<const ActiveWorkServing> api,
                            IsCurrent isCurrent, std::function<QDateTime()> now = {}, CancellationToken cancel = {})
    {
        return work_.loadBoard(std::move(host), std::move(binding), std::move(api), std::move(isCurrent),
                               std::move(now), std::move(cancel));
    }
    bool canAct() const { return work_.canAct(); }
    QCoro::Task<std::optional<QString>> markDone(ActiveWorkRow row, QString evidence,
                                                 std::shared_ptr<const ActiveWorkServing> api, IsCurrent isCurrent)
    {
        return work_.markDone(std::move(row), std::move(evidence), std::move(api), std::move(isCurrent));
    }
    QCoro::Task<std::optional<QString>> drop(ActiveWorkRow row, QString reason,
                                             std::shared_ptr<const ActiveWorkServing> api, IsCurrent isCurrent)
    {
        return work_.drop(std::move(row), std::move(reason), std::move(api), std::move(isCurrent));
    }
    QCoro::Task<std::optional<QString>> resume(ActiveWorkRow row, std::shared_ptr<const ActiveWorkServing> api,
                                               IsCurrent isCurrent)
    {
        return work_.resume(std::move(row), std::move(api), std::move(isCurrent));
    }

    static Expected<std::vector<QString>, ActionRefusal> evidence(QStringView text)
    {
        return DashboardActiveWork::evidence(text);
    }
    static Expected<QString, ActionRefusal> reason(QStringView text) { return DashboardActiveWork::reason(text); }
    static bool acceptable(const WorkBoard& board) { return DashboardActiveWork::acceptable(board); }

signals:
    // After any published field changed.
    void changed();

private:
    struct Identity {
        QString hostId;
        QString access;
        bool operator==(const Identity&) const = default;
    };
    struct VerifiedAccess {
        Host host;
        QString binding;
        DeviceAccessReceipt receipt;
    };
    struct LastRead {
        QString binding;
        QDateTime at;
    };
    enum class LoadFailure { cancelled, identityChanged, invalidResponse, timedOut, other };
    using LoadOutcome = Expected<std::monostate, LoadFailure>;

    QDateTime now() const;
    std::optional<Reading> boardReading() const override;
    QDateTime boardNow() const override { return now(); }
    void activeWorkChanged() override { emit changed(); }
    // The reading against a timer on the continuous clock; the first to end decides, and the
    // other is stopped before this returns.
    QCoro::Task<LoadOutcome> withDeadline(std::chrono::milliseconds deadline,
                                          std::function<QCoro::Task<LoadOutcome>(CancellationToken)> reading,
                                          CancellationToken cancel);
    static QCoro::Task<LoadOutcome> timer(ContinuousClock& clock, std::chrono::milliseconds deadline,
                                          CancellationToken cancel);
    QCoro::Task<LoadOutcome> read(Host host, QString binding, std::shared_ptr<const DashboardServing> api,
                                  Generation::Ticket ticket, IsCurrent isCurrent,
                                  std::optional<DeviceAccessReceipt> reusable, CancellationToken cancel);

    WallClock& wall_;
    ContinuousClock& continuous_;

    std::optional<Snapshot> snapshot_;
    bool loading_ = false;
    std::optional<QString> message_;
    Generation generation_;
    std::optional<Host> pinnedHost_;
    std::optional<QString> pinnedBinding_;
    std::optional<Identity> pinnedIdentity_;
    std::optional<VerifiedAccess> verifiedAccess_;
    std::set<QUuid> readers_;
    std::optional<LastRead> lastRead_;
    DashboardActiveWork work_{*this};
};

} // namespace pelorin
