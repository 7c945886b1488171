#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/networking/RavlinAPI.h"

#include "client/models/ActiveWorkOpenTarget.h"
#include "client/models/UuidText.h"
#include "client/store/DesktopSecretStore.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/FixturePreferencesSuite.h"
#include "desktop/coordinator/SessionBusNotificationPermission.h"
#include "desktop/persistence/DesktopStateFolder.h"
#include "desktop/setup/LocalConnectionVerifier.h"
#include "desktop/setup/LocalOwnerConnector.h"
#include "desktop/setup/LocalOwnerDesk.h"
#include "desktop/setup/UnavailableCompanionClient.h"
#include "platform/preferences/JsonFilePreferencesStore.h"
#include "platform/preferences/PreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"

#include <QDir>
#include <QJsonObject>
#include <QSignalBlocker>
#include <QSysInfo>

#include <algorithm>

namespace pelorin {

namespace {

template <class Duration>
Duration seconds(double value)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

// The state folder for the given environment; a home that is not an absolute path gives way to
// the one Qt finds, which always is.
QString defaultStorageFolder(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    return *DesktopStateFolder::location(environment.value(QStringLiteral("XDG_DATA_HOME")),
                                         QDir::isAbsolutePath(home) ? home : QDir::homePath());
}

QString fixtureFolder(const QString& prefix)
{
    return QDir(QDir::tempPath()).filePath(prefix + upperUuidText(QUuid::createUuid()));
}

bool covers(const DeskRefreshPlan& covering, const DeskRefreshPlan& wanted)
{
    if (covering.questionsOnly && !wanted.questionsOnly)
        return false;
    return std::ranges::all_of(wanted.routes, [&](DeskRefreshRoute route) { return covering.holds(route); });
}

QCoro::Task<> nothing()
{
    co_return;
}

// "<id>|<base URL>": how the desk names a computer in its records and alert keys.
QString computerKey(const Host& host)
{
    return upperUuidText(host.id) + u'|' + host.baseURL;
}

// The key the question workspace selects an item by; a new revision is a new question.
QString questionKey(const DeskQuestion& question)
{
    return computerKey(question.host) + u'|' + question.item.id + u'|' + question.item.revision;
}

bool sharesAnAlias(const std::set<QString>& selection, const auto& aliases)
{
    return std::ranges::any_of(aliases, [&](const QString& alias) { return selection.contains(alias); });
}

// The name this computer gives itself when it claims an invitation.
QString deviceName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Computer") : name;
}

} // namespace

// What the owner steps of this computer's own service read and write of the coordinator.
class DesktopCoordinator::LocalDesk final : public LocalOwnerDesk {
public:
    explicit LocalDesk(DesktopCoordinator& desk) : desk_(desk) {}

    bool fixture() const override { return desk_.fixture_; }
    std::shared_ptr<SecretStore> secrets() const override { return desk_.secrets_; }
    HostStore& hosts() const override { return *desk_.hosts_; }
    PreferencesStore& connectionDefaults() const override { return *desk_.connectionDefaults_; }
    MacGatewayTransportHub& transports() const override { return *desk_.transports_; }
    std::vector<Host> pairedHosts() const override { return desk_.pairedHosts(); }

    bool connecting() const override { return desk_.connection_->connecting; }
    void setConnecting(bool connecting) override
    {
        desk_.connection_->connecting = connecting;
        emit desk_.changed();
    }
    std::optional<QString> connectionMessage() const override { return desk_.connection_->message; }
    void setConnectionMessage(std::optional<QString> message) override
    {
        desk_.connection_->message = std::move(message);
        emit desk_.changed();
    }

    void rememberHandoffHost(const Host& host, const QString& gatewayID) override
    {
        desk_.rememberHandoffHost(host, gatewayID);
    }
    QCoro::Task<> refreshEverything() override { return desk_.refresh(); }
    bool isConnecting() const override { return desk_.isConnecting(); }
    bool isConnected(const Host& host) const override { return desk_.isConnected(host); }
    // The local service's setup model has nothing to record yet; its views read the coordinator.
    void localConnectionVerified() override { emit desk_.changed(); }

private:
    DesktopCoordinator& desk_;
};

DesktopCoordinator::DesktopCoordinator(Options options, Platform platform, QObject* parent)
    : QObject(parent),
      wall_(platform.wall),
      continuous_(platform.continuous),
      monotonic_(platform.monotonic ? *platform.monotonic : static_cast<MonotonicClock&>(systemMonotonic_)),
      transports_(std::move(platform.transports)),
      factory_(std::move(platform.stores)),
      refreshGeneration_(QUuid::createUuid())
{
    fixture_ = options.fixture || options.environment.value(fixtureSwitch.toString()) == QLatin1StringView("1");

    if (options.secrets)
        secrets_ = std::move(options.secrets);
    else if (fixture_)
        secrets_ = std::make_shared<InMemorySecretStore>();
    else
        secrets_ = std::make_shared<DesktopSecretStore>();
    cadence_ = options.cadence;
    connectionDefaults_ = options.defaults ? std::move(options.defaults) : storageDefaults(fixture_);

    storage_.fixture = fixture_;
    storage_.folder = options.storageDirectory ? *options.storageDirectory
                                               : defaultStorageFolder(options.environment);
    storage_.runtimeFile = DesktopStateFolder::document(storage_.folder, DesktopStateFolder::runtimeDocument);
    storage_.adviceFile = DesktopStateFolder::document(storage_.folder, DesktopStateFolder::adviceDocument);
    storage_.ownerOutboxFolder = fixture_ ? fixtureFolder(QStringLiteral("VantraDesktop-fixture-owner-"))
                                          : QDir(storage_.folder).filePath(QStringLiteral("owner-outbox"));
    storage_.terminalFolder = fixture_ ? fixtureFolder(QStringLiteral("VantraDesktop-fixture-terminal-"))
                                       : QDir(storage_.folder).filePath(QStringLiteral("Terminal"));

    connectsSockets_ = static_cast<bool>(options.makeSocket) || !fixture_;
    if (options.alertsPermission)
        alertsPermission_ = options.alertsPermission;
    else if (!fixture_)
        alertsPermission_ = std::make_shared<SessionBusNotificationPermission>(options.environment);
    runsRefreshLoop_ = !fixture_ || options.alertsPermission != nullptr;
    if (options.makeSocket) {
        makeSocket_ = std::move(options.makeSocket);
    } else {
        const std::weak_ptr<DeskStoreFactory> factory = factory_;
        makeSocket_ = [factory](const Host& host) -> std::shared_ptr<RavlinSocketProtocol> {
            const auto stores = factory.lock();
            return stores ? stores->makeLiveSocket(host) : nullptr;
        };
    }

    hosts_ = std::make_unique<HostStore>(*connectionDefaults_, *secrets_);
    seenConnectionRevision_ = hosts_->connectionRevision();

    const std::weak_ptr<MacGatewayTransportHub> hub = transports_;
    DeskPairing::Dependencies pairing{*secrets_, *hosts_, wall_, {}, {}, {}, deviceName(), fixture_, connection_};
    pairing.transportFor = [hub](const Host& host) -> Expected<DeviceAccessTransport, TransportError> {
        const auto transports = hub.lock();
        if (!transports)
            return Unexpected{TransportError{TaskCancelled{}}};
        // The hub's refusal of the computer is reported before any request is made.
        const auto connection = transports->connection(host);
        if (!connection)
            return Unexpected{connection.error()};
        return DeviceAccessTransport(transports->dataTransport(host));
    };
    pairing.refreshEverything = [this] { return refresh(); };
    pairing.rememberHandoffHost = [this](const Host& host, const QString& gatewayID) {
        rememberHandoffHost(host, gatewayID);
    };
    pairing_ = std::make_unique<DeskPairing>(std::move(pairing));
    localDesk_ = std::make_unique<LocalDesk>(*this);
    localOwner_ = std::make_unique<LocalOwnerConnector>(*localDesk_);
    factory_->prepare({secrets_, transports_, wall_, monotonic_, continuous_, options.environment});
    runtime_ = factory_->makeRuntime(storage_);
    inbox_ = factory_->makeInbox(*runtime_);
    advice_ = factory_->makeAdvice(storage_);
    questions_ = factory_->makeQuestions(*inbox_, *advice_);
    inventory_ = factory_->makeInventory(*runtime_);
    ownerOutbox_ = factory_->makeOwnerOutbox(storage_.ownerOutboxFolder);
    conversation_ = factory_->makeConversation(*runtime_, *inbox_, *inventory_, *ownerOutbox_);
    terminal_ = factory_->makeTerminal(storage_.terminalFolder, fixture_);

    // Views observe the coordinator alone, so it re-announces what they read through it.
    connect(hosts_.get(), &HostStore::changed, this, &DesktopCoordinator::changed);
    connect(pairing_.get(), &DeskPairing::changed, this, &DesktopCoordinator::changed);
    connect(localOwner_.get(), &LocalOwnerConnector::changed, this, &DesktopCoordinator::changed);
    for (DeskStore* store : std::initializer_list<DeskStore*>{runtime_.get(), inbox_.get(), inventory_.get(),
                                                              conversation_.get(), terminal_.get()})
        connect(store, &DeskStore::changed, this, &DesktopCoordinator::changed);
    connect(hosts_.get(), &HostStore::changed, this, [this] {
        if (hosts_->connectionRevision() == seenConnectionRevision_)
            return;
        seenConnectionRevision_ = hosts_->connectionRevision();
        savedConnectionsChanged();
    });

    // After the inbox's change has been applied, on a later turn.
    connect(inbox_.get(), &DeskStore::changed, this, &DesktopCoordinator::updateWaitingAlerts, Qt::QueuedConnection);

    const QPointer<DesktopCoordinator> weak(this);
    auto isFrontmost = [weak] { return weak && weak->anyWindowVisible(); };
    if (options.makeAlerts)
        alerts_ = options.makeAlerts(std::move(isFrontmost));
    else if (!fixture_)
        alerts_ = factory_->makeLiveAlerts(std::move(isFrontmost));

    // A pending or archived pairing left by an earlier run is offered again once it is read.
    scope_.spawn(&DesktopCoordinator::loadPairingStorage);
}

