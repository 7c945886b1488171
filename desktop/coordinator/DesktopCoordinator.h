#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/OncePerTurn.h"
#include "client/core/async/RealClock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/ActiveWorkBoard.h"
#include "client/models/Host.h"
#include "client/networking/LeadActivityAPI.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinSocketProtocol.h"
#include "desktop/coordinator/DeskNavigator.h"
#include "client/models/SessionDestination.h"
#include "desktop/coordinator/DeskAutomationStore.h"
#include "desktop/coordinator/DeskHandoff.h"
#include "desktop/coordinator/DeskHandoffHosts.h"
#include "desktop/coordinator/DeskManagedLaunchSite.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/coordinator/DeskRefresh.h"
#include "desktop/coordinator/DeskRefreshLoop.h"
#include "desktop/handoff/DesktopHandoffResolver.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "desktop/coordinator/DeskSettingsSite.h"
#include "desktop/coordinator/DeskSocketFollower.h"
#include "desktop/coordinator/DeskSocketRefreshQueue.h"
#include "desktop/coordinator/DeskStorage.h"
#include "desktop/coordinator/DeskStoreFactory.h"
#include "desktop/coordinator/DeskTodaySite.h"
#include "desktop/coordinator/DeskWaitingAlerts.h"
#include "desktop/coordinator/DeskWindows.h"
#include "desktop/coordinator/DeskWorkSite.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/models/DeviceAccessRecords.h"
#include "desktop/coordinator/QuestionAlertsPermissionReading.h"
#include "desktop/coordinator/pairing/DeskConnectionState.h"
#include "desktop/coordinator/pairing/DeskPairing.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

class CompanionClient;
class HostStore;
class LocalOwnerConnector;
class PreferencesStore;
class RavlinAPI;
class SecretStore;

