#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/SharedTask.h"
#include "client/core/async/TaskScope.h"
#include "desktop/terminal/OwnedTerminalSessionService.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalTmuxCommand.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace pelorin {

// What the scroll-back search reads of the workspace whose panes it searches, and what it tells it.
class TerminalWorkspaceHistorySite {
public:
    virtual ~TerminalWorkspaceHistorySite() = default;
    // Whether `generation` is the pane's active client; with `attached`, also that it is attached.
    virtual bool historyClientIsActive(const QUuid& paneID, const QUuid& generation, bool attached) const = 0;
    virtual const TerminalSessionRecord* historySession(const QUuid& paneID) const = 0;
    virtual std::shared_ptr<TerminalProcessRunning> historyRunner() const = 0;
    // None while tmux cannot be used.
    virtual std::unique_ptr<OwnedTerminalSessionService> historyService() const = 0;
    virtual QString historySocket() const = 0;
    virtual QUuid historyOwnerToken() const = 0;
    virtual bool historyTmuxAvailable() const = 0;
    // The generation of the pane's renderer; none while it has none.
    virtual std::optional<QUuid> historyRendererGeneration(const QUuid& paneID) const = 0;
    // Whether a reconnect holds the pane.
    virtual bool historyAttachReserved(const QUuid& paneID) const = 0;
    // Shown on the pane until its client changes.
    virtual void showHistoryStatus(const QUuid& paneID, QString message) = 0;
};

// Scroll-back search through tmux copy mode, and leaving copy mode again when a pane's client
// goes while a search may have left it there. UI thread only.
class TerminalWorkspaceHistory final : public QObject {
public:
    // Both must outlive this; its waiting tmux commands end when it goes.
    TerminalWorkspaceHistory(TerminalWorkspaceHistorySite& site, ContinuousClock& continuous);
    ~TerminalWorkspaceHistory() override;

    // Searches the pane's tmux scroll-back through copy mode; no query returns to live output and
    // gives `closed`. `generation` is the client generation the asking view belongs to.
    QCoro::Task<Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>>
    search(QUuid paneID, QUuid generation, std::optional<QString> query, bool forward, CancellationToken cancel = {});
    // The find bar could not leave copy mode; shown on the pane while that client is current.
    void reportCancelFailure(const QUuid& paneID, const QUuid& generation, const QString& message);

    // Panes a search may have left in copy mode.
    const std::set<QUuid>& panes() const { return panes_; }
    // The pane's client goes: leaves copy mode in the background, within a deadline.
    void cancelHistoryForTeardown(const QUuid& paneID);
    // A new client takes the pane: a leftover clean-up must not reach it, and copy mode is left behind.
    void dropCleanup(const QUuid& paneID);
    void forget(const QUuid& paneID) { panes_.erase(paneID); }

private:
    // A pane's teardown clean-up of copy mode, and the way to stop it.
    struct Cleanup {
        SharedTask<> task;
        CancellationSource cancel;
    };

    QCoro::Task<> leaveCopyModeAfterTeardown(QString socket, QString token, TerminalSessionRecord session,
                                             std::optional<QUuid> rendererGeneration, CancellationToken cancel);
    QCoro::Task<> watchCleanup(SharedTask<> cleanup, CancellationSource cancelCleanup);
    QCoro::Task<> expireCleanup(CancellationSource timer, CancellationSource cancelCleanup);
    // Whether nothing newer has taken the pane since its teardown cleanup began.
    bool cleanupIsCurrent(const QUuid& paneID, const TerminalSessionRecord& session,
                          const std::optional<QUuid>& rendererGeneration) const;

    TerminalWorkspaceHistorySite& site_;
    ContinuousClock& continuous_;
    std::set<QUuid> panes_;
    std::map<QUuid, Cleanup> cleanups_;
    TaskScope<TerminalWorkspaceHistory> scope_{this};
};

} // namespace pelorin
