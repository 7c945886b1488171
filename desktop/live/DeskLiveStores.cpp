#include "desktop/live/DeskLiveStores.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinDriverRuntime.h"
#include "client/networking/RavlinFeedsClient.h"
#include "client/networking/RavlinLeadHistory.h"
#include "client/networking/RavlinOwnerRequests.h"
#include "client/networking/RoutingAPI.h"
#include "client/store/HostStore.h"
#include "client/store/OwnerOutboxFiles.h"
#include "client/store/RavlinCloudRuns.h"
#include "client/store/RavlinAttentionClient.h"
#include "client/store/RavlinRuntimeClient.h"
#include "desktop/live/DeskLiveInventory.h"
#include "desktop/live/DeskLiveRuntime.h"
#include "desktop/live/DeskLiveSocket.h"
#include "desktop/automation/DeskLiveAutomation.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/persistence/DesktopMemoryRuntime.h"
#include "desktop/persistence/DesktopStateFolder.h"
#include "desktop/portfolio/DeskPortfolioClients.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioPendingFile.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/persistence/DesktopRuntimePersistence.h"
#include "desktop/questions/QuestionAlerts.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/setup/CompanionClientExchange.h"
#include "desktop/setup/LocalGatewaySetupModel.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "desktop/terminal/TerminalJournal.h"
#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <QDir>
#include <QPointer>
#include <QTimeZone>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pelorin {

namespace {

// Stands in for a computer's routing client when there is none: every call is refused before
// anything is sent, as the client itself refuses a computer without a saved connection.
class NoRoutingConnection : public DeskRoutingServing {
public:
    RoutingResult<RoutingOverview> overview() override { return refused<RoutingOverview>(); }
    RoutingResult<RoutingOverview> save(RoutingSaveRequest) override { return refused<RoutingOverview>(); }
    RoutingResult<RoutingOverview> reset() override { return refused<RoutingOverview>(); }
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest) override { return refused<RoutingPreview>(); }
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int) override
    {
        return refused<std::vector<RoutingDecisionRow>>();
    }

private:
    template <class T>
    static RoutingResult<T> refused()
    {
        co_return Unexpected{RoutingFailure{RoutingAPIError::unavailable()}};
    }
};

// The desk's wall clock as the time stamps its stores keep.
std::function<QDateTime()> wallDateTime(WallClock& wall)
{
    return [&wall] {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
    };
}

// A refused stop of the main session is worded as the managed session window words refusals.
class SessionWindowRefusalWording final : public ManagedRefusalWording {
public:
    QString explanation(const std::optional<QString>& code, const std::optional<QString>& state) const override
    {
        return MacManagedSessionStore::explanation(code, state);
    }
};

} // namespace

DeskLiveStores::DeskLiveStores(std::shared_ptr<DesktopNotifications> notifications, std::shared_ptr<LauncherBadge> badge)
    : notifications_(std::move(notifications)), badge_(std::move(badge))
{
}

void DeskLiveStores::prepare(Reach reach)
{
    reach_.reset();
    reach_.emplace(std::move(reach));
}

const DeskStoreFactory::Reach& DeskLiveStores::reach() const
{
    if (!reach_)
        throw std::logic_error("the live stores were asked for a store before the coordinator prepared them");
    return *reach_;
}

std::function<std::shared_ptr<RavlinAttentionClient>(const Host&)> DeskLiveStores::attentionClients() const
{
    const Reach& with = reach();
    // The clients hold the hub, so it lasts as long as any of them.
    return [hub = with.transports, make = RavlinAttentionClient::factory(*with.transports, with.secrets)](
               const Host& host) { return make(host); };
}