QCoro::Task<> DesktopCoordinator::loadPairingStorage()
{
    co_await pairing_->reloadPairingStorage();
}

DesktopCoordinator::~DesktopCoordinator() = default;

std::shared_ptr<PreferencesStore> DesktopCoordinator::storageDefaults(bool isolated)
{
    if (isolated)
        return std::make_shared<FixturePreferencesSuite>();
    return std::make_shared<JsonFilePreferencesStore>(JsonFilePreferencesStore::defaultFilePath());
}

const QLoggingCategory& DesktopCoordinator::keychainLog()
{
    static const QLoggingCategory category("com.lindqvale.vantra.desktop.keychain");
    return category;
}

DashboardStore& DesktopCoordinator::dashboard()
{
    if (!dashboard_)
        dashboard_ = factory_->makeDashboard();
    return *dashboard_;
}

LocalGatewaySetup& DesktopCoordinator::localGatewaySetup()
{
    if (!localGatewaySetup_)
        localGatewaySetup_ = factory_->makeLocalGatewaySetup(secrets_, companionClient());
    return *localGatewaySetup_;
}

DeskStore& DesktopCoordinator::portfolio()
{
    if (!portfolio_)
        portfolio_ = factory_->makePortfolio(storage_, *hosts_);
    return *portfolio_;
}

std::vector<Host> DesktopCoordinator::pairedHosts() const
{
    const QString sample = Host::demo().baseURL;
    std::vector<Host> paired;
    for (const Host& host : hosts_->hosts()) {
        if (host.baseURL != sample)
            paired.push_back(host);
    }
    return paired;
}

bool DesktopCoordinator::isConnecting() const
{
    return !lastUpdated_ && !pairedHosts().empty();
}

bool DesktopCoordinator::isConnected(const Host& host) const
{
    return isConnected(host, wall_.now());
}

std::shared_ptr<RavlinAPI> DesktopCoordinator::makeAPI(const Host& host) const
{
    if (auto api = factory_->makeAPI(host))
        return api;
    return std::make_shared<RavlinAPI>(host, secrets_, transports_->dataTransport(host));
}

bool DesktopCoordinator::isConnected(const Host& host, WallClock::time_point now) const
{
    if (!lastUpdated_ || now < *lastUpdated_)
        return false;
    if (now > *lastUpdated_ + seconds<WallClock::duration>(connectionFreshness_))
        return false;
    return inventory_->health(host.id).has_value();
}

bool DesktopCoordinator::isPaired(const Host& host) const
{
    const auto paired = pairedHosts();
    return std::ranges::find(paired, host) != paired.end();
}

std::map<QString, QString> DesktopCoordinator::handoffHosts() const
{
    // Anything but a dictionary of texts reads as no record at all.
    const QJsonValue stored = connectionDefaults_->value(QString(handoffHostsKey));
    if (!stored.isObject())
        return {};
    std::map<QString, QString> known;
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {};
        known.emplace(it.key(), it.value().toString());
    }
    return known;
}

void DesktopCoordinator::writeHandoffHosts(const std::map<QString, QString>& known)
{
    QJsonObject object;
    for (const auto& [key, gatewayID] : known)
        object.insert(key, gatewayID);
    connectionDefaults_->setValue(QString(handoffHostsKey), object);
}

void DesktopCoordinator::rememberHandoffHost(const Host& host, const QString& gatewayID)
{
    const auto parsed = uuidFromText(gatewayID);
    if (!parsed || !isPaired(host))
        return;
    auto known = handoffHosts();
    known.insert_or_assign(computerKey(host), upperUuidText(*parsed));
    writeHandoffHosts(known);
    invalidatedHandoffHostIDs_.erase(*parsed);
}

void DesktopCoordinator::pruneHandoffHosts()
{
    std::set<QString> live;
    for (const Host& host : pairedHosts())
        live.insert(computerKey(host));
    std::map<QString, QString> kept;
    for (const auto& [key, gatewayID] : handoffHosts()) {
        if (live.contains(key)) {
            kept.emplace(key, gatewayID);
        } else if (const auto parsed = uuidFromText(gatewayID)) {
            invalidatedHandoffHostIDs_.insert(*parsed);
        }
    }
    writeHandoffHosts(kept);
}

// ---- connecting computers and pairing ---------------------------------------------------------

