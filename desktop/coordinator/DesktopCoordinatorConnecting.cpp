/*
 * Passes pairing, verification and local-owner calls on to pairing_ and localOwner_, and keeps the
 * coordinator's own per-computer stores in step with the saved computers. A change of saved
 * connections drops what was gathered under the old ones; routing probes are then built again on
 * demand, when a computer is next looked up. That lookup can suspend while a token is read, so it
 * checks afterwards that the coordinator still exists and that the connections are the same. Held
 * probes are keyed by host id, but are reused there only when the whole host is equal.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/store/HostStore.h"
#include "desktop/setup/LocalConnectionVerifier.h"
#include "desktop/setup/LocalOwnerConnector.h"
#include "desktop/setup/UnavailableCompanionClient.h"

#include <QSignalBlocker>

#include <algorithm>

namespace pelorin {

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
    // The override is asked first, even in the sample. If it is unset or gives null, the factory
    // is tried outside the sample, and the unavailable client comes last, so callers get an object
    // in every case.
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
    // The client and verifier are made anew for each call, so what companionClient() picks can
    // differ from one call to the next.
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
    // Read marks and stores belong to the old connections. With the maps empty, the next
    // automation read finds no entry for a host and makes its stores again.
    routeReads_ = {};
    fullReadPending_ = true;
    drivers_.clear();
    cloudRuns_.clear();
    routing_.clear();
    // A phone handoff still waiting for the first full read is dropped here, not applied to the
    // new set of computers.
    pendingHandoff_.reset();
    pruneHandoffHosts();
    // Comes last, so listeners that read the coordinator in response see the cleared state.
    emit changed();
}

// Finds or makes the routing probe for one computer, and gives null when the computer is not
// paired, is the demo or has no usable token. The host is taken by value because the coroutine can
// suspend, and a reference could dangle by the time it resumes.
QCoro::Task<QPointer<DeskRoutingProbe>> DesktopCoordinator::routingStore(Host host)
{
    const QPointer<DeskRoutingProbe> none;
    // An entry with the same id but a different host, such as one with a new address, does not
    // count as a match.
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
        // Taken before the suspension, so a change of saved computers during the token read shows
        // as a different number afterwards.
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
    // The store keeps this callback, so it holds a guarded pointer that turns null once the
    // coordinator is gone.
    const QPointer<DesktopCoordinator> weak(this);
    store->setSupportChanged([weak] {
        if (weak)
            weak->routingSupportChanged();
    });
    // The plain pointer is taken before the move, which leaves the local one empty. The map owns
    // the probe and replaces any older entry under this id.
    DeskRoutingProbe* made = store.get();
    routing_[host.id] = std::move(store);
    emit changed();
    co_return made;
}

RoutingStore* DesktopCoordinator::routingWork(const QUuid& hostID) const
{
    // Looks up by id alone and makes nothing, unlike routingStore.
    const auto found = routing_.find(hostID);
    return found == routing_.end() ? nullptr : found->second.as<RoutingStore>();
}

std::optional<LeadActivityReader> DesktopCoordinator::leadActivityReader()
{
    if (fixture_)
        return std::nullopt;
    const QPointer<DesktopCoordinator> self(this);
    // The qualified name is needed, since the plain one would find this method itself. The reader
    // may outlive the coordinator, hence the check on each call.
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
    // Only an https address is offered; an http one gives no link.
    if (health->features.webDeckURL->scheme() != QLatin1StringView("https"))
        return std::nullopt;
    return health->features.webDeckURL;
}

} // namespace pelorin
