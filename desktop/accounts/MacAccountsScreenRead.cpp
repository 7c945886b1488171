#include "desktop/accounts/MacAccountsScreenRead.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/HostStore.h"
#include "desktop/accounts/CodexIdentityAPI.h"
#include "desktop/accounts/MacAccountRefresh.h"
#include "desktop/accounts/MacAccountSetupAPI.h"
#include "desktop/accounts/MacAccountsAPI.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"
#include "platform/secrets/InMemorySecretStore.h"

#include <QPointer>

#include <utility>

namespace pelorin {

namespace screen_read {

const QString ownerAccess = QStringLiteral("owner");

void stop(std::optional<CancellationSource>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

} // namespace screen_read

MacAccountsScreenRead::Desk MacAccountsScreenRead::deskOf(DeskAccountsSite& coordinator)
{
    const DeskSitePointer<DeskAccountsSite> desk(coordinator);
    const std::shared_ptr<MacGatewayTransportHub> hub = coordinator.transports();
    Desk result;
    result.fixture = coordinator.fixture();
    result.selectedHost = [desk]() -> std::optional<Host> {
        if (!desk)
            return std::nullopt;
        return desk->hosts().selectedHost();
    };
    result.connectionRevision = [desk]() -> qint64 { return desk ? desk->hosts().connectionRevision() : -1; };
    result.token = [desk](const Host& host) -> std::optional<QString> {
        if (!desk)
            return std::nullopt;
        return desk->hosts().knownToken(host.id);
    };
    result.transport = [hub](const Host& host) { return hub->dataTransport(host); };
    result.runtime = [desk]() -> std::shared_ptr<RuntimeStore> {
        if (!desk)
            return nullptr;
        return desk->runtime().runtimeStore();
    };
    return result;
}

MacAccountsScreenRead::MacAccountsScreenRead(Desk desk, std::unique_ptr<MacAccountsStore> accounts,
                                             std::unique_ptr<MacAccountSetupStore> setup, Clients clients,
                                             QObject* parent)
    : QObject(parent), desk_(std::move(desk)), clients_(std::move(clients)), accounts_(std::move(accounts)),
      setup_(std::move(setup)), identity_(std::make_unique<CodexIdentityStore>())
{
    Q_ASSERT(accounts_ && setup_);
}

MacAccountsScreenRead::~MacAccountsScreenRead()
{
    // The setup store outlives nothing here; its callback must not reach a read that is gone.
    setup_->setOnAccountsChanged(nullptr);
}

bool MacAccountsScreenRead::showsIdentitySection() const
{
    const std::optional<MacAccountsSnapshot>& snapshot = accounts_->snapshot();
    return snapshot && snapshot->access == screen_read::ownerAccess && !snapshot->disconnectedAt &&
           !(desk_.fixture && !clients_.identity);
}

void MacAccountsScreenRead::shown()
{
    const QPointer self(this);
    setup_->setOnAccountsChanged([self] {
        if (self)
            self->refresh(false);
    });
    refresh(true);
}

void MacAccountsScreenRead::hidden()
{
    screen_read::stop(readCancel_);
    screen_read::stop(setupCancel_);
    // The identity task's handle stays, cancelled, for the next refresh to replace.
    if (identityCancel_)
        identityCancel_->cancel();
    readOrigin_.reset();
    readTicket_.reset();
    setupTicket_.reset();
    acceptedOrigin_.reset();
    accounts_->invalidate();
    setup_->invalidate(true);
    identity_->invalidate();
}

QString MacAccountsScreenRead::tokenFor(const Host& host) const
{
    if (!desk_.token)
        return {};
    return desk_.token(host).value_or(QString());
}

MacAccountsScreenRead::IsCurrent MacAccountsScreenRead::currencyCheck(Host host, qint64 revision, QString token) const
{
    // Copies of the desk's functions: the check may outlive this object inside a store.
    return [selected = desk_.selectedHost, revisionNow = desk_.connectionRevision, tokenNow = desk_.token,
            host = std::move(host), revision, token = std::move(token)] {
        const std::optional<Host> now = selected ? selected() : std::nullopt;
        if (!now || !(*now == host))
            return false;
        if (!revisionNow || revisionNow() != revision)
            return false;
        const QString stored = tokenNow ? tokenNow(host).value_or(QString()) : QString();
        return stored == token;
    };
}

void MacAccountsScreenRead::refresh(bool includeSetup)
{
    const std::optional<Host> host = desk_.selectedHost ? desk_.selectedHost() : std::nullopt;
    const qint64 revision = desk_.connectionRevision ? desk_.connectionRevision() : 0;
    std::optional<Origin> origin;
    if (host)
        origin = Origin{*host, revision};

    // A read of this very origin runs already; whether it includes setup is not compared.
    if (origin && readCancel_ && readOrigin_ == origin)
        return;

    screen_read::stop(readCancel_);
    readOrigin_.reset();
    readTicket_.reset();
    screen_read::stop(identityCancel_);

    const std::optional<MacAccountsSnapshot>& snapshot = accounts_->snapshot();
    const bool sameReading = origin && acceptedOrigin_ == origin && snapshot && snapshot->host == *host;

    if (includeSetup || !sameReading) {
        screen_read::stop(setupCancel_);
        setupTicket_.reset();
        // Remembered usage survives only a refresh of the same reading.
        setup_->invalidate(!sameReading);
    }

    MacAccountsStore::Admission admission;
    if (sameReading) {
        admission = accounts_->beginRefresh();
    } else {
        accounts_->invalidate();
        identity_->invalidate();
        acceptedOrigin_.reset();
        admission = accounts_->currentAdmission();
    }

    if (desk_.fixture && !clients_.accounts)
        return;
    if (!host || host->baseURL == Host::demo().baseURL)
        return;

    const QString token = tokenFor(*host);
    // Resolved once: the three clients of the read share it.
    GatewayDataTransport transport = desk_.transport(*host);
    const auto secrets = std::make_shared<InMemorySecretStore>();
    ReadClients clients;
    clients.accounts = clients_.accounts ? clients_.accounts(*host, token)
                                         : std::make_shared<MacAccountsAPI>(RavlinAPI(*host, secrets, transport), token);
    clients.setup = std::make_shared<MacAccountSetupAPI>(RavlinAPI(*host, secrets, transport), token);
    clients.identity = std::make_shared<CodexIdentityAPI>(RavlinAPI(*host, secrets, transport), token);

    IsCurrent isCurrent = currencyCheck(*host, revision, token);
    const QUuid ticket = QUuid::createUuid();
    readOrigin_ = origin;
    readTicket_ = ticket;
    readCancel_.emplace(scope_.token());
    scope_.spawn(&MacAccountsScreenRead::readTask, admission, *host, std::move(isCurrent), ticket, *origin, token,
                 std::move(clients), includeSetup, readCancel_->token());
}

QCoro::Task<> MacAccountsScreenRead::readTask(MacAccountsStore::Admission admission, Host host, IsCurrent isCurrent,
                                              QUuid ticket, Origin origin, QString token, ReadClients clients,
                                              bool includeSetup, CancellationToken cancel)
{
    const QPointer self(this);
    QCoro::Task<> loading = accounts_->load(admission, host, clients.accounts, isCurrent, cancel);
    co_await std::move(loading);
    if (!self)
        co_return;

    {
        const std::optional<MacAccountsSnapshot>& snapshot = accounts_->snapshot();
        if (readTicket_ == ticket && snapshot && !snapshot->disconnectedAt && snapshot->host == host)
            acceptedOrigin_ = origin;
    }

    if (!cancel.isCancelled()) {
        const std::optional<MacAccountsSnapshot> snapshot = accounts_->snapshot();
        const bool owner = snapshot && snapshot->access == screen_read::ownerAccess;
        if ((!desk_.fixture || clients_.identity) && owner && !snapshot->disconnectedAt && isCurrent())
            identityStep(host, token, snapshot->runtimeHostID, isCurrent, clients.identity);
        if (includeSetup && (!desk_.fixture || clients_.setup) && owner && isCurrent())
            setupStep(host, token, snapshot->runtimeHostID, isCurrent, clients.setup);
    }

    if (readTicket_ == ticket) {
        readCancel_.reset();
        readOrigin_.reset();
        readTicket_.reset();
    }
}

void MacAccountsScreenRead::identityStep(Host host, QString token, QString runtimeHostID, IsCurrent isCurrent,
                                         std::shared_ptr<CodexIdentityServing> readIdentity)
{
    std::shared_ptr<CodexIdentityServing> api = clients_.identity ? clients_.identity(host, token) : readIdentity;
    // A transport of its own for submissions, resolved now and kept with the action.
    GatewayDataTransport submitTransport = desk_.transport(host);
    std::weak_ptr<RuntimeStore> runtime;
    if (desk_.runtime)
        runtime = desk_.runtime();
    CodexIdentityStore::RefreshAccount refreshAccount = MacAccountRefresh::action(MacAccountRefresh::Reading{
        host, token, runtimeHostID, isCurrent, api, std::move(submitTransport), std::move(runtime)});

    screen_read::stop(identityCancel_);
    identityCancel_.emplace(scope_.token());
    identitySteps_ += 1;
    scope_.spawn(&MacAccountsScreenRead::identityTask, std::move(api), std::move(runtimeHostID), std::move(isCurrent),
                 std::move(refreshAccount), identityCancel_->token());
}

QCoro::Task<> MacAccountsScreenRead::identityTask(std::shared_ptr<CodexIdentityServing> api, QString hostID,
                                                  IsCurrent isCurrent,
                                                  CodexIdentityStore::RefreshAccount refreshAccount,
                                                  CancellationToken cancel)
{
    const QPointer self(this);
    QCoro::Task<> binding =
        identity_->bind(std::move(api), std::move(hostID), std::move(isCurrent), std::move(refreshAccount), cancel);
    co_await std::move(binding);
    static_cast<void>(self);
}

void MacAccountsScreenRead::setupStep(Host host, QString token, QString runtimeHostID, IsCurrent isCurrent,
                                      std::shared_ptr<MacAccountSetupServing> readSetup)
{
    std::shared_ptr<MacAccountSetupServing> api = clients_.setup ? clients_.setup(host, token) : readSetup;
    const MacAccountSetupStore::Admission admission = setup_->bind(std::move(api), runtimeHostID, std::move(isCurrent));
    const QUuid ticket = QUuid::createUuid();
    setupTicket_ = ticket;
    setupCancel_.emplace(scope_.token());
    scope_.spawn(&MacAccountsScreenRead::setupLoadTask, admission, ticket);
}

QCoro::Task<> MacAccountsScreenRead::setupLoadTask(MacAccountSetupStore::Admission admission, QUuid ticket)
{
    const QPointer self(this);
    QCoro::Task<> loading = setup_->load(admission);
    co_await std::move(loading);
    if (!self)
        co_return;
    if (setupTicket_ == ticket) {
        setupCancel_.reset();
        setupTicket_.reset();
    }
}

} // namespace pelorin