// The one central object of the desk: it builds and owns every store for the life of the app,
// holds the navigation state and the set of open desk windows, and runs the refresh loop that
// keeps every paired computer's picture current while a window is attached. Main thread only;
// every member runs there. Views observe changed(), which also forwards the changes of the
// stores views read through the coordinator.
//
// The constructor starts only the read of the saved pairing records; the loop starts with the
// first window that attaches.
//
// DesktopCoordinator.cpp builds it and answers for its stores, its paired computers and their
// saved changes, and for what the loop reads; its parts are classes of their own: `DeskNavigator`
// (where the window is), `DeskWindows` (the windows the loop runs for), `DeskRefreshLoop` (when
// and how often the computers are read), `DeskSocketFollower` (the live sockets),
// `DeskWaitingAlerts` (the question alerts), `DeskHandoff` (opening work and a phone handoff) with
// `DeskHandoffHosts` (the gateway ids a phone handoff names), and `DeskPairing` and
// `LocalOwnerConnector` (connecting computers). The views reach it through sites of their own
// (`DeskSettingsSite`, `DeskWorkSite`, `DeskTodaySite` and the sites they hold,
// `DeskManagedLaunchSite`), which it answers itself.
class DesktopCoordinator : public QObject, public virtual DeskSettingsSite, public virtual DeskWorkSite,
                           public virtual DeskTodaySite, public virtual DeskManagedLaunchSite,
                           private DeskNavigatorSite, private DeskWindowsSite,
                           private DeskSocketFollowerSite, private DeskRefreshLoopSite, private DeskHandoffSite {
    Q_OBJECT

public:
    // What the start-up may choose; anything left absent takes the default named beside it.
    struct Options {
        // Absent: storageDefaults(fixture).
        std::shared_ptr<PreferencesStore> defaults;
        // Absent: in memory in fixture mode, else the desk's keyring store.
        std::shared_ptr<SecretStore> secrets;
        // Absent: the store factory's live socket; none are opened in fixture mode.
        std::function<std::shared_ptr<RavlinSocketProtocol>(const Host&)> makeSocket;
        // Absent: the state folder, $XDG_DATA_HOME/VantraDesktop.
        std::optional<QString> storageDirectory;
        DeskRefreshCadence cadence = DeskRefreshCadence::standard();
        bool fixture = false;
        // Absent: the store factory's live alerts, except in fixture mode (no alerts).
        std::function<std::unique_ptr<DeskQuestionAlerts>(std::function<bool()> isFrontmost)> makeAlerts;
        // Absent: none in fixture mode, else the session bus reader.
        std::shared_ptr<QuestionAlertsPermissionReading> alertsPermission;
        // Read for the fixture switch and the default folders; the terminal workspace keeps all of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    // What the coordinator is built on. The clocks must outlive it.
    struct Platform {
        // Dates: the route ledger and the time of the last published read.
        WallClock& wall;
        // The loop's waits, which must count through suspend.
        ContinuousClock& continuous;
        // Every request and socket of the desk goes through it.
        std::shared_ptr<MacGatewayTransportHub> transports;
        std::shared_ptr<DeskStoreFactory> stores;
        // Spans of the checks of this computer's own service. Absent: the system's monotonic clock.
        MonotonicClock* monotonic = nullptr;
    };

    // The last successful access verification of a computer.
    using VerifiedAccess = DeskPairing::VerifiedAccess;

    static constexpr QLatin1StringView fixtureSwitch{"RAVLIN_DESKTOP_TESTING"};
    // Each paired computer whose gateway id the desk has seen, keyed by "<id>|<base URL>".
    static constexpr QLatin1StringView handoffHostsKey{"desktop.handoff-hosts.v1"};
    // How old a reading may be for a computer to count as connected while a window is visible.
    static constexpr double visibleFreshness = DeskRefreshLoop::visibleFreshness;

    DesktopCoordinator(Options options, Platform platform, QObject* parent = nullptr);
    ~DesktopCoordinator() override;

    // The preferences used when none are given: the standard ones, or in fixture mode a fresh
    // private suite of their own.
    static std::shared_ptr<PreferencesStore> storageDefaults(bool isolated);

    // Where credential-restore failures are logged: the desk's "keychain" category.
    static const QLoggingCategory& keychainLog();

    // ---- mode and owned stores ----
    bool fixture() const override { return fixture_; }
    // The wall clock the desk reads "now" from; views that redraw at moments sleep on it.
    WallClock& wall() const override { return wall_; }
    // The clock that counts through suspend; places' read loops sleep on it.
    ContinuousClock& continuous() const override { return continuous_; }
    // Every gateway request of the desk goes through it.
    const std::shared_ptr<MacGatewayTransportHub>& transports() const override { return transports_; }
    const std::shared_ptr<SecretStore>& sharedSecrets() const override { return secrets_; }
    bool connectsSockets() const { return connectsSockets_; }
    bool runsRefreshLoop() const { return runsRefreshLoop_; }
    const DeskStorage& storage() const { return storage_; }
    const DeskRefreshCadence& cadence() const { return cadence_; }
    SecretStore& secrets() const override { return *secrets_; }
    PreferencesStore& connectionDefaults() const override { return *connectionDefaults_; }
    // For what must keep the preferences beyond the coordinator.
    const std::shared_ptr<PreferencesStore>& sharedConnectionDefaults() const { return connectionDefaults_; }
    HostStore& hosts() const override { return *hosts_; }
    DeskRuntimeFeed& runtime() const override { return *runtime_; }
    DeskQuestionFeed& inbox() const override { return *inbox_; }
    DeskStore& advice() const { return *advice_; }
    DeskStore& questions() const { return *questions_; }
    DeskInventoryFeed& inventory() const override { return *inventory_; }
    OwnerOutbox& ownerOutbox() const { return *ownerOutbox_; }
    DeskConversationFeed& conversation() const override { return *conversation_; }
    DeskTerminalPresentation& terminal() const override { return *terminal_; }
    // The same stores by the types the places use them as; none where the factory made another.
    DeskDecisionInbox* decisionInbox() const override { return inbox_.as<DeskDecisionInbox>(); }
    QuestionWorkspace* questionWorkspace() const override { return questions_.as<QuestionWorkspace>(); }
    // What a question the desk opens elsewhere selects the questions sheet's row through.
    DeskQuestionWorkspace* questionHandoff() const override { return questions_.as<DeskQuestionWorkspace>(); }
    LeadConversationStore* leadConversation() const override { return conversation_.as<LeadConversationStore>(); }
    TerminalWorkspaceStore* terminalWorkspace() const override { return terminal_.as<TerminalWorkspaceStore>(); }
    DashboardStore& dashboard() override;
    // The setup model of this computer's own service, made on first use.
    LocalGatewaySetup& localGatewaySetup();
    // The same model by its own type; none where the factory made another.
    LocalGatewaySetupModel* localGatewaySetupModel();
    // Work › Portfolio's stores, made on first use.
    DeskStore& portfolio();
    DeskPortfolioWork* portfolioWork() override;
    bool hasAlerts() const { return alerts_ != nullptr; }
    const std::shared_ptr<QuestionAlertsPermissionReading>& alertsPermission() const { return alertsPermission_; }

    // The saved computers without the sample computer, in saved order.
    std::vector<Host> pairedHosts() const override;
    // Before the first full reading of paired computers has been published.
    bool isConnecting() const;
    // The computer answered the last full reading, which is still within the freshness window at
    // `now`; without it, at the wall clock's now.
    bool isConnected(const Host& host) const;
    bool isConnected(const Host& host, WallClock::time_point now) const override;
    // The gateway client of a computer: the store factory's, else one over the hub and the secret
    // store. Never null.
    std::shared_ptr<RavlinAPI> makeAPI(const Host& host) const override;

    // The routing store of a paired computer, made on demand; none for a computer that is not
    // paired, in fixture mode, for the sample computer and for a computer without a token.
    QCoro::Task<QPointer<DeskRoutingProbe>> routingStore(Host host) override;
    const std::map<QUuid, DeskRoutingHandout>& routing() const override { return routing_; }
    // The routing store `routingStore` made for a computer, by its own type; none where the
    // factory made another.
    RoutingStore* routingWork(const QUuid& hostID) const override;
    // Replaces the routing client built from the computer's token when set.
    std::function<std::shared_ptr<DeskRoutingServing>(const Host&)> makeRoutingAPI;

    // The selected computer's web deck, only over https.
    std::optional<QUrl> webDeckURL() const;

    // The reader of a computer's lead activity feed, for the conversation store; none in fixture
    // mode, where the feed is never read. It holds the coordinator weakly and takes the computer's
    // data transport from the hub on every read; once the coordinator is gone every read is
    // `unavailable`.
    std::optional<LeadActivityReader> leadActivityReader();

    // ---- connection state the handler of saved-computer changes resets ----
    const std::optional<QString>& connectionMessage() const override { return connection_->message; }
    // True while a connection by hand, a pairing or an owner authorization of this computer runs;
    // one flag, so only one of them runs at a time.
    bool connecting() const override { return connection_->connecting; }
    const std::optional<VerifiedAccess>& verifiedAccess() const { return pairing_->verifiedAccess(); }
    const QUuid& accessVerificationID() const { return pairing_->accessVerificationID(); }

    // ---- connecting computers and pairing ----
    using QObject::connect;
    DeskPairing& pairing() const override { return *pairing_; }
    QCoro::Task<> connect(QString name, QString origin, QString token) override
    {
        return pairing_->connect(std::move(name), std::move(origin), std::move(token));
    }
    QCoro::Task<> verifySelectedAccess() override { return pairing_->verifySelectedAccess(); }
    std::optional<QString> verifiedAccessLabel() const override { return pairing_->verifiedAccessLabel(); }
    bool verifiedAccessIsOwner() const override { return pairing_->verifiedAccessIsOwner(); }
    QCoro::Task<> connectInvitation(DevicePairingInvitation invitation) override
    {
        return pairing_->connectInvitation(std::move(invitation));
    }
    QCoro::Task<> resumePairing(bool retryOriginalClaim) override
    {
        return pairing_->resumePairing(retryOriginalClaim);
    }
    QCoro::Task<> retireExpiredPairing(QDateTime now) override
    {
        return pairing_->retireExpiredPairing(std::move(now));
    }
    std::vector<DeskPairing::RecoverableConnection> recoverableConnections() const override
    {
        return pairing_->recoverableConnections();
    }
    QCoro::Task<> recoverPairing(QUuid id) override { return pairing_->recoverPairing(id); }
    bool hasPendingPairing() const override { return pairing_->hasPendingPairing(); }
    bool pairingStorageUnavailable() const override { return pairing_->pairingStorageUnavailable(); }

    // ---- this computer's own service ----
    LocalOwnerConnector& localOwner() const override { return *localOwner_; }
    QCoro::Task<> restoreLocalConnection();
    QCoro::Task<bool> connectLocal() override;
    QCoro::Task<bool> rotateLocalOwnerKey() override;
    QCoro::Task<std::optional<QUuid>> localHostID() const override;
    QCoro::Task<bool> localServiceOffline() const;
    // Replaces the companion client the local steps use; the default is the store factory's, and
    // "unavailable" in fixture mode or without one.
    std::function<std::shared_ptr<CompanionClient>()> makeCompanionClient;

    // ---- navigation ----
    DeskPlace place() const override { return navigator_.place(); }
    DeskWorkPane workPane() const { return navigator_.workPane(); }
    DeskSettingsPane settingsPane() const override { return navigator_.settingsPane(); }
    const std::optional<DeskSheet>& deskSheet() const { return navigator_.deskSheet(); }
    bool newSessionRequested() const { return navigator_.newSessionRequested(); }
    void setNewSessionRequested(bool requested) override { navigator_.setNewSessionRequested(requested); }
    // Screens may also set these directly; each publishes only a change.
    void setPlace(DeskPlace place) override { navigator_.setPlace(place); }
    void setWorkPane(DeskWorkPane pane) override { navigator_.setWorkPane(pane); }
    void setDeskSheet(std::optional<DeskSheet> sheet) override { navigator_.setDeskSheet(sheet); }
    // Routing reads as automation while routing is not offered, as it does for go().
    void setSettingsPane(DeskSettingsPane pane) override { navigator_.setSettingsPane(pane); }
    // Names a project for the Work place to open.
    void setPortfolioProjectRequest(std::optional<QString> project) override
    {
        navigator_.setPortfolioProjectRequest(std::move(project));
    }

    // Applies a location: work pane, settings pane, place, sheet, in that order.
    void go(const DeskLocation& location) override { navigator_.go(location); }
    // A "Go" menu entry: without a paired computer only Work and Settings move the window.
    void show(const DeskSection& section) { navigator_.show(section); }
    // The place's name; assigning a name navigates to it, and an unknown name changes nothing.
    QString section() const { return rawValue(navigator_.place()); }
    void setSection(const QString& name) { navigator_.setSection(name); }
    // False without a paired computer, or when every paired computer's routing store reports
    // routing as unsupported.
    bool showsRouting() const override;
    // A routing store's support changed: announce it, and leave the routing pane if it is gone.
    void routingSupportChanged() { navigator_.routingSupportChanged(); }
    // The settings pane shown: routing reads as automation while routing is not offered.
    DeskSettingsPane shownSettingsPane() const override { return navigator_.shownSettingsPane(); }
    // The Work place shows the terminal.
    bool terminalInFront() const override { return navigator_.terminalInFront(); }
    void showTerminal() override { navigator_.showTerminal(); }

    // ---- assistant panel ----
    // The panel is open exactly while the assistant is the desk's sheet, so it and the questions
    // sheet exclude each other.
    bool assistantPanelOpen() const { return navigator_.assistantPanelOpen(); }
    // Closes the panel; an open questions sheet stays.
    void closeAssistantPanel() { navigator_.closeAssistantPanel(); }
    bool assistantPanelBinding() const { return assistantPanelOpen(); }
    // True opens the panel beside the place shown now; false closes it.
    void setAssistantPanelBinding(bool open) { navigator_.setAssistantPanelBinding(open); }
    // The sheet the window presents: only the questions sheet, never the assistant.
    std::optional<DeskSheet> questionSheetBinding() const { return navigator_.questionSheetBinding(); }
    // No sheet clears only the questions sheet, so dismissing it cannot close the panel; a sheet
    // becomes the desk's sheet.
    void setQuestionSheetBinding(std::optional<DeskSheet> sheet) { navigator_.setQuestionSheetBinding(sheet); }

    // ---- work routes and phone handoff ----
    const std::optional<SessionDestination>& selectedSession() const override { return navigator_.selectedSession(); }
    const std::optional<QString>& portfolioProjectRequest() const override
    {
        return navigator_.portfolioProjectRequest();
    }
    // A place selects a session (or none) without moving the window.
    void setSelectedSession(std::optional<SessionDestination> session) override
    {
        navigator_.setSelectedSession(std::move(session));
    }
    const std::optional<QString>& handoffNotice() const { return handoff_->notice(); }
    // The owner dismissed the notice.
    void setHandoffNotice(std::optional<QString> notice) { handoff_->setNotice(std::move(notice)); }
    const std::optional<DesktopHandoffRoute>& pendingHandoff() const { return handoff_->pending(); }
    bool handoffReceived() const { return handoff_->received(); }
    // Selects the paired computer's unified session with this id and shows Work › Sessions.
    void openSession(const QString& id) override { handoff_->openSession(id); }
    // Opens what a board row leads to: its live session, its waiting question, or its project.
    void openWorkRow(const ActiveWorkRow& row) override { handoff_->openWorkRow(row); }
    // The unified session the selection names, when exactly one matches.
    std::optional<UnifiedSession> currentSession() const override { return handoff_->currentSession(); }
    // Applies a phone handoff now, or keeps it until the first full read can resolve it.
    void receiveHandoff(const DesktopHandoffRoute& route) { handoff_->receive(route); }

    // ---- automation and question alerts ----
    const std::map<QUuid, DeskDriverHandout>& drivers() const override { return drivers_; }
    const std::map<QUuid, DeskCloudRunsHandout>& cloudRuns() const override { return cloudRuns_; }
    const std::set<QUuid>& driverScreens() const { return driverScreens_; }
    // An automation screen is shown: the driver route turns due every visible interval, and the
    // automation of every paired computer is read at once.
    QCoro::Task<> driverScreenAppeared(QUuid id) override;
    void driverScreenDisappeared(const QUuid& id) override;
    // "<id>|<base URL>" of the computers whose questions were read without a whole-computer failure.
    const std::set<QString>& questionsRead() const { return waitingAlerts_->questionsRead(); }

    // ---- windows and the refresh loop ----
    void attachWindow(const QUuid& id);
    void detachWindow(const QUuid& id);
    void setWindowVisible(const QUuid& id, bool visible);
    bool anyWindowVisible() const { return windows_.anyVisible(); }
    // The places' own polling may run: no window attached, or one visible.
    bool placeLoopsRun() const override { return windows_.placeLoopsRun(); }
    bool isRefreshLoopRunning() const { return loop_.running(); }

    // A full read of every paired computer, shared with a read already running that covers it.
    QCoro::Task<> refresh(CancellationToken token = {}) override;

    bool refreshing() const override { return loop_.refreshing(); }
    const std::optional<WallClock::time_point>& lastUpdated() const override { return loop_.lastUpdated(); }
    double connectionFreshness() const override { return loop_.connectionFreshness(); }
    bool hasHandoffSnapshot() const { return loop_.hasSnapshot(); }
    const DeskRefreshLedger& routeReads() const { return routeReads_; }
    const QUuid& refreshGeneration() const { return loop_.generation(); }

    // ---- live sockets ----
    // Every paired computer is followed by a connected socket and none is reported offline, so
    // inventory and runtime changes arrive as events and the loop may poll them less often.
    bool socketsPaceReads() const;
    // How many sockets are open and how many reported connected; for status and tests.
    std::size_t openSocketCount() const { return socketFollower_->openCount(); }
    std::size_t connectedSocketCount() const { return socketFollower_->connectedCount(); }
    // Socket work waiting to be drained.
    const DeskSocketRefreshQueue& socketRefreshQueue() const { return socketRefreshQueue_; }

    // ---- what the views' sites share ----
    void followChanges(QObject* receiver, std::function<void()> changed) override
    {
        connect(this, &DesktopCoordinator::changed, receiver, std::move(changed));
    }
    QObject& deskObject() override { return *this; }

signals:
    void changed();

private:
    class LocalDesk;

    bool navigationHasComputers() const override { return !pairedHosts().empty(); }
    bool navigationShowsRouting() const override { return showsRouting(); }
    void navigationChanged() override { emit changed(); }
    void placeLoopsChanged() override { emit changed(); }
    bool socketAsksForRead(DeskSocketRefreshQueue::Request request) override;
    QCoro::Task<bool> noticesReachOwner() override;
    DeskRefreshPlan duePlan() override;
    QCoro::Task<Read> readComputers(DeskRefreshPlan plan, CancellationToken token) override;
    void readPublished(bool everything) override;
    void readReleased() override { startSocketRefreshIfNeeded(); }
    void refreshingChanged() override { emit changed(); }
    std::vector<Host> handoffComputers() const override { return pairedHosts(); }
    const std::vector<UnifiedSession>& handoffSessions() const override { return inventory_->unifiedSessions(); }
    std::vector<DeskQuestion> handoffQuestions() const override { return inbox_->rows(); }
    std::vector<DeskQuestion> handoffConfirmedQuestions() const override { return inbox_->confirmedDecisions(); }
    bool handoffSnapshot() const override { return loop_.hasSnapshot(); }
    void selectComputer(const Host& host) override;
    DeskQuestionWorkspace* handoffWorkspace() const override { return questionHandoff(); }
    void handoffChanged() override { emit changed(); }

    void savedConnectionsChanged();
    void rememberHandoffHost(const Host& host, const QString& gatewayID);
    QCoro::Task<> readAutomation(std::vector<Host> hosts, bool driver, std::optional<std::uint64_t> statusReadAfter,
                                 CancellationToken token);
    QCoro::Task<> loadPairingStorage();
    std::shared_ptr<CompanionClient> companionClient() const;
    void closeSockets();
    bool routingOffered(const Host& host) const;

    void synchronizeSockets(const std::vector<Host>& hosts);
    // "<id>|<base URL>|<connection revision>": a new revision or address re-keys the computer.
    QString socketKey(const Host& host) const;
    void startSocketRefreshIfNeeded();
    void cancelSocketRefreshDrain();
    QCoro::Task<> drainSocketRefresh(QUuid generation, CancellationToken token);
    QCoro::Task<> performScopedRefresh(DeskSocketRefreshQueue::Work work, CancellationToken token);

    QCoro::Task<Read> performIdleRefresh(std::vector<Host> hosts, DeskRefreshPlan plan, qint64 connectionRevision,
                                    CancellationToken token);
    QCoro::Task<> readInventory(std::vector<Host> hosts, DeskRefreshPlan plan, CancellationToken token);
    QCoro::Task<> mergeSessionsAhead(std::vector<Host> hosts, CancellationToken token);

    WallClock& wall_;
    ContinuousClock& continuous_;
    RealMonotonicClock systemMonotonic_;
    MonotonicClock& monotonic_;
    std::shared_ptr<MacGatewayTransportHub> transports_;
    std::shared_ptr<DeskStoreFactory> factory_;

    // Mode, decided once; the cadence before the loop that reads on it.
    bool fixture_ = false;
    bool connectsSockets_ = false;
    bool runsRefreshLoop_ = false;
    DeskRefreshCadence cadence_;
    DeskStorage storage_;

    DeskNavigator navigator_{*this};

    // Phone handoff: built on the preferences, after them.
    std::unique_ptr<DeskHandoffHosts> handoffHosts_;
    std::unique_ptr<DeskHandoff> handoff_;

    // Automation and question alerts.
    std::map<QUuid, DeskDriverHandout> drivers_;
    std::map<QUuid, DeskCloudRunsHandout> cloudRuns_;

    // Connections.
    std::shared_ptr<DeskConnectionState> connection_ = std::make_shared<DeskConnectionState>();
    qint64 seenConnectionRevision_ = 0;

    // Stores, built in this order.
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<PreferencesStore> connectionDefaults_;
    std::unique_ptr<HostStore> hosts_;
    std::unique_ptr<DeskRuntimeFeed> runtime_;
    DeskInboxHandout inbox_;
    DeskAdviceHandout advice_;
    DeskQuestionsHandout questions_;
    DeskInventoryHandout inventory_;
    std::unique_ptr<OwnerOutbox> ownerOutbox_;
    DeskConversationHandout conversation_;
    DeskTerminalHandout terminal_;
    std::unique_ptr<DashboardStore> dashboard_;
    DeskSetupHandout localGatewaySetup_;
    DeskPortfolioHandout portfolio_;
    std::map<QUuid, DeskRoutingHandout> routing_;
    std::unique_ptr<DeskQuestionAlerts> alerts_;
    // Built after the inbox and the alerts, on both.
    std::unique_ptr<DeskWaitingAlerts> waitingAlerts_;
    std::shared_ptr<QuestionAlertsPermissionReading> alertsPermission_;
    // Built after hosts_, on the connection state above.
    std::unique_ptr<DeskPairing> pairing_;
    std::unique_ptr<LocalDesk> localDesk_;
    std::unique_ptr<LocalOwnerConnector> localOwner_;

    // Live sockets.
    std::unique_ptr<DeskSocketFollower> socketFollower_;
    DeskSocketRefreshQueue socketRefreshQueue_;
    std::optional<CancellationSource> socketRefreshDrain_;

    // Windows and the refresh loop.
    DeskWindows windows_{*this};
    std::set<QUuid> driverScreens_;
    DeskRefreshLedger routeReads_;
    // Built on the windows above; goes before them.
    DeskRefreshLoop loop_{*this, wall_, continuous_, windows_, cadence_};

    // Last, so it goes first: its token cancels every sleep and read of the coordinator.
    TaskScope<DesktopCoordinator> scope_{this};
};

} // namespace pelorin