QCoro::Task<> DesktopCoordinator::connect(QString name, QString origin, QString token)
{
    return pairing_->connect(std::move(name), std::move(origin), std::move(token));
}

QCoro::Task<> DesktopCoordinator::verifySelectedAccess()
{
    return pairing_->verifySelectedAccess();
}

std::optional<QString> DesktopCoordinator::verifiedAccessLabel() const
{
    return pairing_->verifiedAccessLabel();
}

bool DesktopCoordinator::verifiedAccessIsOwner() const
{
    return pairing_->verifiedAccessIsOwner();
}

QCoro::Task<> DesktopCoordinator::connectInvitation(DevicePairingInvitation invitation)
{
    return pairing_->connectInvitation(std::move(invitation));
}

QCoro::Task<> DesktopCoordinator::resumePairing(bool retryOriginalClaim)
{
    return pairing_->resumePairing(retryOriginalClaim);
}

QCoro::Task<> DesktopCoordinator::retireExpiredPairing(QDateTime now)
{
    return pairing_->retireExpiredPairing(std::move(now));
}

std::vector<DeskPairing::RecoverableConnection> DesktopCoordinator::recoverableConnections() const
{
    return pairing_->recoverableConnections();
}

QCoro::Task<> DesktopCoordinator::recoverPairing(QUuid id)
{
    return pairing_->recoverPairing(id);
}

bool DesktopCoordinator::hasPendingPairing() const
{
    return pairing_->hasPendingPairing();
}

bool DesktopCoordinator::pairingStorageUnavailable() const
{
    return pairing_->pairingStorageUnavailable();
}

// ---- this computer's own service --------------------------------------------------------------

std::shared_ptr<CompanionClient> DesktopCoordinator::companionClient() const
{
    if (makeCompanionClient) {
        if (auto client = makeCompanionClient())
            return client;
    }
    // The offline sample never reaches this computer's agent.
    if (!fixture_) {
        if (auto client = factory_->makeCompanionClient())
            return client;
    }
    return std::make_shared<UnavailableCompanionClient>();
}

QCoro::Task<> DesktopCoordinator::restoreLocalConnection()
{
    return localOwner_->restoreLocalConnection(companionClient(), LocalConnectionVerifier(monotonic_), false);
}

QCoro::Task<bool> DesktopCoordinator::connectLocal()
{
    return localOwner_->connectLocal(companionClient(), LocalConnectionVerifier(monotonic_), false, std::nullopt);
}

QCoro::Task<bool> DesktopCoordinator::rotateLocalOwnerKey()
{
    return localOwner_->rotateLocalOwnerKey(companionClient(), LocalConnectionVerifier(monotonic_), false);
}

QCoro::Task<std::optional<QUuid>> DesktopCoordinator::localHostID() const
{
    return localOwner_->localHostID();
}

QCoro::Task<bool> DesktopCoordinator::localServiceOffline() const
{
    return localOwner_->localServiceOffline();
}

// ---- saved computers --------------------------------------------------------------------------

void DesktopCoordinator::savedConnectionsChanged()
{
    {
        // The coordinator announces the whole change once, below.
        const QSignalBlocker quiet(pairing_.get());
        pairing_->savedConnectionsChanged();
    }
    connection_->message.reset();
    // The read that started it releases the task; cancelling it here makes it publish nothing.
    if (activeRefresh_)
        activeRefresh_->cancel.cancel();
    cancelSocketRefreshDrain();
    lastUpdated_.reset();
    transports_->savedConnectionsChanged(pairedHosts());
    closeSockets();
    routeReads_ = {};
    fullReadPending_ = true;
    drivers_.clear();
    cloudRuns_.clear();
    routing_.clear();
    pendingHandoff_.reset();
    pruneHandoffHosts();
    emit changed();
}

QCoro::Task<QPointer<DeskRoutingProbe>> DesktopCoordinator::routingStore(Host host)
{
    const QPointer<DeskRoutingProbe> none;
    const auto matching = [this, &host]() -> DeskRoutingProbe* {
        const auto found = routing_.find(host.id);
        return found != routing_.end() && found->second->host() == host ? found->second.get() : nullptr;
    };
    if (DeskRoutingProbe* existing = matching())
        co_return existing;
    const auto paired = pairedHosts();
    if (std::ranges::find(paired, host) == paired.end())
        co_return none;

    std::shared_ptr<DeskRoutingServing> client;
    if (makeRoutingAPI) {
        client = makeRoutingAPI(host);
        if (!client)
            co_return none;
    } else {
        if (fixture_ || host.baseURL == Host::demo().baseURL)
            co_return none;
        const QPointer self(this);
        const qint64 revision = hosts_->connectionRevision();
        const std::shared_ptr<SecretStore> secrets = secrets_;
        const QString account = HostStore::tokenAccount(host.id);
        const std::optional<QString> token = co_await secrets->get(account);
        if (!self)
            co_return none;
        // Another call may have made the store while the token was read, or the saved computers
        // changed and this one is no longer current.
        if (DeskRoutingProbe* existing = matching())
            co_return existing;
        if (hosts_->connectionRevision() != revision || !token || token->isEmpty())
            co_return none;
        client = factory_->makeRoutingClient(host, *token);
    }

    auto store = factory_->makeRoutingStore(host, std::move(client));
    const QPointer<DesktopCoordinator> weak(this);
    store->setSupportChanged([weak] {
        if (weak)
            weak->routingSupportChanged();
    });
    DeskRoutingProbe* made = store.get();
    routing_[host.id] = std::move(store);
    emit changed();
    co_return made;
}

std::optional<LeadActivityReader> DesktopCoordinator::leadActivityReader()
{
    if (fixture_)
        return std::nullopt;
    const QPointer<DesktopCoordinator> self(this);
    return pelorin::leadActivityReader([self](const Host& host) -> std::optional<LeadActivitySource> {
        if (!self)
            return std::nullopt;
        return LeadActivitySource{self->secrets_, self->transports_->dataTransport(host)};
    });
}

std::optional<QUrl> DesktopCoordinator::webDeckURL() const
{
    if (hosts_->hosts().empty())
        return std::nullopt;
    const Host selected = hosts_->selectedHost();
    if (selected.baseURL == Host::demo().baseURL)
        return std::nullopt;
    const auto health = inventory_->health(selected.id);
    if (!health || !health->features.webDeckURL)
        return std::nullopt;
    if (health->features.webDeckURL->scheme() != QLatin1StringView("https"))
        return std::nullopt;
    return health->features.webDeckURL;
}

// ---- navigation -------------------------------------------------------------------------------

void DesktopCoordinator::setNewSessionRequested(bool requested)
{
    if (newSessionRequested_ == requested)
        return;
    newSessionRequested_ = requested;
    emit changed();
}

void DesktopCoordinator::setPlace(DeskPlace place)
{
    if (place_ == place)
        return;
    place_ = place;
    emit changed();
}

void DesktopCoordinator::setWorkPane(DeskWorkPane pane)
{
    if (workPane_ == pane)
        return;
    workPane_ = pane;
    emit changed();
}

void DesktopCoordinator::setDeskSheet(std::optional<DeskSheet> sheet)
{
    if (deskSheet_ == sheet)
        return;
    deskSheet_ = sheet;
    emit changed();
}