std::unique_ptr<DeskRuntimeFeed> DeskLiveStores::makeRuntime(const DeskStorage& storage)
{
    const Reach& with = reach();
    std::shared_ptr<RuntimePersisting> persistence;
    if (storage.fixture)
        persistence = std::make_shared<DesktopMemoryRuntime>();
    else
        persistence = std::make_shared<DesktopRuntimePersistence>(storage.runtimeFile);
    // The clients hold the hub, so it lasts as long as any of them.
    auto clients = [hub = with.transports, make = RavlinRuntimeClient::factory(*with.transports, with.secrets)](
                       const Host& host) { return make(host); };
    return std::make_unique<DeskLiveRuntime>(
        std::make_shared<RuntimeStore>(std::move(persistence), std::move(clients), with.monotonic));
}

DeskInboxHandout DeskLiveStores::makeInbox(DeskRuntimeFeed& runtime)
{
    const Reach& with = reach();
    return std::make_unique<DeskDecisionInbox>(*runtime.runtimeStore(), attentionClients(), with.wall, with.continuous);
}

DeskAdviceHandout DeskLiveStores::makeAdvice(const DeskStorage& storage)
{
    return std::make_unique<DeskDecisionAdvice>(DeskDecisionAdvice::journalFor(storage), attentionClients(),
                                                reach().wall);
}

DeskQuestionsHandout DeskLiveStores::makeQuestions(const DeskInboxHandout& inbox, const DeskAdviceHandout& advice)
{
    DeskDecisionInbox* liveInbox = inbox.as<DeskDecisionInbox>();
    DeskDecisionAdvice* liveAdvice = advice.as<DeskDecisionAdvice>();
    // A factory that stands in its own inbox or advice has no workspace to offer over them.
    if (!liveInbox || !liveAdvice)
        return std::make_unique<DeskStore>();
    return std::make_unique<QuestionWorkspace>(liveInbox->store(), liveAdvice->store(), reach().wall);
}

DeskInventoryHandout DeskLiveStores::makeInventory(DeskRuntimeFeed& runtime)
{
    const Reach& with = reach();
    WallClock& wall = with.wall;
    auto clients = [hub = with.transports, secrets = with.secrets, &wall](const Host& host) {
        return std::make_shared<RavlinFeedsClient>(RavlinAPI(host, secrets, hub->dataTransport(host)), wall);
    };
    MultiHostStore::AgentsFactory agents = clients;
    MultiHostStore::InventoryFactory inventory = clients;
    return std::make_unique<DeskLiveInventory>(std::make_unique<MultiHostStore>(
        std::move(agents), runtime.runtimeStore(), std::move(inventory), wall));
}

std::unique_ptr<OwnerOutbox> DeskLiveStores::makeOwnerOutbox(const QString& folder)
{
    return std::make_unique<OwnerOutbox>(std::make_shared<OwnerOutboxFiles>(folder));
}

DeskConversationHandout DeskLiveStores::makeConversation(DeskRuntimeFeed& runtime, const DeskInboxHandout& inbox,
                                                         const DeskInventoryHandout& inventory,
                                                         OwnerOutbox& ownerOutbox)
{
    const Reach& with = reach();
    const std::shared_ptr<RuntimeStore> store = runtime.runtimeStore();
    DeskDecisionInbox* liveInbox = inbox.as<DeskDecisionInbox>();
    DeskLiveInventory* liveInventory = inventory.as<DeskLiveInventory>();
    if (!store || !liveInbox || !liveInventory)
        throw std::logic_error("the live conversation rests on the live runtime, inbox and feed stores");
    // The clients hold the hub, so it lasts as long as any of them.
    auto api = [hub = with.transports, secrets = with.secrets](const Host& host) {
        return RavlinAPI(host, secrets, hub->dataTransport(host));
    };
    WallClock& wall = with.wall;
    auto now = [&wall] {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    };
    auto conversation = std::make_unique<LeadConversationStore>(
        *store, liveInbox->store(), liveInventory->store(), std::move(now),
        [api](const Host& host) -> std::shared_ptr<LeadHistoryServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        },
        &ownerOutbox,
        [api](const Host& host) -> std::shared_ptr<MainOwnerRequestSubmitting> {
            return std::make_shared<RavlinOwnerRequests>(api(host));
        },
        std::make_shared<ReportedAssistantReadiness>());
    conversation->setProviderHistory([api](const Host& host) -> std::shared_ptr<MainProviderHistoryServing> {
        return std::make_shared<RavlinLeadHistory>(api(host));
    });
    conversation->approvals().setInputReader([api](const Host& host) -> std::shared_ptr<MainApprovalInputServing> {
        return std::make_shared<RavlinLeadHistory>(api(host));
    });
    conversation->setMonotonicClock(with.monotonic);
    conversation->setRefusalWording(std::make_shared<SessionWindowRefusalWording>());
    conversation->setRecoverySetting([api](const Host& host) -> std::shared_ptr<DriverRuntimeServing> {
        return std::make_shared<RavlinDriverRuntime>(api(host));
    });
    return conversation;
}

