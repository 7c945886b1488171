/*
 * Ties the desk's stores, transport hub, live sockets, pairing and windows together and answers
 * the views for them as one object. A read starts in the refresh loop or, when a socket asks for
 * one, in a drain that first waits for its deadline; a full read goes through the stores in phases
 * and brings the conversation up to date last. Reads take the connection revision before they wait
 * and compare it afterwards, so results for an earlier set of saved computers are dropped.
 * Coroutines hold the coordinator through a QPointer and test it after a wait, before they touch a
 * member again.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/networking/RavlinAPI.h"

#include "client/models/UuidText.h"
#include "client/store/DesktopSecretStore.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"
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
#include <utility>

namespace pelorin {

using DesktopCoordinatorKeys::computerKey;
using DesktopCoordinatorKeys::seconds;

namespace {

// The state folder for the given environment; a home that is not an absolute path gives way to
// the one Qt finds, which always is.
QString defaultStorageFolder(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    return *DesktopStateFolder::location(environment.value(QStringLiteral("XDG_DATA_HOME")),
                                         QDir::isAbsolutePath(home) ? home : QDir::homePath());
}

// Builds a path and creates nothing on disk. The fresh UUID at its end gives each coordinator in
// fixture mode folders of its own, so one run does not find what another left.
QString fixtureFolder(const QString& prefix)
{
    return QDir(QDir::tempPath()).filePath(prefix + upperUuidText(QUuid::createUuid()));
}

// The name this computer gives itself when it claims an invitation.
QString deviceName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Computer") : name;
}

// A task that ends at once. It stands in for a step the plan leaves out, so the caller can start
// and await the same variable either way.
QCoro::Task<> nothing()
{
    co_return;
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
        // The pairing is given the same `connection_`, so both write one connection state. The
        // coordinator announces the write itself, because the views follow it alone.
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
    // The coordinator owns this object and hands it out as a LocalOwnerDesk. Being nested, it may
    // read the private members, several of which it dereferences without a test.
    DesktopCoordinator& desk_;
};

DesktopCoordinator::DesktopCoordinator(Options options, Platform platform, QObject* parent)
    : QObject(parent),
      wall_(platform.wall),
      continuous_(platform.continuous),
      monotonic_(platform.monotonic ? *platform.monotonic : static_cast<MonotonicClock&>(systemMonotonic_)),
      transports_(std::move(platform.transports)),
      factory_(std::move(platform.stores)),
      cadence_(options.cadence)
{
    // Settled first, because the secrets, preferences, folders, sockets, alerts and loop below all
    // depend on it. The switch counts when its value is exactly "1"; "true" or "0" leaves the
    // fixture off unless the option asks for it.
    fixture_ = options.fixture || options.environment.value(fixtureSwitch.toString()) == QLatin1StringView("1");

    // A store handed in by the caller wins, even in a fixture. Otherwise a fixture keeps its
    // secrets in memory, so they vanish with the process and the desktop's own store is left
    // alone.
    if (options.secrets)
        secrets_ = std::move(options.secrets);
    else if (fixture_)
        secrets_ = std::make_shared<InMemorySecretStore>();
    else
        secrets_ = std::make_shared<DesktopSecretStore>();
    connectionDefaults_ = options.defaults ? std::move(options.defaults) : storageDefaults(fixture_);
    handoffHosts_ = std::make_unique<DeskHandoffHosts>(*connectionDefaults_, QString(handoffHostsKey));
    DeskHandoffSite& handoffSite = *this;
    handoff_ = std::make_unique<DeskHandoff>(handoffSite, navigator_, *handoffHosts_, wall_);

    storage_.fixture = fixture_;
    storage_.folder = options.storageDirectory ? *options.storageDirectory
                                               : defaultStorageFolder(options.environment);
    storage_.runtimeFile = DesktopStateFolder::document(storage_.folder, DesktopStateFolder::runtimeDocument);
    storage_.adviceFile = DesktopStateFolder::document(storage_.folder, DesktopStateFolder::adviceDocument);
    // In a fixture the outbox and the terminal folder are fresh temporary paths, even when the
    // options name a storage directory; otherwise both lie inside the state folder.
    storage_.ownerOutboxFolder = fixture_ ? fixtureFolder(QStringLiteral("VantraDesktop-fixture-owner-"))
                                          : QDir(storage_.folder).filePath(QStringLiteral("owner-outbox"));
    storage_.terminalFolder = fixture_ ? fixtureFolder(QStringLiteral("VantraDesktop-fixture-terminal-"))
                                       : QDir(storage_.folder).filePath(QStringLiteral("Terminal"));

    // Must be read before `options.makeSocket` is moved from below. A fixture connects sockets
    // only when the caller supplied a maker for them.
    connectsSockets_ = static_cast<bool>(options.makeSocket) || !fixture_;
    if (options.alertsPermission)
        alertsPermission_ = options.alertsPermission;
    else if (!fixture_)
        alertsPermission_ = std::make_shared<SessionBusNotificationPermission>(options.environment);
    // A fixture given an alerts permission runs the loop too; without one, its reads happen only
    // when something asks for them directly.
    runsRefreshLoop_ = !fixture_ || options.alertsPermission != nullptr;
    DeskSocketFollower::MakeSocket makeSocket = std::move(options.makeSocket);
    if (!makeSocket) {
        // The closure holds the factory weakly, so a follower that still has it does not keep the
        // factory alive; once the factory is gone it makes no socket.
        const std::weak_ptr<DeskStoreFactory> factory = factory_;
        makeSocket = [factory](const Host& host) -> std::shared_ptr<RavlinSocketProtocol> {
            const auto stores = factory.lock();
            return stores ? stores->makeLiveSocket(host) : nullptr;
        };
    }
    DeskSocketFollowerSite& site = *this;
    socketFollower_ = std::make_unique<DeskSocketFollower>(site, continuous_, std::move(makeSocket));

    hosts_ = std::make_unique<HostStore>(*connectionDefaults_, *secrets_);
    // The starting mark for the `changed` handler below. Without it, the first signal from the
    // store could be taken for a change to the connections and clear everything read so far.
    seenConnectionRevision_ = hosts_->connectionRevision();

    // Held weakly for the same reason as the factory: the pairing must not keep the hub alive. A
    // pairing request made after the hub has gone ends as a cancelled task.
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
    // Built after the secrets, preferences, hub and saved computers, which LocalDesk dereferences
    // when the connector asks for them. The connector takes a reference to it, so it has to exist
    // first.
    localDesk_ = std::make_unique<LocalDesk>(*this);
    localOwner_ = std::make_unique<LocalOwnerConnector>(*localDesk_);
    // The factory gets the secrets, hub and clocks before it makes its first store. The runtime
    // comes next because the inbox, inventory and conversation are made from it, and the
    // conversation also needs the inbox, the inventory and the owner outbox.
    factory_->prepare({secrets_, transports_, wall_, monotonic_, continuous_, options.environment});
    runtime_ = factory_->makeRuntime(storage_);
    inbox_ = factory_->makeInbox(*runtime_);
    advice_ = factory_->makeAdvice(storage_);
    questions_ = factory_->makeQuestions(inbox_, advice_);
    inventory_ = factory_->makeInventory(*runtime_);
    ownerOutbox_ = factory_->makeOwnerOutbox(storage_.ownerOutboxFolder);
    conversation_ = factory_->makeConversation(*runtime_, inbox_, inventory_, *ownerOutbox_);
    terminal_ = factory_->makeTerminal(storage_.terminalFolder, fixture_);

    // Views observe the coordinator alone, so it re-announces what they read through it.
    connect(hosts_.get(), &HostStore::changed, this, &DesktopCoordinator::changed);
    connect(pairing_.get(), &DeskPairing::changed, this, &DesktopCoordinator::changed);
    connect(localOwner_.get(), &LocalOwnerConnector::changed, this, &DesktopCoordinator::changed);
    for (DeskStore* store : std::initializer_list<DeskStore*>{runtime_.get(), inbox_.get(), inventory_.get(),
                                                              conversation_.get(), terminal_.get()})
        connect(store, &DeskStore::changed, this, &DesktopCoordinator::changed);
    // The store also signals changes that leave the connections alone, and the revision tells the
    // two apart. The new revision is recorded before the work starts, so a further signal raised
    // during that work finds it equal and does not start the work again.
    connect(hosts_.get(), &HostStore::changed, this, [this] {
        if (hosts_->connectionRevision() == seenConnectionRevision_)
            return;
        seenConnectionRevision_ = hosts_->connectionRevision();
        savedConnectionsChanged();
    });

    // The alerts may ask whether the desk is in front at a moment of their own choosing, so the
    // closure tests a weak pointer and answers no once the coordinator is gone.
    const QPointer<DesktopCoordinator> weak(this);
    auto isFrontmost = [weak] { return weak && weak->anyWindowVisible(); };
    if (options.makeAlerts)
        alerts_ = options.makeAlerts(std::move(isFrontmost));
    else if (!fixture_)
        alerts_ = factory_->makeLiveAlerts(std::move(isFrontmost));
    // Comes after the alerts are chosen. In a fixture without a maker the pointer is null, and
    // this object then only keeps which computers' questions were read.
    waitingAlerts_ = std::make_unique<DeskWaitingAlerts>(*inbox_, alerts_.get());

    // A pending or archived pairing left by an earlier run is offered again once it is read.
    scope_.spawn(&DesktopCoordinator::loadPairingStorage);
}

QCoro::Task<> DesktopCoordinator::loadPairingStorage()
{
    co_await pairing_->reloadPairingStorage();
}

// Defined here rather than in the header because destroying the owned pointers needs complete
// types, and LocalDesk is complete only in this file.
DesktopCoordinator::~DesktopCoordinator() = default;

std::shared_ptr<PreferencesStore> DesktopCoordinator::storageDefaults(bool isolated)
{
    if (isolated)
        return std::make_shared<FixturePreferencesSuite>();
    return std::make_shared<JsonFilePreferencesStore>(JsonFilePreferencesStore::defaultFilePath());
}

const QLoggingCategory& DesktopCoordinator::keychainLog()
{
    // Made at the first call and kept for the rest of the process, so callers may hold on to the
    // reference.
    static const QLoggingCategory category("com.lindqvale.vantra.desktop.keychain");
    return category;
}

DashboardStore& DesktopCoordinator::dashboard()
{
    // Made at the first request and reused afterwards, so a desk that never shows a dashboard
    // never builds one. The gateway setup and the portfolio below work the same way.
    if (!dashboard_)
        dashboard_ = factory_->makeDashboard();
    return *dashboard_;
}

LocalGatewaySetup& DesktopCoordinator::localGatewaySetup()
{
    // The companion client is chosen once, here. A `makeCompanionClient` hook set after the first
    // call does not reach a setup that already exists.
    if (!localGatewaySetup_)
        localGatewaySetup_ = factory_->makeLocalGatewaySetup(secrets_, companionClient());
    return *localGatewaySetup_;
}

LocalGatewaySetupModel* DesktopCoordinator::localGatewaySetupModel()
{
    // Called for its side effect: it makes the store if there is none yet, so that the conversion
    // below has an object to look at.
    localGatewaySetup();
    return localGatewaySetup_.as<LocalGatewaySetupModel>();
}

DeskStore& DesktopCoordinator::portfolio()
{
    if (!portfolio_)
        portfolio_ = factory_->makePortfolio(storage_, *hosts_);
    return *portfolio_;
}

DeskPortfolioWork* DesktopCoordinator::portfolioWork()
{
    portfolio();
    return portfolio_.as<DeskPortfolioWork>();
}

std::vector<Host> DesktopCoordinator::pairedHosts() const
{
    // The sample computer is recognised by its base URL, not its id, so a saved entry with that
    // address is left out whatever its id. The result holds copies, which lets callers keep the
    // list across a wait while the store changes.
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
    // With no computer paired there is nothing to wait for, so the desk does not count as
    // connecting even though no read has been published.
    return !loop_.lastUpdated() && !pairedHosts().empty();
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
    // Connected means that a published read is still fresh and that the inventory holds this
    // computer's health. With a read at 12:00:00 and a freshness of 60 seconds, 12:01:00 still
    // counts and 12:01:01 does not. A clock set back before the read also gives false, because the
    // age of the read can no longer be told.
    const auto& lastUpdated = loop_.lastUpdated();
    if (!lastUpdated || now < *lastUpdated)
        return false;
    if (now > *lastUpdated + seconds<WallClock::duration>(loop_.connectionFreshness()))
        return false;
    return inventory_->health(host.id).has_value();
}

void DesktopCoordinator::selectComputer(const Host& host)
{
    hosts_->select(host);
}

bool DesktopCoordinator::routingOffered(const Host& host) const
{
    // Routing is offered until a probe says otherwise. A probe whose host differs from this one,
    // for example after the address was edited under the same id, says nothing about it and is
    // passed over.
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

void DesktopCoordinator::rememberHandoffHost(const Host& host, const QString& gatewayID)
{
    handoffHosts_->remember({{host, gatewayID}}, pairedHosts());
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
    // Not a coroutine itself: it hands on the connector's task. The client is chosen afresh for
    // each call, unlike the one the gateway setup keeps.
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
    loop_.cancelRead();
    // Moves the loop to a new generation, so a drain still waiting for its deadline finds itself
    // out of date and leaves without reading.
    cancelSocketRefreshDrain();
    loop_.forgetPublished();
    transports_->savedConnectionsChanged(pairedHosts());
    closeSockets();
    // No route counts as read any more and a full read is asked for, so times noted for the former
    // set of computers cannot hold back the first read of the new one.
    routeReads_ = {};
    loop_.wantFullRead();
    // These stores are bound to a host and its former connection. They are dropped here and made
    // again by the next automation read for the computers that are still paired.
    drivers_.clear();
    cloudRuns_.clear();
    routing_.clear();
    handoff_->forgetPending();
    handoffHosts_->pruneHandoffHosts(pairedHosts());
    emit changed();
}

// Finds the probe for this computer or makes one. The result is empty when the computer is not
// paired, is the sample, has no token, or the desk or its connections changed during the wait. The
// host is taken by value because a caller's reference might not last through the wait.
QCoro::Task<QPointer<DeskRoutingProbe>> DesktopCoordinator::routingStore(Host host)
{
    const QPointer<DeskRoutingProbe> none;
    const auto matching = [this, &host]() -> DeskRoutingProbe* {
        // The whole host is compared, not just the id the map is keyed by, so a store made before
        // an edit to the computer is not reused for it.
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
        // All of this is taken before the wait. The shared copy keeps the secret store alive
        // through the read even if the coordinator goes, and the revision shows afterwards whether
        // the saved computers changed in between.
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
        // An empty token is treated like a missing one, and no client is made from it.
        if (hosts_->connectionRevision() != revision || !token || token->isEmpty())
            co_return none;
        client = factory_->makeRoutingClient(host, *token);
    }

    auto store = factory_->makeRoutingStore(host, std::move(client));
    // The store calls back at a time of its own, so it gets a weak pointer and the callback does
    // nothing once the coordinator is gone.
    const QPointer<DesktopCoordinator> weak(this);
    store->setSupportChanged([weak] {
        if (weak)
            weak->routingSupportChanged();
    });
    // The plain pointer is taken before ownership moves into the map. The assignment also destroys
    // a store kept under this id for an earlier form of the host.
    DeskRoutingProbe* made = store.get();
    routing_[host.id] = std::move(store);
    emit changed();
    co_return made;
}

RoutingStore* DesktopCoordinator::routingWork(const QUuid& hostID) const
{
    const auto found = routing_.find(hostID);
    return found == routing_.end() ? nullptr : found->second.as<RoutingStore>();
}

std::optional<LeadActivityReader> DesktopCoordinator::leadActivityReader()
{
    if (fixture_)
        return std::nullopt;
    const QPointer<DesktopCoordinator> self(this);
    // The qualified name is needed: inside this class the plain name finds the member function,
    // which hides the free one. The closure looks up the transport at each call, so it follows
    // what the hub holds then, and gives no source once the desk is gone.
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
    // Only an https address is handed to the views; one with http gives none. QUrl keeps the
    // scheme in lower case, so this exact comparison also accepts an address written with HTTPS.
    if (health->features.webDeckURL->scheme() != QLatin1StringView("https"))
        return std::nullopt;
    return health->features.webDeckURL;
}

// ---- windows ------------------------------------------------------------------------------------

void DesktopCoordinator::attachWindow(const QUuid& id)
{
    // Tested before `attach` adds the window, as afterwards the set is never empty and the first
    // window could not be told from a later one.
    if (windows_.empty())
        loop_.readAtOnce();
    // True when no window was visible before, which includes the first one. A second window opened
    // beside a visible one neither asks for a full read nor wakes the loop.
    if (windows_.attach(id)) {
        loop_.wantFullRead();
        loop_.wake();
    }
    if (runsRefreshLoop_)
        loop_.start();
}

void DesktopCoordinator::setWindowVisible(const QUuid& id, bool visible)
{
    // Goes on only when the desk as a whole turned visible or hidden. Hiding one of two visible
    // windows ends here; hiding the second one goes on.
    if (!windows_.setVisible(id, visible))
        return;
    // Done before the wake, so that the loop already finds the adjusted freshness when it looks at
    // its next wait.
    loop_.raiseFreshnessForHiddenWindows();
    if (visible)
        loop_.wantFullRead();
    loop_.wake();
}

void DesktopCoordinator::detachWindow(const QUuid& id)
{
    windows_.detach(id);
    // While another window is attached, even a hidden one, the loop and the sockets stay as they
    // are. The teardown below belongs to the last window.
    if (!windows_.empty())
        return;
    driverScreens_.clear();
    if (alerts_ && alertsPermission_ && loop_.running()) {
        // The loop wakes and decides whether notices can still reach the owner.
        loop_.raiseFreshnessForHiddenWindows();
        loop_.wake();
    } else {
        loop_.stop();
    }
    // Whether the loop goes on for notices or stops, the read in progress and the sockets end
    // here. A loop that goes on opens no sockets, because `synchronizeSockets` does nothing
    // without a window.
    loop_.cancelRead();
    cancelSocketRefreshDrain();
    closeSockets();
    terminal_->presentationTeardown();
}

// ---- live sockets -------------------------------------------------------------------------------

QString DesktopCoordinator::socketKey(const Host& host) const
{
    // The revision makes the key change with the saved connections: "<id>|<base URL>|7" becomes
    // "<id>|<base URL>|8". A socket opened under the former key therefore does not count as
    // connected for the new one.
    return computerKey(host) + u'|' + QString::number(hosts_->connectionRevision());
}

bool DesktopCoordinator::socketsPaceReads() const
{
    if (!connectsSockets_)
        return false;
    const auto paired = pairedHosts();
    // Needs its own answer, because `all_of` over an empty list is true and would claim that
    // sockets pace a desk without computers. With three computers, one that is offline or has no
    // connected socket is enough to give false.
    if (paired.empty())
        return false;
    return std::ranges::all_of(paired, [this](const Host& host) {
        return !inventory_->reportsOffline(host.id) && socketFollower_->connected(socketKey(host));
    });
}

void DesktopCoordinator::synchronizeSockets(const std::vector<Host>& hosts)
{
    if (!connectsSockets_ || windows_.empty())
        return;
    std::vector<std::pair<Host, QString>> wanted;
    for (const Host& host : hosts)
        wanted.emplace_back(host, socketKey(host));
    socketFollower_->synchronize(wanted);
}

bool DesktopCoordinator::socketAsksForRead(DeskSocketRefreshQueue::Request request)
{
    // Without a window the request is refused rather than queued, and the false tells the caller
    // so.
    if (windows_.empty())
        return false;
    socketRefreshQueue_.add(request, continuous_.now());
    startSocketRefreshIfNeeded();
    return true;
}

void DesktopCoordinator::startSocketRefreshIfNeeded()
{
    // One drain runs at a time. Requests that arrive while it works stay in the queue, and it
    // calls this method again as it ends, so they are not lost.
    if (!socketRefreshQueue_.first || socketRefreshDrain_ || loop_.reading() || windows_.empty())
        return;
    CancellationSource drain(scope_.token());
    // Stored before the spawn. Should the drain run to its end at once, it clears this member;
    // storing it afterwards would leave a finished drain that blocks later ones.
    socketRefreshDrain_ = drain;
    scope_.spawn(&DesktopCoordinator::drainSocketRefresh, loop_.generation(), drain.token());
}

QCoro::Task<> DesktopCoordinator::drainSocketRefresh(QUuid generation, CancellationToken token)
{
    const QPointer self(this);
    // Each wake-up looks again: requests that came meanwhile move the deadline.
    while (loop_.generation() == generation && !token.isCancelled()) {
        const auto due = socketRefreshQueue_.dueAt(cadence_);
        if (!due || *due <= continuous_.now())
            break;
        const ContinuousClock::time_point deadline = *due;
        const Slept slept = co_await continuous_.sleepUntil(deadline, token);
        // How the sleep ended does not matter here: the loop condition tests the token and the
        // generation again, and the deadline is worked out afresh.
        static_cast<void>(slept);
        if (!self)
            co_return;
    }

    // A read of the loop that runs now holds the work back; its end starts the drain again.
    if (!token.isCancelled() && loop_.generation() == generation && !socketRefreshQueue_.isEmpty() &&
        !windows_.empty() && !loop_.reading()) {
        // Takes the work and empties the queue in one step, before the read waits. Requests that
        // arrive during the read collect in the new queue with a deadline of their own instead of
        // being wiped when it ends.
        const DeskSocketRefreshQueue::Work work = std::exchange(socketRefreshQueue_, {}).work;
        if (work.everything) {
            const DeskRefreshPlan plan = DeskRefreshPlan::everything();
            co_await loop_.refreshReading(plan, token);
        } else {
            co_await performScopedRefresh(work, token);
        }
        if (!self)
            co_return;
    }

    // Another generation means that `cancelSocketRefreshDrain` has already cleared the member,
    // which may by now belong to a newer drain. Resetting it here would let a second drain start
    // beside that one.
    if (loop_.generation() != generation)
        co_return;
    socketRefreshDrain_.reset();
    startSocketRefreshIfNeeded();
}

QCoro::Task<> DesktopCoordinator::performScopedRefresh(DeskSocketRefreshQueue::Work work, CancellationToken token)
{
    const QPointer self(this);
    std::vector<Host> targets;
    // The targets come from the paired list, so a computer that was queued and then removed drops
    // out here.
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
        waitingAlerts_->noteQuestionsRead(targets);
        if (token.isCancelled() || hosts_->connectionRevision() != revision)
            co_return;
    }

    // The conversation takes in the new runtime records before it is asked which computer it
    // belongs to. Its messages are read only when that computer is among the targets, as nothing
    // was read for the others.
    conversation_->synchronize();
    const std::optional<Host> resolved = conversation_->resolvedHost();
    if (resolved && std::ranges::find(targets, *resolved) != targets.end())
        co_await conversation_->refreshLatest(false, token);
}

void DesktopCoordinator::cancelSocketRefreshDrain()
{
    // The generation changes before the cancel, so a drain that the cancel resumes already sees
    // itself as out of date and leaves the members alone. Emptying the queue drops requests
    // gathered so far.
    loop_.newGeneration();
    socketRefreshQueue_ = {};
    if (socketRefreshDrain_)
        socketRefreshDrain_->cancel();
    socketRefreshDrain_.reset();
}

void DesktopCoordinator::closeSockets()
{
    socketFollower_->close();
}

// ---- what the loop reads -----------------------------------------------------------------------

QCoro::Task<> DesktopCoordinator::refresh(CancellationToken token)
{
    co_await loop_.refreshReading(DeskRefreshPlan::everything(), token);
}

QCoro::Task<bool> DesktopCoordinator::noticesReachOwner()
{
    if (!alerts_ || !alertsPermission_)
        co_return false;
    const QPointer self(this);
    // A copy of the shared pointer keeps the permission reader alive through the wait, even if the
    // coordinator goes meanwhile.
    const auto reader = alertsPermission_;
    const NotificationPermission permission = co_await reader->currentPermission();
    if (!self)
        co_return false;
    co_return permission.authorizationStatus == NotificationPermission::authorized ||
        permission.authorizationStatus == NotificationPermission::provisional;
}

DeskRefreshPlan DesktopCoordinator::duePlan()
{
    return cadence_.plan(routeReads_, wall_.now(), socketsPaceReads(), !driverScreens_.empty());
}

QCoro::Task<DeskRefreshLoopSite::Read> DesktopCoordinator::readComputers(DeskRefreshPlan plan,
                                                                          CancellationToken token)
{
    const QPointer self(this);
    const std::vector<Host> hosts = pairedHosts();
    const qint64 revision = hosts_->connectionRevision();
    if (hosts.empty())
        co_return Read::nothing;
    synchronizeSockets(hosts);
    // Noted as the read starts, so the cadence measures each route's interval from the start of a
    // read and not from its end.
    routeReads_.note(plan, wall_.now());
    if (plan.questionsOnly)
        co_return co_await performIdleRefresh(hosts, plan, revision, token);

    // Taken before the runtime step starts. The driver stores get it as their mark, by which a
    // status read during this pass can be told from an older one.
    const std::uint64_t statusReadCount = runtime_->statusReadCount();
    // Started together so their network waits overlap; awaited in a fixed order.
    QCoro::Task<> inventoryStep = readInventory(hosts, plan, token);
    QCoro::Task<> runtimeStep = plan.holds(DeskRefreshRoute::runtime) ? runtime_->refresh(hosts, token) : nothing();
    QCoro::Task<> questionsStep = inbox_->refresh(hosts, token);
    co_await inventoryStep;
    co_await runtimeStep;
    co_await questionsStep;
    // The pointer is tested first because the comparison with the revision reads a member. Leaving
    // here reports nothing read, although the stores may already hold what came in.
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return Read::nothing;

    waitingAlerts_->noteQuestionsRead(hosts);
    std::vector<std::pair<Host, QString>> reported;
    for (const Host& host : hosts) {
        // Only computers whose status named a gateway id are passed on; the others are left out
        // rather than remembered with an empty id.
        if (auto gatewayID = runtime_->statusHostID(host))
            reported.emplace_back(host, std::move(*gatewayID));
    }
    handoffHosts_->remember(reported, pairedHosts());
    QCoro::Task<> automationStep =
        readAutomation(hosts, plan.holds(DeskRefreshRoute::driver), statusReadCount, token);
    QCoro::Task<> sessionsStep = mergeSessionsAhead(hosts, token);
    co_await automationStep;
    co_await sessionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return Read::nothing;

    // Comes last because it builds on the runtime records, the questions and the sessions merged
    // in the phases above.
    conversation_->synchronize();
    co_await conversation_->refreshLatest(false, token);
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return Read::nothing;
    co_return Read::everything;
}

QCoro::Task<DeskRefreshLoopSite::Read> DesktopCoordinator::performIdleRefresh(std::vector<Host> hosts,
                                                                          DeskRefreshPlan plan,
                                                                          qint64 connectionRevision,
                                                                          CancellationToken token)
{
    const QPointer self(this);
    // The lighter read: questions, and whatever inventory routes the plan holds. Runtime,
    // automation and conversation are left alone, and the revision comes from the caller so that
    // it covers the whole read.
    QCoro::Task<> inventoryStep = readInventory(hosts, plan, token);
    QCoro::Task<> questionsStep = inbox_->refresh(hosts, token);
    co_await inventoryStep;
    co_await questionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != connectionRevision)
        co_return Read::nothing;
    waitingAlerts_->noteQuestionsRead(hosts);
    co_return Read::questions;
}

void DesktopCoordinator::readPublished(bool everything)
{
    // The views hear of the new data before the handoff does, and the handoff is told only after a
    // full read.
    emit changed();
    if (everything)
        handoff_->snapshotPublished();
}

// The computers read for the first time are merged one a turn while the automation is read, so
// that the conversation's first list of every computer's sessions takes them instead of merging
// fifty at once.
QCoro::Task<> DesktopCoordinator::mergeSessionsAhead(std::vector<Host> hosts, CancellationToken token)
{
    const QPointer self(this);
    for (const Host& host : hosts) {
        if (!self || token.isCancelled())
            co_return;
        // Gives up its turn only after a merge was really made. With fifty computers of which
        // three are new, it pauses three times and passes the other forty-seven without a wait.
        if (inventory_->mergeAhead(host.id))
            co_await OwnTurn{};
    }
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
    // A plan of health alone has no feeds left and ends here. A plan of health and agents reads
    // the health first and then the agents without the sessions.
    if (feeds.any())
        co_await inventory_->refresh(hosts, feeds, token);
}

// ---- automation ---------------------------------------------------------------------------------

QCoro::Task<> DesktopCoordinator::readAutomation(std::vector<Host> hosts, bool driver,
                                                 std::optional<std::uint64_t> statusReadAfter,
                                                 CancellationToken token)
{
    const QPointer self(this);
    // Every computer's stores are read side by side; the step ends when all have.
    std::vector<QCoro::Task<>> reads;
    bool replaced = false;
    // Reuses the store kept for this id while its host is unchanged, and otherwise makes a new
    // one. An outdated store is removed even when the factory makes none in its place, so it
    // cannot go on answering for the edited computer.
    const auto storeFor = [&](auto& stores, const Host& host, auto make) -> DeskAutomationStore* {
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
        // The lookups are awaited one computer after another, since each may have to read a token,
        // while the reads already started go on side by side.
        QCoro::Task<QPointer<DeskRoutingProbe>> lookup = routingStore(host);
        const QPointer<DeskRoutingProbe> routing = co_await lookup;
        if (!self)
            co_return;
        if (routing)
            reads.push_back(routing->probeIfDue(token));
    }
    // One signal after the loop covers all the new stores, so the views do not follow each
    // computer separately.
    if (replaced)
        emit changed();
    for (auto& read : reads)
        co_await read;
}

QCoro::Task<> DesktopCoordinator::driverScreenAppeared(QUuid id)
{
    // Recorded before the early return, so a screen opened while no computer is paired still
    // counts in the plans made later.
    driverScreens_.insert(id);
    const std::vector<Host> hosts = pairedHosts();
    // The token of the coordinator's scope, not of the loop's read: cancelling that read leaves
    // this one running.
    const CancellationToken token = scope_.token();
    if (hosts.empty() || token.isCancelled())
        co_return;
    // Counts the driver route as read from now, so the loop's next plan does not take it as due
    // from an earlier time.
    routeReads_.note(DeskRefreshPlan{{DeskRefreshRoute::driver}, false}, wall_.now());
    // No runtime read goes with this one, so there is no status count to measure against.
    const std::optional<std::uint64_t> noStatusMark;
    QCoro::Task<> read = readAutomation(hosts, true, noStatusMark, token);
    co_await read;
}

void DesktopCoordinator::driverScreenDisappeared(const QUuid& id)
{
    driverScreens_.erase(id);
}

} // namespace pelorin