void DesktopCoordinator::setSettingsPane(DeskSettingsPane pane)
{
    if (pane == DeskSettingsPane::routing && !showsRouting())
        pane = DeskSettingsPane::automation;
    if (settingsPane_ == pane)
        return;
    settingsPane_ = pane;
    emit changed();
}

void DesktopCoordinator::setPortfolioProjectRequest(std::optional<QString> project)
{
    if (portfolioProjectRequest_ == project)
        return;
    portfolioProjectRequest_ = std::move(project);
    emit changed();
}

void DesktopCoordinator::setSelectedSession(std::optional<SessionDestination> session)
{
    if (selectedSession_ == session)
        return;
    selectedSession_ = std::move(session);
    emit changed();
}

void DesktopCoordinator::go(const DeskLocation& location)
{
    if (location.workPane)
        workPane_ = *location.workPane;
    else if (location.place == DeskPlace::work && pairedHosts().empty())
        workPane_ = DeskWorkPane::terminal;
    emit changed();

    if (location.settingsPane) {
        settingsPane_ = *location.settingsPane == DeskSettingsPane::routing && !showsRouting()
                            ? DeskSettingsPane::automation
                            : *location.settingsPane;
    }
    emit changed();

    place_ = location.place;
    emit changed();

    deskSheet_ = location.sheet;
    emit changed();
}

void DesktopCoordinator::show(const DeskSection& section)
{
    if (pairedHosts().empty() && section.tag != rawValue(DeskPlace::work) &&
        section.tag != rawValue(DeskPlace::settings))
        return;
    if (const auto location = DeskLegacyRoute::location(section.tag, place_))
        go(*location);
}

void DesktopCoordinator::setSection(const QString& name)
{
    if (const auto location = DeskLegacyRoute::location(name, place_))
        go(*location);
}

bool DesktopCoordinator::routingOffered(const Host& host) const
{
    const auto found = routing_.find(host.id);
    if (found == routing_.end() || !(found->second->host() == host))
        return true;
    return found->second->support() != DeskRoutingProbe::Support::unsupported;
}

bool DesktopCoordinator::showsRouting() const
{
    const auto paired = pairedHosts();
    return std::ranges::any_of(paired, [this](const Host& host) { return routingOffered(host); });
}

std::vector<DeskSettingsPane> DesktopCoordinator::visibleSettingsPanes() const
{
    const bool routing = showsRouting();
    std::vector<DeskSettingsPane> panes;
    for (const DeskSettingsPane pane : allDeskSettingsPanes) {
        if (pane != DeskSettingsPane::routing || routing)
            panes.push_back(pane);
    }
    return panes;
}

void DesktopCoordinator::routingSupportChanged()
{
    emit changed();
    if (settingsPane_ == DeskSettingsPane::routing && !showsRouting()) {
        settingsPane_ = DeskSettingsPane::automation;
        emit changed();
    }
}

DeskSettingsPane DesktopCoordinator::shownSettingsPane() const
{
    return settingsPane_ == DeskSettingsPane::routing && !showsRouting() ? DeskSettingsPane::automation
                                                                          : settingsPane_;
}

bool DesktopCoordinator::terminalInFront() const
{
    return place_ == DeskPlace::work && (workPane_ == DeskWorkPane::terminal || pairedHosts().empty());
}

void DesktopCoordinator::showTerminal()
{
    workPane_ = DeskWorkPane::terminal;
    place_ = DeskPlace::work;
    deskSheet_.reset();
    emit changed();
}

void DesktopCoordinator::closeAssistantPanel()
{
    if (deskSheet_ != DeskSheet::assistant)
        return;
    deskSheet_.reset();
    emit changed();
}

void DesktopCoordinator::setAssistantPanelBinding(bool open)
{
    if (!open) {
        closeAssistantPanel();
        return;
    }
    if (assistantPanelOpen())
        return;
    go(DeskLocation{place_, std::nullopt, std::nullopt, DeskSheet::assistant});
}

std::optional<DeskSheet> DesktopCoordinator::questionSheetBinding() const
{
    if (deskSheet_ == DeskSheet::questions)
        return DeskSheet::questions;
    return std::nullopt;
}

void DesktopCoordinator::setQuestionSheetBinding(std::optional<DeskSheet> sheet)
{
    if (!sheet && deskSheet_ != DeskSheet::questions)
        return;
    if (deskSheet_ == sheet)
        return;
    deskSheet_ = sheet;
    emit changed();
}

// ---- work routes and phone handoff ------------------------------------------------------------

void DesktopCoordinator::openSession(const QString& id)
{
    for (const UnifiedSession& session : inventory_->unifiedSessions()) {
        if (session.id() != id || !isPaired(session.host))
            continue;
        selectedSession_ = SessionDestination{session.host.id, session.aliases, session.isDetectedProcess()};
        workPane_ = DeskWorkPane::sessions;
        place_ = DeskPlace::work;
        deskSheet_.reset();
        emit changed();
        return;
    }
}

DeskQuestionWorkspace* DesktopCoordinator::questionWorkspace() const
{
    return dynamic_cast<DeskQuestionWorkspace*>(questions_.get());
}

