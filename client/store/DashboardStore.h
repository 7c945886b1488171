#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/Generation.h"
#include "client/models/ActiveWorkBoard.h"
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
// deadline, then the receipt again), its work board and unfinished work, and the owner's task
// changes on that board. Every screen that shows dashboard data shares it. UI thread only.
//
// A reading is published only while it is the latest load and its caller still wants it, and
// only when both receipts name the identity first seen for this computer and binding. A failed
// load keeps the previous reading, stamped stale, unless the failure casts doubt on who answered.
class DashboardStore : public QObject {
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

    // The work board as far as it is known for the current binding.
    struct Legacy {
        // The computer's board carries no per-card states, or it has no board route.
        std::optional<WorkObligationsStatus> obligations;
        bool operator==(const Legacy&) const = default;
    };
    struct NotRead {
        bool operator==(const NotRead&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    using ActiveWork = std::variant<Legacy, ActiveWorkBoard, NotRead, Unavailable>;

    // The owner's text or connection refused before anything is sent.
    enum class ActionRefusal { notOwner, noEvidence, tooManyEvidenceLines, evidenceLineTooLong, noReason, reasonTooLong };
    static QString message(ActionRefusal refusal);

    static constexpr int maximumEvidenceLines = 8;
    static constexpr qsizetype maximumEvidenceLineUnits = 500;
    static constexpr qsizetype maximumReasonUnits = 1000;
    static constexpr qsizetype maximumBoardProjects = 512;
    static constexpr std::size_t maximumBoardCards = 8192;
    static constexpr qsizetype maximumBoardIdCharacters = 256;
    static constexpr std::size_t maximumUnfinishedTasks = 4096;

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

    const ActiveWork& activeWork() const { return activeWork_; }
    // The board shown is the last good one; a later read of it failed.
    bool activeWorkStale() const { return activeWorkStale_; }
    const std::optional<WorkUnfinished>& unfinished() const { return unfinished_; }
    // None while unknown; false when the computer has no unfinished-work route.
    std::optional<bool> unfinishedSupported() const { return unfinishedSupported_; }
    // The id of the row whose change is being sent (until its board re-read has ended).
    const std::optional<QString>& actingOn() const { return actingOn_; }
    // The confirmation of the last confirmed change.
    const std::optional<QString>& actionMessage() const { return actionMessage_; }

    // Reads the board and the unfinished work of the computer and binding whose reading is on
    // screen, never of the sample computer. `now` times a built board; none means the wall clock.
    QCoro::Task<> loadBoard(Host host, QString binding, std::shared_ptr<const ActiveWorkServing> api,
                            IsCurrent isCurrent, std::function<QDateTime()> now = {}, CancellationToken cancel = {});

    // Task changes may be offered: the reading on screen is current and the owner's.
    bool canAct() const;

    // Each gives nothing once the change was confirmed (the sentence is then in actionMessage()),
    // or the owner's sentence. One change at a time; a change the computer may or may not have
    // recorded keeps its request identifier, so the owner's repeat is recorded at most once.
    QCoro::Task<std::optional<QString>> markDone(ActiveWorkRow row, QString evidence,
                                                 std::shared_ptr<const ActiveWorkServing> api, IsCurrent isCurrent);
    QCoro::Task<std::optional<QString>> drop(ActiveWorkRow row, QString reason,
                                             std::shared_ptr<const ActiveWorkServing> api, IsCurrent isCurrent);
    // Reopens a closed task, or sends a stopped one back for another attempt.
    QCoro::Task<std::optional<QString>> resume(ActiveWorkRow row, std::shared_ptr<const ActiveWorkServing> api,
                                               IsCurrent isCurrent);

    // The owner's evidence as lines: split at every kind of line break, trimmed of spaces and
    // tabs, empty lines dropped; at most 8, each at most 500 UTF-16 units.
    static Expected<std::vector<QString>, ActionRefusal> evidence(QStringView text);
    // The owner's reason, trimmed; at most 1,000 UTF-16 units.
    static Expected<QString, ActionRefusal> reason(QStringView text);
    // Whether an answered board is within the limits the screens lay out.
    static bool acceptable(const WorkBoard& board);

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
    using Sent = Expected<std::monostate, DashboardFailure>;
    using Send = std::function<QCoro::Task<Sent>(QString requestId)>;

    QDateTime now() const;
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
    void resetActiveWork(std::optional<QString> binding);
    QCoro::Task<std::optional<QString>> act(WorkOwnerAction action, ActiveWorkRow row,
                                            std::shared_ptr<const ActiveWorkServing> api, IsCurrent isCurrent,
                                            Send send);
    static QString recorded(WorkOwnerAction action, const ActiveWorkRow& row);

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
    ActiveWork activeWork_ = NotRead{};
    bool activeWorkStale_ = false;
    std::optional<WorkUnfinished> unfinished_;
    std::optional<bool> unfinishedSupported_;
    std::optional<QString> actingOn_;
    std::optional<QString> actionMessage_;
    Generation boardTicket_;
    std::optional<QString> boardBinding_;
    std::map<QString, QString> actionRequests_;
    std::set<QUuid> readers_;
    std::optional<LastRead> lastRead_;
};

} // namespace pelorin
