#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/DeskPortfolioRecords.h"
#include "client/models/Host.h"
#include "client/models/WorkBoard.h"
#include "client/networking/DeskPortfolioClientError.h"
#include "client/networking/DeskPortfolioReading.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

class DeskPortfolioCommands;
class DeskPortfolioPendingStoring;

// Everything the desk knows of the portfolio of all paired computers: the last readings of every
// computer's work board and ledger, the owner-control reads it holds, and the state of the owner's
// commands. One per Work place. UI thread only; emits changed() after every change of what it
// publishes.
//
// Nothing here is retried: a refresh reads every computer once, in parallel, and applies each
// computer's reading as it arrives; results whose generation is no longer current are dropped.
// Owner-control reads are matched to their start by the control generation and by the number of
// boards of their computer applied since, so a read that a newer board overtook is dropped.
class DeskPortfolioStore : public QObject {
    Q_OBJECT

public:
    // The computers that are current when asked (the coordinator's paired computers).
    using LiveHosts = std::function<std::vector<Host>()>;

    // `now` outlives the store. Without a journal (fixture mode) owner controls can be neither read
    // nor changed. Reads nothing from any computer; the journal is loaded once.
    DeskPortfolioStore(WallClock& now, std::shared_ptr<DeskPortfolioPendingStoring> pending,
                       DeskPortfolioClientFactory makeClient, QObject* parent = nullptr);
    ~DeskPortfolioStore() override;

    // --- Published values ---

    const DeskPortfolioSnapshot& snapshot() const { return snapshot_; }
    // A refresh is reading the computers.
    bool loading() const { return loading_; }
    // Held owner-control reads by control key.
    const std::map<QString, DeskPortfolioControlRead>& controls() const { return controls_; }
    // Held reads older than their computer's newest board: shown, not changeable until read again.
    const std::set<QString>& validatingControls() const { return validatingControls_; }
    // Why the last read of a control failed, by control key.
    const std::map<QString, QString>& controlIssues() const { return controlIssues_; }
    // The sentence for the last change or recovery; a later command replaces it.
    const std::optional<QString>& commandMessage() const { return commandMessage_; }
    // A change or a recovery runs.
    bool commandBusy() const { return commandBusy_; }
    // A saved command awaits confirmation, or the journal cannot be read: editors stay disabled.
    bool recoveryNeeded() const { return recoveryNeeded_; }

    // --- The portfolio ---

    // Reads every computer of `hosts` at once and applies each reading as it arrives. `at` is the
    // reception time to record (none: the clock when each reading is applied); `liveHosts`, when
    // given, is asked for the computers current now, and a difference from `hosts` switches to
    // them and drops what is still to come. Never fails. Cancelling `cancel` drops the results
    // still to come and the follow-up refresh.
    QCoro::Task<> refresh(std::vector<Host> hosts, std::optional<QDateTime> at = std::nullopt,
                          LiveHosts liveHosts = {}, CancellationToken cancel = {});

    // Every current computer's board is at most 120 s old, its last work read did not fail and
    // its record has not changed since. False without computers.
    bool boardsAreFresh() const;

    // Brings the store in line with the list of computers: readings, held reads and issues of
    // computers that left or whose name or address changed are dropped, and a running refresh
    // applies nothing more.
    void syncHosts(const std::vector<Host>& hosts);

    // --- Owner controls and command recovery ---

    // The computer's upper-case UUID text, "/", the project id's UTF-8 byte count, ":", the id,
    // "/", then the task id in the same form or "-" for the project itself. The counts keep keys
    // apart when ids hold "/" or ":".
    static QString controlKey(const Host& host, const QString& projectId, const std::optional<QString>& taskId);

    // The held read when it is still valid (at most 60 s old, for this target, plausible values),
    // else none.
    std::optional<DeskPortfolioControlRead> control(const Host& host, const QString& projectId,
                                                    const std::optional<QString>& taskId) const;

    // Reads one control from its computer; does nothing while a command runs, without a journal,
    // for a computer that is not current or whose board is not fresh. Never fails: a failure
    // lands in controlIssues.
    QCoro::Task<> loadControl(Host host, QString projectId, std::optional<QString> taskId);

    // Sends the owner's change of a task's priority (with a task id) or a project's weight (`value`
    // "1" to "5") through the journal, then reads the portfolio again. Never fails: the outcome
    // lands in commandMessage.
    QCoro::Task<> change(Host host, QString projectId, std::optional<QString> taskId, QString value);

    // Settles a saved command that was never confirmed, for the paired computers `hosts`: clears it
    // on a confirming receipt, sends it once more when the computer holds none. Never fails.
    QCoro::Task<> recoverPending(std::vector<Host> hosts);

signals:
    void changed();

private:
    bool boardIsFresh(const Host& host) const;
    bool boardIsFresh(const Host& host, const DeskPortfolioInputs& inputs, const QDateTime& now) const;
    bool isCurrentHost(const Host& host) const;
    QDateTime nowInstant() const;
    static QCoro::Task<DeskHostRead> read(std::shared_ptr<DeskPortfolioReading> client, CancellationToken cancel);
    // One computer's reading, applied as it arrives.
    void apply(const Host& host, DeskHostRead reading, std::optional<QDateTime> at);

    // Held reads of `host` that disagree with its new board go; those that agree wait for a new read.
    void revalidate(const Host& host, const WorkBoard& board);
    static bool boardMatchesControl(const WorkBoard& board, const DeskPortfolioControlRead& control);
    // After a failed command: recoveryNeeded follows the journal.
    void followJournal();
    QCoro::Task<> refreshAfterCommand();
    // A change or recovery is confirmed: its sentence, the portfolio read again, and the command over.
    QCoro::Task<> commandConfirmed(QString sentence);
    // A change or recovery failed: its sentence, and for a refusal the portfolio read again.
    QCoro::Task<> commandFailed(QString sentence, bool refused);
    qint64 workGenerationOf(const QUuid& hostId) const;

    WallClock& now_;
    DeskPortfolioClientFactory makeClient_;
    std::shared_ptr<DeskPortfolioPendingStoring> pending_;
    std::shared_ptr<DeskPortfolioCommands> commands_;

    DeskPortfolioSnapshot snapshot_;
    bool loading_ = false;
    std::map<QString, DeskPortfolioControlRead> controls_;
    std::set<QString> validatingControls_;
    std::map<QString, QString> controlIssues_;
    std::optional<QString> commandMessage_;
    bool commandBusy_ = false;
    bool recoveryNeeded_ = false;

    qint64 generation_ = 0;
    qint64 controlGeneration_ = 0;
    std::map<QUuid, qint64> workGeneration_;
    std::vector<Host> currentHosts_;
    bool refreshPending_ = false;
};

} // namespace pelorin