void DesktopCoordinator::openWorkRow(const ActiveWorkRow& row)
{
    std::vector<UnifiedSession> sessions;
    for (UnifiedSession& session : inventory_->unifiedSessions()) {
        if (isPaired(session.host))
            sessions.push_back(std::move(session));
    }
    const auto confirmed = inbox_->confirmedDecisions();
    std::vector<ActiveWorkOpenTarget::Question> questions;
    for (const DeskQuestion& question : confirmed)
        questions.push_back({questionKey(question), question.item.project});

    const ActiveWorkOpenTarget target = ActiveWorkOpenTarget::resolve(row, sessions, questions);
    switch (target.kind) {
    case ActiveWorkOpenTarget::Kind::session:
        openSession(target.id);
        return;
    case ActiveWorkOpenTarget::Kind::question: {
        const auto found = std::ranges::find_if(
            confirmed, [&](const DeskQuestion& candidate) { return questionKey(candidate) == target.id; });
        if (found == confirmed.end())
            return;
        hosts_->select(found->host);
        if (DeskQuestionWorkspace* workspace = questionWorkspace())
            workspace->selectHandoff(target.id, std::nullopt);
        go({DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        return;
    }
    case ActiveWorkOpenTarget::Kind::project:
        break;
    }
    portfolioProjectRequest_ = target.id;
    workPane_ = DeskWorkPane::portfolio;
    place_ = DeskPlace::work;
    deskSheet_.reset();
    emit changed();
}

std::optional<UnifiedSession> DesktopCoordinator::currentSession() const
{
    if (!selectedSession_)
        return std::nullopt;
    const SessionDestination& selection = *selectedSession_;
    const bool detected = selection.detectedProcess.value_or(false);
    std::optional<UnifiedSession> match;
    int matches = 0;
    for (UnifiedSession& session : inventory_->unifiedSessions()) {
        if (session.host.id != selection.hostID || session.isDetectedProcess() != detected)
            continue;
        // A bare process is found by the process keys its own records list, never by a reused pid.
        const bool qualifies = detected ? sharesAnAlias(selection.aliases, session.processKeys())
                                        : sharesAnAlias(selection.aliases, session.aliases);
        if (!qualifies)
            continue;
        ++matches;
        match = std::move(session);
    }
    return matches == 1 ? match : std::nullopt;
}

std::vector<DesktopHandoffResolver::KnownHost> DesktopCoordinator::knownHandoffHosts() const
{
    const auto known = handoffHosts();
    std::vector<DesktopHandoffResolver::KnownHost> hosts;
    for (const Host& host : pairedHosts()) {
        const auto entry = known.find(computerKey(host));
        if (entry == known.end())
            continue;
        if (const auto gatewayID = uuidFromText(entry->second))
            hosts.push_back({host.id, *gatewayID});
    }
    return hosts;
}

void DesktopCoordinator::setHandoffNotice(std::optional<QString> notice)
{
    if (notice == handoffNotice_)
        return;
    handoffNotice_ = std::move(notice);
    emit changed();
}

void DesktopCoordinator::receiveHandoff(const DesktopHandoffRoute& route)
{
    pendingHandoff_.reset();
    handoffReceived_ = true;

    const auto paired = pairedHosts();
    const auto hosts = knownHandoffHosts();
    const bool routeKnown = std::ranges::any_of(
        hosts, [&](const DesktopHandoffResolver::KnownHost& host) { return host.gatewayID == route.hostID(); });

    // Before the first full read the desk may not know the computer, its questions or its
    // sessions yet; a handoff that needs them waits for that read.
    if (!hasHandoffSnapshot_ && !paired.empty()) {
        bool wait = false;
        if (!routeKnown && invalidatedHandoffHostIDs_.contains(route.hostID()))
            wait = false;
        else if (route.decisionID() || route.session() || hosts.empty())
            wait = true;
        if (wait) {
            pendingHandoff_ = route;
            emit changed();
            return;
        }
    }
    applyHandoff(route);
}

void DesktopCoordinator::applyHandoff(const DesktopHandoffRoute& route)
{
    const auto paired = pairedHosts();
    const auto hosts = knownHandoffHosts();

    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch()).count();
    std::vector<DesktopHandoffResolver::Question> questions;
    for (const DeskQuestion& row : inbox_->rows()) {
        const auto gatewayID = uuidFromText(row.item.hostId);
        if (!isPaired(row.host) || !gatewayID)
            continue;
        const bool waiting = row.item.status == QLatin1StringView("waiting") &&
                             row.item.kind != QLatin1StringView("notice") &&
                             (!row.item.expiresAt || *row.item.expiresAt > static_cast<double>(nowMs)) &&
                             !row.answerAcknowledged;
        questions.push_back({row.host.id, *gatewayID, questionKey(row), row.item.id, row.item.revision, waiting,
                             row.stale});
    }

    std::vector<UnifiedSession> candidates;
    std::vector<DesktopHandoffResolver::Session> sessions;
    for (UnifiedSession& session : inventory_->unifiedSessions()) {
        if (!isPaired(session.host) || session.isDetectedProcess() || session.runtimeStale)
            continue;
        std::vector<RuntimeIdentity> identities;
        for (const RuntimeSession& record : session.runtimeRecords)
            identities.push_back(record.identity);
        sessions.push_back({session.host.id, session.id(), std::move(identities)});
        candidates.push_back(std::move(session));
    }

    const auto resolution = DesktopHandoffResolver::resolve(route, hosts, questions, sessions);
    handoffNotice_ = resolution.notice;
    emit changed();

    const auto& destination = resolution.destination;
    const auto computer = std::ranges::find_if(paired, [&](const Host& host) { return host.id == destination.hostID; });
    switch (destination.kind) {
    case DesktopHandoffResolver::Destination::Kind::questions: {
        DeskQuestionWorkspace* workspace = questionWorkspace();
        if (workspace && workspace->sending()) {
            handoffNotice_ = QStringLiteral(
                "Your answer is still being sent. Open the phone link again when it finishes.");
            emit changed();
            return;
        }
        if (computer == paired.end())
            return;
        hosts_->select(*computer);
        if (workspace) {
            std::optional<ProjectQuestionsDestination> project;
            if (destination.projectSlug)
                project = ProjectQuestionsDestination{*computer, *destination.projectSlug};
            workspace->selectHandoff(destination.selectionID, std::move(project));
        }
        go({DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        return;
    }
    case DesktopHandoffResolver::Destination::Kind::sessions: {
        if (computer == paired.end())
            return;
        hosts_->select(*computer);
        selectedSession_.reset();
        const auto session = destination.selectionID
                                 ? std::ranges::find_if(candidates,
                                                        [&](const UnifiedSession& candidate) {
                                                            return candidate.id() == *destination.selectionID;
                                                        })
                                 : candidates.end();
        if (session != candidates.end() && route.session()) {
            const RuntimeIdentity& wanted = *route.session();
            for (const RuntimeSession& record : session->runtimeRecords) {
                const RuntimeIdentity& identity = record.identity;
                const auto hostID = uuidFromText(identity.hostId);
                if (hostID && *hostID == route.hostID() && identity.provider == wanted.provider &&
                    identity.nativeId == wanted.nativeId && identity.generation == wanted.generation) {
                    selectedSession_ =
                        SessionDestination{computer->id, {QStringLiteral("runtime:") + identity.id()}, std::nullopt};
                    break;
                }
            }
        }
        go({DeskPlace::work, DeskWorkPane::sessions, std::nullopt, std::nullopt});
        return;
    }
    case DesktopHandoffResolver::Destination::Kind::stay:
        return;
    }
}

// ---- automation and question alerts -----------------------------------------------------------

QCoro::Task<> DesktopCoordinator::readAutomation(std::vector<Host> hosts, bool driver,
                                                 std::optional<std::uint64_t> statusReadAfter,
                                                 CancellationToken token)
{
    const QPointer self(this);
    // Every computer's stores are read side by side; the step ends when all have.
    std::vector<QCoro::Task<>> reads;
    bool replaced = false;
    const auto storeFor = [&](std::map<QUuid, std::unique_ptr<DeskAutomationStore>>& stores, const Host& host,
                              auto make) -> DeskAutomationStore* {
        const auto found = stores.find(host.id);
        if (found != stores.end() && found->second->host() == host)
            return found->second.get();
        auto made = make();
        if (found != stores.end())
            stores.erase(found);
        if (!made)
            return nullptr;
        replaced = true;
        connect(made.get(), &DeskStore::changed, this, &DesktopCoordinator::changed);
        return (stores[host.id] = std::move(made)).get();
    };
    for (const Host& host : hosts) {
        if (driver) {
            if (auto* store = storeFor(drivers_, host, [&] { return factory_->makeDriver(host, *runtime_); }))
                reads.push_back(store->refresh(statusReadAfter, token));
            if (auto* store = storeFor(cloudRuns_, host, [&] { return factory_->makeCloudRuns(host); }))
                reads.push_back(store->refresh(std::nullopt, token));
        }
        QCoro::Task<QPointer<DeskRoutingProbe>> lookup = routingStore(host);
        const QPointer<DeskRoutingProbe> routing = co_await lookup;
        if (!self)
            co_return;
        if (routing)
            reads.push_back(routing->probeIfDue(token));
    }
    if (replaced)
        emit changed();
    for (auto& read : reads)
        co_await read;
}

QCoro::Task<> DesktopCoordinator::driverScreenAppeared(QUuid id)
{
    driverScreens_.insert(id);
    const std::vector<Host> hosts = pairedHosts();
    const CancellationToken token = scope_.token();
    if (hosts.empty() || token.isCancelled())
        co_return;
    routeReads_.note(DeskRefreshPlan{{DeskRefreshRoute::driver}, false}, wall_.now());
    const std::optional<std::uint64_t> noStatusMark;
    QCoro::Task<> read = readAutomation(hosts, true, noStatusMark, token);
    co_await read;
}

void DesktopCoordinator::driverScreenDisappeared(const QUuid& id)
{
    driverScreens_.erase(id);
}

void DesktopCoordinator::noteQuestionsRead(const std::vector<Host>& hosts)
{
    std::set<QString> attempted;
    for (const Host& host : hosts)
        attempted.insert(computerKey(host));
    // Only an issue about the whole computer, not one source of it nor a partial read, fails it.
    std::set<QString> failed;
    for (const DeskQuestionCoverage& coverage : inbox_->coverage()) {
        const bool whole = std::ranges::any_of(coverage.issues, [](const DeskQuestionIssue& issue) {
            return !issue.source && (!issue.code || *issue.code != QLatin1StringView("partial"));
        });
        if (whole)
            failed.insert(computerKey(coverage.host));
    }
    std::set<QString> read;
    for (const QString& key : attempted) {
        if (questionsRead_.contains(key) || !failed.contains(key))
            read.insert(key);
    }
    questionsRead_ = std::move(read);
    updateWaitingAlerts();
}

void DesktopCoordinator::updateWaitingAlerts()
{
    // A read of every computer's questions calls back here once it has ended.
    if (!alerts_ || inbox_->isReadingAll())
        return;
    std::vector<DeskQuestionAlerts::Waiting> waiting;
    for (const DeskQuestion& question : inbox_->confirmedDecisions()) {
        const QString computer = computerKey(question.host);
        waiting.push_back({computer, computer + u'|' + question.item.id, question.provider, question.item.project});
    }
    std::optional<std::set<QString>> known;
    if (!inbox_->hasIssues()) {
        known.emplace();
        for (const DeskQuestion& question : inbox_->rows())
            known->insert(computerKey(question.host) + u'|' + question.item.id);
    }
    alerts_->update(std::move(waiting), std::move(known), inbox_->hasRefreshed(), questionsRead_);
}

// ---- windows ----------------------------------------------------------------------------------

bool DesktopCoordinator::anyWindowVisible() const
{
    return std::ranges::any_of(windows_, [this](const QUuid& id) { return !hiddenWindows_.contains(id); });
}

void DesktopCoordinator::recomputePlaceLoops()
{
    const bool run = windows_.empty() || anyWindowVisible();
    if (run == placeLoopsRun_)
        return;
    placeLoopsRun_ = run;
    emit changed();
}

void DesktopCoordinator::cancelNap()
{
    if (nap_)
        nap_->cancel.cancel();
}

void DesktopCoordinator::raiseFreshnessForHiddenWindows()
{
    connectionFreshness_ = std::max(connectionFreshness_, cadence_.idleInterval + visibleFreshness);
}

void DesktopCoordinator::attachWindow(const QUuid& id)
{
    const bool wasVisible = anyWindowVisible();
    if (windows_.empty())
        lastPeriodicRefresh_.reset();
    windows_.insert(id);
    recomputePlaceLoops();
    // A new window counts as visible until it reports otherwise.
    hiddenWindows_.erase(id);
    recomputePlaceLoops();
    if (!wasVisible) {
        fullReadPending_ = true;
        cancelNap();
    }
    if (loop_ || !runsRefreshLoop_)
        return;
    CancellationSource cancel(scope_.token());
    loop_ = Loop{cancel};
    scope_.spawn(&DesktopCoordinator::runLoop, cancel.token());
}

void DesktopCoordinator::setWindowVisible(const QUuid& id, bool visible)
{
    if (!windows_.contains(id) || hiddenWindows_.contains(id) != visible)
        return;
    const bool wasVisible = anyWindowVisible();
    if (visible)
        hiddenWindows_.erase(id);
    else
        hiddenWindows_.insert(id);
    recomputePlaceLoops();
    if (anyWindowVisible() == wasVisible)
        return;
    raiseFreshnessForHiddenWindows();
    if (visible)
        fullReadPending_ = true;
    cancelNap();
}

void DesktopCoordinator::detachWindow(const QUuid& id)
{
    windows_.erase(id);
    recomputePlaceLoops();
    hiddenWindows_.erase(id);
    recomputePlaceLoops();
    if (!windows_.empty())
        return;
    driverScreens_.clear();
    if (alerts_ && alertsPermission_ && loop_) {
        // The loop wakes and decides whether notices can still reach the owner.
        raiseFreshnessForHiddenWindows();
        cancelNap();
    } else {
        if (loop_)
            loop_->cancel.cancel();
        loop_.reset();
        nap_.reset();
        lastPeriodicRefresh_.reset();
    }
    if (activeRefresh_)
        activeRefresh_->cancel.cancel();
    cancelSocketRefreshDrain();
    closeSockets();
    terminal_->presentationTeardown();
}

void DesktopCoordinator::closeSockets()
{
    for (auto& [key, follower] : std::exchange(events_, {}))
        follower.cancel();
    const auto sockets = std::exchange(sockets_, {});
    for (const auto& [key, socket] : sockets)
        socket->disconnect();
    connectedSockets_.clear();
}

// ---- live sockets -----------------------------------------------------------------------------

QString DesktopCoordinator::socketKey(const Host& host) const
{
    return computerKey(host) + u'|' + QString::number(hosts_->connectionRevision());
}

bool DesktopCoordinator::isRegisteredSocket(const QString& key,
                                            const std::shared_ptr<RavlinSocketProtocol>& socket) const
{
    const auto found = sockets_.find(key);
    return found != sockets_.end() && found->second == socket;
}

bool DesktopCoordinator::socketsPaceReads() const
{
    if (!connectsSockets_)
        return false;
    const auto paired = pairedHosts();
    if (paired.empty())
        return false;
    return std::ranges::all_of(paired, [this](const Host& host) {
        return !inventory_->reportsOffline(host.id) && connectedSockets_.contains(socketKey(host));
    });
}

void DesktopCoordinator::synchronizeSockets(const std::vector<Host>& hosts)
{
    if (!connectsSockets_ || windows_.empty())
        return;
    std::vector<QString> wanted;
    for (const Host& host : hosts)
        wanted.push_back(socketKey(host));
    const std::set<QString> wantedSet(wanted.begin(), wanted.end());

    std::vector<QString> open;
    for (const auto& [key, socket] : sockets_)
        open.push_back(key);
    for (const QString& key : open) {
        if (wantedSet.contains(key))
            continue;
        const auto socket = sockets_.extract(key).mapped();
        socket->disconnect();
        if (auto follower = events_.extract(key))
            follower.mapped().cancel();
        connectedSockets_.erase(key);
    }

    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const QString& key = wanted[i];
        if (sockets_.contains(key))
            continue;
        auto socket = makeSocket_(hosts[i]);
        if (!socket)
            continue;
        sockets_[key] = socket;
        socket->connect();
        // connect() makes a fresh stream, so it is taken afterwards.
        auto stream = socket->events();
        if (!stream)
            continue;
        CancellationSource follower(scope_.token());
        events_.insert_or_assign(key, follower);
        scope_.spawn(&DesktopCoordinator::followSocket, key, std::move(socket), std::move(stream), hosts[i],
                     follower.token());
    }
}

QCoro::Task<> DesktopCoordinator::followSocket(QString key, std::shared_ptr<RavlinSocketProtocol> socket,
                                               std::shared_ptr<EventStream<SocketEvent>> stream, Host host,
                                               CancellationToken token)
{
    const QPointer self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        const std::optional<SocketEvent> event = co_await stream->next(token);
        if (!self || !event || token.isCancelled())
            co_return;

        // A replaced socket's late events change nothing here.
        const bool registered = isRegisteredSocket(key, socket);
        if (registered) {
            if (const auto* state = event->as<SocketEvent::ConnectionState>()) {
                if (state->state.kind() == SocketConnectionState::Kind::connected)
                    connectedSockets_.insert(key);
                else
                    connectedSockets_.erase(key);
            } else if (event->as<SocketEvent::Hello>()) {
                connectedSockets_.insert(key);
            } else if (event->as<SocketEvent::TransportGap>()) {
                connectedSockets_.erase(key);
            }
        }

        std::optional<DeskSocketRefreshQueue::Request> request;
        if (const auto* unknown = event->as<SocketEvent::Unknown>()) {
            if (unknown->type == QLatin1StringView("runtime.events"))
                request = DeskSocketRefreshQueue::Request::runtime(host.id);
        } else if (event->as<SocketEvent::DecisionsDelta>()) {
            request = DeskSocketRefreshQueue::Request::questions(host.id);
        } else if (event->as<SocketEvent::TransportGap>() || event->as<SocketEvent::Hello>()) {
            request = DeskSocketRefreshQueue::Request::everything();
        }
        if (!request)
            continue;
        if (!registered || windows_.empty())
            co_return;
        socketRefreshQueue_.add(*request, continuous_.now());
        startSocketRefreshIfNeeded();
    }
}

void DesktopCoordinator::startSocketRefreshIfNeeded()
{
    if (!socketRefreshQueue_.first || socketRefreshDrain_ || activeRefresh_ || windows_.empty())
        return;
    CancellationSource drain(scope_.token());
    socketRefreshDrain_ = drain;
    scope_.spawn(&DesktopCoordinator::drainSocketRefresh, refreshGeneration_, drain.token());
}

QCoro::Task<> DesktopCoordinator::drainSocketRefresh(QUuid generation, CancellationToken token)
{
    const QPointer self(this);
    // Each wake-up looks again: requests that came meanwhile move the deadline.
    while (refreshGeneration_ == generation && !token.isCancelled()) {
        const auto due = socketRefreshQueue_.dueAt(cadence_);
        if (!due || *due <= continuous_.now())
            break;
        const ContinuousClock::time_point deadline = *due;
        const Slept slept = co_await continuous_.sleepUntil(deadline, token);
        static_cast<void>(slept);
        if (!self)
            co_return;
    }

    // A read of the loop that runs now holds the work back; its end starts the drain again.
    if (!token.isCancelled() && refreshGeneration_ == generation && !socketRefreshQueue_.isEmpty() &&
        !windows_.empty() && !activeRefresh_) {
        const DeskSocketRefreshQueue::Work work = std::exchange(socketRefreshQueue_, {}).work;
        if (work.everything) {
            const DeskRefreshPlan plan = DeskRefreshPlan::everything();
            co_await refreshReading(plan, token);
        } else {
            co_await performScopedRefresh(work, token);
        }
        if (!self)
            co_return;
    }

    if (refreshGeneration_ != generation)
        co_return;
    socketRefreshDrain_.reset();
    startSocketRefreshIfNeeded();
}

QCoro::Task<> DesktopCoordinator::performScopedRefresh(DeskSocketRefreshQueue::Work work, CancellationToken token)
{
    const QPointer self(this);
    std::vector<Host> targets;
    for (const Host& host : pairedHosts()) {
        if (work.runtimeHosts.contains(host.id))
            targets.push_back(host);
    }
    const qint64 revision = hosts_->connectionRevision();
    if (targets.empty() || token.isCancelled())
        co_return;

    // Every target's runtime at once, then all awaited.
    std::vector<QCoro::Task<>> runtimeReads;
    for (const Host& host : targets)
        runtimeReads.push_back(runtime_->refreshHost(host, token));
    for (auto& read : runtimeReads)
        co_await read;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    if (work.questions) {
        // One flag for the batch: every target's questions are read, one computer after another.
        for (const Host& host : targets) {
            QCoro::Task<> read = inbox_->refreshHost(host, token);
            co_await read;
            if (!self)
                co_return;
        }
        noteQuestionsRead(targets);
        if (token.isCancelled() || hosts_->connectionRevision() != revision)
            co_return;
    }

    conversation_->synchronize();
    const std::optional<Host> resolved = conversation_->resolvedHost();
    if (resolved && std::ranges::find(targets, *resolved) != targets.end())
        co_await conversation_->refreshLatest(false, token);
}

void DesktopCoordinator::cancelSocketRefreshDrain()
{
    refreshGeneration_ = QUuid::createUuid();
    socketRefreshQueue_ = {};
    if (socketRefreshDrain_)
        socketRefreshDrain_->cancel();
    socketRefreshDrain_.reset();
}

// ---- the refresh loop -------------------------------------------------------------------------

QCoro::Task<> DesktopCoordinator::runLoop(CancellationToken token)
{
    const QPointer self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        const bool ends = co_await endsLoopWithoutWindows(token);
        if (!self || token.isCancelled() || ends)
            co_return;

        const auto now = continuous_.now();
        const bool visible = anyWindowVisible();
        std::optional<ContinuousClock::time_point> due;
        if (!(visible && lastPeriodicWasLight_) && lastPeriodicRefresh_) {
            due = *lastPeriodicRefresh_ +
                  seconds<ContinuousClock::duration>(visible ? cadence_.visibleInterval : cadence_.idleInterval);
        }
        if (due && *due > now) {
            // Every wake-up, early or on time, re-evaluates everything from the top.
            const std::uint64_t napId = ++nextTaskId_;
            CancellationSource cancel(token);
            nap_ = Nap{napId, cancel};
            const Slept slept = co_await continuous_.sleepUntil(*due, cancel.token());
            static_cast<void>(slept);
            if (!self)
                co_return;
            if (nap_ && nap_->id == napId)
                nap_.reset();
            continue;
        }

        const bool windowless = windows_.empty();
        const bool light = !windows_.empty() && !anyWindowVisible();
        if (light)
            co_await refreshReading(DeskRefreshPlan::idle(), token);
        else
            co_await refreshPeriodic(token);
        if (!self || token.isCancelled())
            co_return;
        // A window that arrived during a windowless read wants its own read at once.
        if (windowless && !windows_.empty())
            lastPeriodicRefresh_.reset();
        else
            lastPeriodicRefresh_ = continuous_.now();
        lastPeriodicWasLight_ = light;
    }
}