DeskTerminalHandout DeskLiveStores::makeTerminal(const QString& folder, bool fixture)
{
    const Reach& with = reach();
    // The app's only runner: every one-shot tmux command goes through these bounds.
    const FoundationProcessRunner::Limits limits{
        .timeout = 15, .terminateGrace = 1, .killGrace = 1, .maximumBytesPerStream = 1'048'576};
    auto journal = std::make_shared<TerminalJournal>(TerminalJournal::canonicalFolder(folder), TerminalJournal::defaultFileSystem(),
                                                     TerminalJournal::realUserID, with.wall);
    QString sockets;
#ifdef PELORIN_TEST_SETTINGS
    // Test tooling: a live test keeps the private tmux server in a folder of its own, never the
    // user's. The folder still goes through the store's custody checks.
    if (const QString testSockets = with.environment.value(QStringLiteral("PELORIN_TEST_TERMINAL_SOCKETS"));
        QDir::isAbsolutePath(testSockets))
        sockets = QDir::cleanPath(testSockets);
#endif
    // The sample desk makes no folder of the owner's.
    const std::uint32_t user = TerminalSocketCustody::processUserID();
    if (sockets.isEmpty())
        sockets = fixture ? TerminalSocketLayout::directoryURL(user) : TerminalSocketLayout::directoryFor(user, QDir::homePath());
    return std::make_unique<TerminalWorkspaceStore>(std::move(journal), std::make_shared<FoundationProcessRunner>(limits),
                                                    sockets, with.environment, fixture, with.wall, with.continuous);
}

std::unique_ptr<DashboardStore> DeskLiveStores::makeDashboard()
{
    return std::make_unique<DashboardStore>(reach().wall, reach().continuous);
}

std::shared_ptr<CompanionClient> DeskLiveStores::makeCompanionClient()
{
    CompanionAgentLauncher::StartListener starts;
#ifdef PELORIN_TEST_SETTINGS
    // Test tooling: how far each start of the agent came, one file per start replaced whole as it
    // grows, so that a live test's failure says where a slow start spent its time.
    if (const QString folder = reach().environment.value(QStringLiteral("PELORIN_TEST_AGENT_STARTS"));
        QDir::isAbsolutePath(folder)) {
        starts = [folder = std::filesystem::path(folder.toStdString())](const CompanionAgentLauncher::Start& start) {
            const std::filesystem::path file = folder / ("agent-" + std::to_string(start.pid) + ".txt");
            const std::filesystem::path next = folder / (".agent-" + std::to_string(start.pid) + ".txt");
            std::ofstream(next) << start.describe() << "\n";
            std::error_code ignored;
            std::filesystem::rename(next, file, ignored);
        };
    }
#endif
    return CompanionClientExchange::deskClient(std::move(starts));
}

DeskSetupHandout DeskLiveStores::makeLocalGatewaySetup(std::shared_ptr<SecretStore> secrets,
                                                       std::shared_ptr<CompanionClient> companion)
{
    // The desk's one model of this computer's service; it does nothing until a view or the
    // start-at-login resume asks, and its scan pauses on the desk's monotonic clock.
    return std::make_unique<LocalGatewaySetupModel>(
        LocalGatewaySetupModel::live(std::move(companion), std::move(secrets), reach().monotonic));
}

