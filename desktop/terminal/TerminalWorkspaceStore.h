#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/SharedTask.h"
#include "client/core/async/TaskScope.h"
#include "desktop/coordinator/DeskTerminalPresentation.h"
#include "desktop/terminal/OwnedTerminalSessionService.h"
#include "desktop/terminal/TerminalJournal.h"
#include "desktop/terminal/TerminalOwnershipError.h"
#include "desktop/terminal/TerminalPaneClientCache.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalWorkspaceFocus.h"
#include "desktop/terminal/TerminalWorkspaceHistory.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/terminal/TerminalWorkspaceTexts.h"
#include "desktop/terminal/TerminalWorkspaceValues.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pelorin {

// The desk's one terminal workspace: the journaled record (tabs, split layouts, session
// records), what every pane shows, the bookkeeping of each pane's tmux client, and whether the
// journal and tmux can be used. UI thread only; emits changed() after every change of what the
// views read. It never ends a tmux session on its own: closing a pane, the window or the app
// leaves every session running on the private server, and the next start finds it again.
class TerminalWorkspaceStore final : public DeskTerminalPresentation,
                                     private TerminalWorkspaceFocusSite,
                                     private TerminalWorkspaceHistorySite {
    Q_OBJECT

public:
    // Called once, off the main thread; returns the names this computer may go by.
    using LocalHostNameProvider = std::function<QStringList()>;

    using KeyboardFocusRequest = TerminalKeyboardFocusRequest;

    // Reads and creates nothing: the journal is first read by restore(). `continuous` times the
    // store's own deadlines; without it they run on the system's continuous clock.
    TerminalWorkspaceStore(std::shared_ptr<TerminalJournalStoring> journal,
                           std::shared_ptr<TerminalProcessRunning> runner, QString socketBaseDirectory,
                           QProcessEnvironment environment, bool fixture, WallClock& wall,
                           LocalHostNameProvider localHostNameProvider = localHostNamesWithoutNetworkLookup);
    TerminalWorkspaceStore(std::shared_ptr<TerminalJournalStoring> journal,
                           std::shared_ptr<TerminalProcessRunning> runner, QString socketBaseDirectory,
                           QProcessEnvironment environment, bool fixture, WallClock& wall,
                           ContinuousClock& continuous,
                           LocalHostNameProvider localHostNameProvider = localHostNamesWithoutNetworkLookup);
    ~TerminalWorkspaceStore() override;

    // ---- published ----------------------------------------------------------------------------
    const TerminalWorkspaceRecord& record() const { return record_; }
    const TerminalJournalState& journalState() const { return journalState_; }
    const TerminalTmuxDependency& tmuxDependency() const { return tmuxDependency_; }
    const std::map<QUuid, TerminalPaneState>& paneStates() const { return paneStates_; }
    const std::optional<QUuid>& selectedTabID() const { return focus_.selectedTabID(); }
    const std::optional<KeyboardFocusRequest>& keyboardFocusRequest() const { return focus_.keyboardFocusRequest(); }
    const std::map<QUuid, TerminalLaunchSpec>& launchRequests() const { return launchRequests_; }
    const std::optional<TerminalNewSessionRequest>& newSessionRequest() const { return newSessionRequest_; }
    const std::optional<QUuid>& pendingEndConfirmation() const { return pendingEndConfirmation_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    const std::map<QUuid, QString>& paneStatusMessages() const { return paneStatusMessages_; }
    const std::set<QUuid>& historyPanes() const { return history_.panes(); }
    const std::map<QUuid, QString>& paneTitles() const { return paneTitles_; }
    const std::map<QUuid, QString>& paneDirectories() const { return paneDirectories_; }
    const std::map<QUuid, TerminalPaneGeometry>& paneGeometry() const { return paneGeometry_; }
    const std::map<QUuid, QUuid>& rendererGenerations() const { return rendererGenerations_; }

    // The sheet, the end confirmation and the status notice clear these when dismissed.
    void setNewSessionRequest(std::optional<TerminalNewSessionRequest> request);
    void setPendingEndConfirmation(std::optional<QUuid> paneID);
    void setStatusMessage(std::optional<QString> message);
    // What the pane bridge reports of a pane's program.
    void setPaneTitle(const QUuid& paneID, QString title);
    void setPaneDirectory(const QUuid& paneID, QString directory);
    void setPaneGeometry(const QUuid& paneID, TerminalPaneGeometry geometry);

    // ---- kept ---------------------------------------------------------------------------------
    const QProcessEnvironment& environment() const { return environment_; }
    bool isFixture() const { return isFixture_; }
    const std::set<QString>& localHostNames() const { return localHostNames_; }
    const QString& socketBaseDirectory() const { return socketBaseDirectory_; }
    TerminalPaneClientCache& paneClients() { return paneClients_; }

    // ---- gates --------------------------------------------------------------------------------
    bool canCreateSessions() const;
    bool canPerformWorkspaceActions() const;
    std::optional<QString> journalMessage() const;
    std::vector<TerminalSessionRecord> closedRunningSessions() const;
    // The private server's socket; a path too long for a socket is still given, and tmux refuses it.
    QString socketPath() const;

    // ---- restore and readiness ----------------------------------------------------------------
    // Restores once for the life of the store; every caller returns when that one run ended.
    QCoro::Task<> restore();
    QCoro::Task<> refreshTmuxDependency();
    // Moves an unreadable journal aside and starts afresh; only while the journal is corrupt.
    QCoro::Task<> resetSavedWorkspace();

    // ---- creating and placing sessions --------------------------------------------------------
    QCoro::Task<std::optional<QUuid>> createSession(QString workingDirectory, QString title, std::optional<QUuid> tabID,
                                                    std::optional<TerminalSplitDirection> splitInto,
                                                    std::optional<QUuid> splittingPaneID);
    QCoro::Task<std::optional<QUuid>> quickNewTab();
    QCoro::Task<std::optional<QUuid>> quickSplit(TerminalSplitDirection direction);
    void requestNewTab();

    // ---- closing, ending, reopening, replacing ------------------------------------------------
    // Takes a pane out of its tab; its tmux session keeps running and its record says so. A
    // session shown missing is marked lost, and an unconfirmed one known never to come is given up.
    void closePane(const QUuid& paneID);
    // Closes every pane of the tab, each on its own; the sessions keep running.
    void closeTab(const QUuid& tabID);
    // The only way a session is killed: a confirmed record whose receipt the live session matches.
    QCoro::Task<> endSession(QUuid sessionID);
    // Shows a session closed from the workspace again, in a tab of its own, and reconnects it.
    QCoro::Task<> reopenClosedSession(QUuid sessionID);
    // Closes the pane of an ended or lost session and starts a new one with its folder and title.
    QCoro::Task<std::optional<QUuid>> createReplacement(QUuid sessionID);

    // ---- reconnecting -------------------------------------------------------------------------
    // Attaches a new client to the pane's confirmed session; never creates one.
    QCoro::Task<> reconnect(QUuid paneID);

    // ---- tab selection and focus (TerminalWorkspaceFocus) -------------------------------------
    std::optional<TerminalTabRecord> selectedTab() const { return focus_.selectedTab(); }
    bool canNavigatePanes() const { return focus_.canNavigatePanes(); }
    void focus(const QUuid& paneID) { focus_.focus(paneID); }
    void requestKeyboardFocus(const QUuid& paneID) { focus_.requestKeyboardFocus(paneID); }
    void consumeKeyboardFocusRequest(const QUuid& requestID) { focus_.consumeKeyboardFocusRequest(requestID); }
    void selectTab(const QUuid& tabID, bool focusPane) { focus_.selectTab(tabID, focusPane); }
    void selectTab(int index) { focus_.selectTab(index); }
    void selectAdjacentTab(int offset) { focus_.selectAdjacentTab(offset); }
    void focusAdjacentPane(int offset) { focus_.focusAdjacentPane(offset); }

    // ---- scroll-back search (TerminalWorkspaceHistory) ----------------------------------------
    QCoro::Task<Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>>
    searchHistory(QUuid paneID, QUuid generation, std::optional<QString> query, bool forward,
                  CancellationToken cancel = {})
    {
        return history_.search(paneID, generation, std::move(query), forward, std::move(cancel));
    }
    void reportHistoryCancelFailure(const QUuid& paneID, const QUuid& generation, const QString& message)
    {
        history_.reportCancelFailure(paneID, generation, message);
    }

    // ---- pane clients -------------------------------------------------------------------------
    std::optional<TerminalLaunchSpec> takeLaunchSpec(const QUuid& paneID);
    QCoro::Task<> clientDidLaunch(QUuid paneID, QUuid generation);
    void clientDidDetach(const QUuid& paneID, const QUuid& generation);
    QCoro::Task<> clientDidExit(QUuid paneID, QUuid generation);
    void detachClient(const QUuid& paneID);
    QUuid rendererGeneration(const QUuid& paneID) const;
    // The pane coordinator's way to stop its client; teardown and closing run it.
    void setDetachHandler(const QUuid& paneID, std::function<void()> handler);
    void removeDetachHandler(const QUuid& paneID);

    // ---- reconciliation -----------------------------------------------------------------------
    QCoro::Task<> reconcile(QUuid paneID, std::function<void()> onJoin = {});

    // ---- teardown -----------------------------------------------------------------------------
    void presentationTeardown() override;

    // "localhost", the host name, and the part before its first dot; no network lookup.
    static QStringList localHostNamesWithoutNetworkLookup();
    // The same from a host name already read; none when reading it failed.
    static QStringList localHostNamesFrom(const std::optional<QByteArray>& hostName);

private:
    friend struct TerminalWorkspaceStoreTestSeam;  // tests reach the write-through and the record

    enum class ClientLifecycle { attached, detached, exited };

    // The private server's answer about one session name. `noServer`: nothing listens on the
    // socket, so no session of the workspace runs (a restart empties the socket folder).
    struct SessionProbe {
        enum class Kind { live, unknown, absent, noServer };
        Kind kind = Kind::unknown;
        std::optional<OwnedTerminalSessionService::LiveSession> live;
        std::optional<TerminalOwnershipError> refusal;

        static SessionProbe absent() { return {Kind::absent, std::nullopt, std::nullopt}; }
        static SessionProbe noServer() { return {Kind::noServer, std::nullopt, std::nullopt}; }
        static SessionProbe unknown(std::optional<TerminalOwnershipError> refusal = std::nullopt)
        {
            return {Kind::unknown, std::nullopt, std::move(refusal)};
        }
        static SessionProbe found(OwnedTerminalSessionService::LiveSession session)
        {
            return {Kind::live, std::move(session), std::nullopt};
        }
    };

    // What the focus reads and tells.
    TerminalWorkspaceRecord& focusRecord() override { return record_; }
    bool focusAllowed() const override { return canPerformWorkspaceActions(); }
    void saveFocus() override { persist(); }
    void focusChanged() override { emit changed(); }

    // What the scroll-back search reads and tells.
    bool historyClientIsActive(const QUuid& paneID, const QUuid& generation, bool attached) const override;
    const TerminalSessionRecord* historySession(const QUuid& paneID) const override { return sessionRecord(paneID); }
    std::shared_ptr<TerminalProcessRunning> historyRunner() const override { return runner_; }
    std::unique_ptr<OwnedTerminalSessionService> historyService() const override { return currentService(); }
    QString historySocket() const override { return socketPath(); }
    QUuid historyOwnerToken() const override { return record_.ownerToken; }
    bool historyTmuxAvailable() const override { return tmuxDependency_.isAvailable(); }
    std::optional<QUuid> historyRendererGeneration(const QUuid& paneID) const override;
    bool historyAttachReserved(const QUuid& paneID) const override { return attachReservations_.contains(paneID); }
    void showHistoryStatus(const QUuid& paneID, QString message) override;

    // ---- state, gates, write-through ----------------------------------------------------------
    QDateTime now() const;
    void setJournalState(TerminalJournalState state);
    bool persist();
    void apply(const TerminalJournalFailure& failure);
    void markEnded(const QUuid& sessionID, const QString& reason);
    std::unique_ptr<OwnedTerminalSessionService> currentService() const;
    void setPaneState(const QUuid& paneID, TerminalPaneState state);
    QCoro::Task<> lookUpLocalHostNames(LocalHostNameProvider provider);

    // ---- restore ------------------------------------------------------------------------------
    QCoro::Task<> performRestore();
    void loadJournal();
    void loadNavigationFixture();
    static QUuid navigationFixtureID(int tab);
    static QUuid navigationFixtureSessionID(int session);
    TerminalTmuxDependency fixtureTmuxDependency() const;
    QCoro::Task<> verifyRestoredSessions(std::vector<TerminalSessionRecord> sessions);
    QCoro::Task<> restoreLook(QUuid paneID);
    QCoro::Task<SessionProbe> probeSession(QString name);
    bool isPresented(const QUuid& paneID) const;

    // ---- sessions, placing, clients, reconciliation -------------------------------------------
    QCoro::Task<Expected<std::monostate, TerminalOwnershipError>> claimOwnedSocket(OwnedTerminalSessionService& service);
    QString uniqueSessionName(const QString& title) const;
    QString nextTitle(const TerminalSessionRecord& session) const;
    QString inheritedDirectory(const TerminalSessionRecord& session) const;
    void place(const TerminalSessionRecord& session, std::optional<QUuid> tabID,
               std::optional<TerminalSplitDirection> splitInto, std::optional<QUuid> splittingPaneID);
    void unplace(const TerminalSessionRecord& session);
    void publishLaunch(const TerminalSessionRecord& session, TerminalLaunchSpec::Purpose purpose, QUuid generation);
    bool settleTerminalEventGeneration(const QUuid& paneID, const QUuid& generation);
    void noteClient(ClientLifecycle lifecycle, const QUuid& paneID);
    QCoro::Task<> reconcilePasses(QUuid paneID);
    QCoro::Task<> reconcileOnce(QUuid paneID);
    std::optional<bool> confirmReceipt(const QUuid& sessionID, const OwnedTerminalSessionService::LiveSession& live);

    // ---- helpers ------------------------------------------------------------------------------
    // The sentence shown when no session can be created now.
    QString creationRefusal() const;
    const TerminalTabRecord* selectedTabRecord() const { return focus_.selectedTabRecord(); }
    const TerminalSessionRecord* sessionRecord(const QUuid& sessionID) const;
    // False when no tab holds the pane. A tab left empty goes, and the selection moves to the first.
    bool removePaneFromTabs(const QUuid& paneID, bool focusFirstOnScreen);
    // Pane states are written only for panes some tab shows.
    void writePaneState(const QUuid& paneID, TerminalPaneState state);
    // What an unconfirmed record's pane says: still possibly starting, or known never to come.
    QString unconfirmedMessage(const QUuid& sessionID) const;

    // Published (1-17).
    TerminalWorkspaceRecord record_;
    TerminalJournalState journalState_;
    TerminalTmuxDependency tmuxDependency_;
    std::map<QUuid, TerminalPaneState> paneStates_;
    TerminalWorkspaceFocus focus_{*this};
    std::map<QUuid, TerminalLaunchSpec> launchRequests_;
    std::optional<TerminalNewSessionRequest> newSessionRequest_;
    std::optional<QUuid> pendingEndConfirmation_;
    std::optional<QString> statusMessage_;
    std::map<QUuid, QString> paneStatusMessages_;
    std::map<QUuid, QString> paneTitles_;
    std::map<QUuid, QString> paneDirectories_;
    std::map<QUuid, TerminalPaneGeometry> paneGeometry_;
    std::map<QUuid, QUuid> rendererGenerations_;
    // Injected (18-24).
    std::shared_ptr<TerminalJournalStoring> journal_;
    std::shared_ptr<TerminalProcessRunning> runner_;
    QProcessEnvironment environment_;
    bool isFixture_ = false;
    std::set<QString> localHostNames_;
    std::optional<SharedTask<>> localHostNamesTask_;
    QString socketBaseDirectory_;
    // Clients and their generations (25-37).
    std::set<QUuid> creatingPanes_;
    std::map<QUuid, QUuid> attachReservations_;
    std::map<QUuid, QUuid> pendingLaunchGenerations_;
    std::map<QUuid, QUuid> activeClientGenerations_;
    std::map<QUuid, QUuid> currentClientGenerations_;
    std::map<QUuid, std::function<void()>> detachHandlers_;
    TerminalPaneClientCache paneClients_;
    QMetaObject::Connection willTerminateObserver_;
    std::optional<SharedTask<>> restoreTask_;
    std::map<QUuid, ClientLifecycle> clientLifecycle_;
    std::set<QUuid> resolvingPanes_;
    std::set<QUuid> resolutionQueued_;
    std::map<QUuid, SharedTask<>> reconcileTasks_;
    // Panes whose creating client this desk handed out: their session may still come while it runs.
    std::set<QUuid> createClientsHandedOut_;
    // Records awaiting confirmation whose session the private server lacked while no client of
    // this desk could make it: it will never appear, so closing the pane gives them up.
    std::set<QUuid> unfoundIntentions_;

    WallClock& wall_;
    ContinuousClock& continuous_;
    // Cancelled when the store goes, so its waiting tmux commands end with it.
    TaskScope<TerminalWorkspaceStore> scope_{this};
    // Last, so it goes first and its waiting tmux commands end while everything it reads is here.
    TerminalWorkspaceHistory history_{*this, continuous_};
};

} // namespace pelorin