QCoro::Task<bool> DesktopCoordinator::endsLoopWithoutWindows(CancellationToken token)
{
    if (!windows_.empty())
        co_return false;
    bool deliverable = false;
    if (alerts_ && alertsPermission_) {
        const QPointer self(this);
        const auto reader = alertsPermission_;
        const NotificationPermission permission = co_await reader->currentPermission();
        if (!self || token.isCancelled())
            co_return true;
        deliverable = permission.authorizationStatus == NotificationPermission::authorized ||
                      permission.authorizationStatus == NotificationPermission::provisional;
    }
    if (deliverable || !windows_.empty())
        co_return false;
    loop_.reset();
    nap_.reset();
    lastPeriodicRefresh_.reset();
    co_return true;
}

QCoro::Task<> DesktopCoordinator::refreshPeriodic(CancellationToken token)
{
    const DeskRefreshPlan plan = !anyWindowVisible() || fullReadPending_
                                     ? DeskRefreshPlan::everything()
                                     : cadence_.plan(routeReads_, wall_.now(), socketsPaceReads(),
                                                     !driverScreens_.empty());
    fullReadPending_ = false;
    co_await refreshReading(plan, token);
}

QCoro::Task<> DesktopCoordinator::refresh(CancellationToken token)
{
    co_await refreshReading(DeskRefreshPlan::everything(), token);
}

