#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/Generation.h"
#include "client/models/ActiveWorkBoard.h"
#include "client/models/Host.h"
#include "client/models/UnfinishedWork.h"
#include "client/models/WorkBoard.h"
#include "client/models/WorkTaskActions.h"
#include "client/networking/DashboardServing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// What the work board reads of the dashboard reading it belongs to, and what it tells it.
class DashboardActiveWorkSite {
public:
    // The reading on screen, as far as the board needs it.
    struct Reading {
        Host host;
        QString binding;
        QString hostId;  // from the verified access receipt
        QString access;  // "owner" or "device"
        bool disconnected = false;  // a kept older reading
    };

    virtual ~DashboardActiveWorkSite() = default;
    virtual std::optional<Reading> boardReading() const = 0;
    // The wall clock's time, for a built board.
    virtual QDateTime boardNow() const = 0;
    virtual void activeWorkChanged() = 0;
};

// The work board and unfinished work of the computer and binding whose dashboard reading is on
// screen, and the owner's task changes on that board.
class DashboardActiveWork final : public QObject {
public:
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

    // The caller's test that it still wants what it asked for. Called on the UI thread at each
    // checkpoint.
    using IsCurrent = std::function<bool()>;

    // `site` outlives this. Does no input or output.
    explicit DashboardActiveWork(DashboardActiveWorkSite& site);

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

    // Forgets the board and everything tied to it, for `binding` (none: no binding yet); a running
    // read or change publishes nothing. Tells nobody: the caller does.
    void resetActiveWork(std::optional<QString> binding);

    // The owner's evidence as lines: split at every kind of line break, trimmed of spaces and
    // tabs, empty lines dropped; at most 8, each at most 500 UTF-16 units.
    static Expected<std::vector<QString>, ActionRefusal> evidence(QStringView text);
    // The owner's reason, trimmed; at most 1,000 UTF-16 units.
    static Expected<QString, ActionRefusal> reason(QStringView text);
    // Whether an answered board is within the limits the screens lay out.
    static bool acceptable(const WorkBoard& board);

private:
    using Sent = Expected<std::monostate, DashboardFailure>;
    using Send = std::function<QCoro::Task<Sent>(QString requestId)>;

    QCoro::Task<std::optional<QString>> act(WorkOwnerAction action, ActiveWorkRow row,
                                            std::shared_ptr<const ActiveWorkServing> api, IsCurrent isCurrent,
                                            Send send);
    static QString recorded(WorkOwnerAction action, const ActiveWorkRow& row);

    DashboardActiveWorkSite& site_;
    ActiveWork activeWork_ = NotRead{};
    bool activeWorkStale_ = false;
    std::optional<WorkUnfinished> unfinished_;
    std::optional<bool> unfinishedSupported_;
    std::optional<QString> actingOn_;
    std::optional<QString> actionMessage_;
    Generation boardTicket_;
    std::optional<QString> boardBinding_;
    std::map<QString, QString> actionRequests_;
};

} // namespace pelorin