DeskPortfolioHandout DeskLiveStores::makePortfolio(const DeskStorage& storage, HostStore& hosts)
{
    const Reach& with = reach();
    WallClock& wall = with.wall;
    const QPointer<HostStore> tokens(&hosts);
    DeskPortfolioClients clients;
    clients.fixture = storage.fixture;
    clients.hub = with.transports;
    clients.secrets = with.secrets;
    clients.knownToken = [tokens](const QUuid& id) -> std::optional<QString> {
        return tokens ? tokens->knownToken(id) : std::nullopt;
    };
    clients.now = wallDateTime(wall);
    const DeskPortfolioClientFactory factory = clients.factory();
    // No journal in sample mode: owner controls are then neither read nor changed.
    std::shared_ptr<DeskPortfolioPendingStoring> pending;
    if (!storage.fixture)
        pending = std::make_shared<DeskPortfolioPendingFile>(
            QDir(storage.folder).filePath(QString::fromLatin1(DesktopStateFolder::portfolioPendingDocument)));
    auto store = std::make_unique<DeskPortfolioStore>(wall, std::move(pending), factory);
    auto memory = std::make_unique<DeskProjectMemoryStore>(factory);
    return std::make_unique<DeskPortfolioWork>(std::move(store), std::move(memory), wall, with.continuous);
}

std::shared_ptr<DeskRoutingServing> DeskLiveStores::makeRoutingClient(const Host& host, const QString& token)
{
    const Reach& with = reach();
    // The hub decides once, now: a refusal fails every request of this client, and a later change
    // of the connection is taken up by the next store made for the computer.
    return std::make_shared<RoutingAPI>(RavlinAPI(host, with.secrets, with.transports->dataTransport(host)), token);
}

DeskRoutingHandout DeskLiveStores::makeRoutingStore(const Host& host, std::shared_ptr<DeskRoutingServing> client)
{
    if (!client)
        client = std::make_shared<NoRoutingConnection>();
    return std::make_unique<RoutingStore>(host, std::move(client), wallDateTime(reach().wall));
}

std::unique_ptr<DeskQuestionAlerts> DeskLiveStores::makeLiveAlerts(std::function<bool()> isFrontmost)
{
    if (!notifications_ && !badge_)
        return nullptr;
    return QuestionAlerts::live(std::move(isFrontmost), QuestionAlerts::Platform{notifications_, badge_, {}});
}

std::shared_ptr<RavlinAPI> DeskLiveStores::makeAPI(const Host& host)
{
    const Reach& with = reach();
    return std::make_shared<RavlinAPI>(host, with.secrets, with.transports->dataTransport(host));
}

std::shared_ptr<RavlinSocketProtocol> DeskLiveStores::makeLiveSocket(const Host& host)
{
    const Reach& with = reach();
    // The transport is looked up once, now: a computer the hub refuses fails every upgrade.
    return std::make_shared<DeskLiveSocket>(host, with.secrets, with.transports->socketFactory(host), with.monotonic,
                                            with.continuous);
}

DeskDriverHandout DeskLiveStores::makeDriver(const Host& host, DeskRuntimeFeed& runtime)
{
    const Reach& with = reach();
    std::shared_ptr<RuntimeStore> store = runtime.runtimeStore();
    // A factory that stands in its own runtime has no runtime store to send the driver's operations through.
    if (!store)
        return nullptr;
    auto api = std::make_shared<RavlinDriverRuntime>(RavlinAPI(host, with.secrets, with.transports->dataTransport(host)));
    return std::make_unique<DeskLiveDriver>(
        std::make_unique<DriverRuntimeStore>(host, std::move(store), std::move(api), with.wall));
}

DeskCloudRunsHandout DeskLiveStores::makeCloudRuns(const Host& host)
{
    const Reach& with = reach();
    auto api = std::make_shared<RavlinCloudRuns>(RavlinAPI(host, with.secrets, with.transports->dataTransport(host)));
    return std::make_unique<DeskLiveCloudRuns>(std::make_unique<CloudRunsStore>(host, std::move(api)));
}

} // namespace pelorin