void DesktopCoordinator::releaseRead(const QUuid& id)
{
    if (!activeRefresh_ || activeRefresh_->id != id)
        return;
    activeRefresh_.reset();
    startSocketRefreshIfNeeded();
}

QCoro::Task<> DesktopCoordinator::refreshReading(DeskRefreshPlan plan, CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    const QPointer self(this);
    for (;;) {
        if (activeRefresh_) {
            // Waiting for another caller's read does not cancel it when this caller goes.
            const QUuid id = activeRefresh_->id;
            const QUuid generation = activeRefresh_->generation;
            const DeskRefreshPlan covering = activePlan_;
            const SharedTask<> running = activeRefresh_->task;
            co_await running;
            if (!self || token.isCancelled())
                co_return;
            releaseRead(id);
            if (generation == refreshGeneration_ && covers(covering, plan))
                co_return;
            continue;
        }

        const QUuid id = QUuid::createUuid();
        CancellationSource cancel(scope_.token());
        activeRefresh_ = ActiveRead{id, refreshGeneration_, cancel, {}};
        activePlan_ = plan;
        auto gate = std::make_shared<detail::Waiters>();
        const SharedTask<> running(startWhenRegistered(gate, plan, cancel.token()));
        activeRefresh_->task = running;
        gate->resumeAll();
        const CancellationRegistration handler = token.onCancel([cancel]() mutable { cancel.cancel(); });
        co_await running;
        if (!self)
            co_return;
        releaseRead(id);
        co_return;
    }
}

QCoro::Task<> DesktopCoordinator::startWhenRegistered(std::shared_ptr<detail::Waiters> gate, DeskRefreshPlan plan,
                                                      CancellationToken token)
{
    const QPointer self(this);
    co_await gate->wait();
    if (!self)
        co_return;
    co_await performRefresh(plan, token);
}

void DesktopCoordinator::setRefreshing(bool value)
{
    if (refreshing_ == value)
        return;
    refreshing_ = value;
    emit changed();
}

double DesktopCoordinator::freshnessAfterRead() const
{
    if (windows_.empty() || anyWindowVisible())
        return visibleFreshness;
    return cadence_.idleInterval + visibleFreshness;
}

void DesktopCoordinator::publish()
{
    lastUpdated_ = wall_.now();
    ++publications_;
    connectionFreshness_ = freshnessAfterRead();
}

QCoro::Task<> DesktopCoordinator::performRefresh(DeskRefreshPlan plan, CancellationToken token)
{
    if (refreshing_ || token.isCancelled())
        co_return;
    const QPointer self(this);
    setRefreshing(true);
    // Every way out of the read lowers the flag again, unless the coordinator is gone.
    struct LowerRefreshing {
        QPointer<DesktopCoordinator> coordinator;
        ~LowerRefreshing()
        {
            if (coordinator)
                coordinator->setRefreshing(false);
        }
    };
    const LowerRefreshing lower{self};

    const std::vector<Host> hosts = pairedHosts();
    const qint64 revision = hosts_->connectionRevision();
    if (hosts.empty())
        co_return;
    synchronizeSockets(hosts);
    routeReads_.note(plan, wall_.now());
    if (plan.questionsOnly) {
        co_await performIdleRefresh(hosts, plan, revision, token);
        co_return;
    }

    const std::uint64_t statusReadCount = runtime_->statusReadCount();
    // Started together so their network waits overlap; awaited in a fixed order.
    QCoro::Task<> inventoryStep = readInventory(hosts, plan, token);
    QCoro::Task<> runtimeStep = plan.holds(DeskRefreshRoute::runtime) ? runtime_->refresh(hosts, token) : nothing();
    QCoro::Task<> questionsStep = inbox_->refresh(hosts, token);
    co_await inventoryStep;
    co_await runtimeStep;
    co_await questionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    noteQuestionsRead(hosts);
    for (const Host& host : hosts) {
        if (const auto gatewayID = runtime_->statusHostID(host))
            rememberHandoffHost(host, *gatewayID);
    }
    QCoro::Task<> automationStep =
        readAutomation(hosts, plan.holds(DeskRefreshRoute::driver), statusReadCount, token);
    co_await automationStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    conversation_->synchronize();
    co_await conversation_->refreshLatest(false, token);
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    publish();
    hasHandoffSnapshot_ = true;
    emit changed();
    if (pendingHandoff_) {
        const DesktopHandoffRoute waiting = *pendingHandoff_;
        receiveHandoff(waiting);
    }
}

QCoro::Task<> DesktopCoordinator::performIdleRefresh(std::vector<Host> hosts, DeskRefreshPlan plan,
                                                     qint64 connectionRevision, CancellationToken token)
{
    const QPointer self(this);
    const std::uint64_t publishedBefore = publications_;
    QCoro::Task<> inventoryStep = readInventory(hosts, plan, token);
    QCoro::Task<> questionsStep = inbox_->refresh(hosts, token);
    co_await inventoryStep;
    co_await questionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != connectionRevision)
        co_return;
    noteQuestionsRead(hosts);
    // A read that ended meanwhile has published newer results already.
    if (publications_ != publishedBefore)
        co_return;
    publish();
    emit changed();
}

QCoro::Task<> DesktopCoordinator::readInventory(std::vector<Host> hosts, DeskRefreshPlan plan,
                                                CancellationToken token)
{
    const QPointer self(this);
    // A sessions read brings health with it.
    if (plan.holds(DeskRefreshRoute::health) && !plan.holds(DeskRefreshRoute::inventory)) {
        co_await inventory_->refreshHealth(hosts, token);
        if (!self)
            co_return;
    }
    const DeskInventoryFeed::Feeds feeds{plan.holds(DeskRefreshRoute::inventory),
                                         plan.holds(DeskRefreshRoute::agents)};
    if (feeds.any())
        co_await inventory_->refresh(hosts, feeds, token);
}

} // namespace pelorin
