#pragma once

#include "desktop/coordinator/DeskStoreFactory.h"

#include <optional>

namespace pelorin {

class DesktopNotifications;
class LauncherBadge;
class RavlinAttentionClient;

// The app's stores. The runtime store (kept in "runtime.json", or in memory in sample mode), the
// feed store of every computer over it, and one live socket per computer read the gateways
// through the coordinator's secret store and transport hub, as do the decision inbox and the
// advice journal, and the lead conversation reads its history and sends through the same hub, as
// do each computer's automation driver and cloud runs. The terminal workspace keeps its journal in
// the storage's Terminal folder and runs tmux through the app's one bounded runner. Work ›
// Portfolio reads every paired computer's ledger through the
// hub with the token the host store knows, and journals owner-control commands in the state
// folder, none in sample mode. Settings › Routing edits each paired computer's routing through a
// client over the hub with the token the coordinator hands over, in a store on the desk's wall
// clock. Question alerts post through the desktop's notification service
// and badge the launcher when the app hands those over; without them there are none.
class DeskLiveStores : public DeskStoreFactory {
public:
    DeskLiveStores() = default;
    // Either may be null. The app makes one notification client and shares it.
    DeskLiveStores(std::shared_ptr<DesktopNotifications> notifications, std::shared_ptr<LauncherBadge> badge);

    void prepare(Reach reach) override;

    std::unique_ptr<DeskRuntimeFeed> makeRuntime(const DeskStorage& storage) override;
    DeskInboxHandout makeInbox(DeskRuntimeFeed& runtime) override;
    DeskAdviceHandout makeAdvice(const DeskStorage& storage) override;
    DeskQuestionsHandout makeQuestions(const DeskInboxHandout& inbox, const DeskAdviceHandout& advice) override;
    DeskInventoryHandout makeInventory(DeskRuntimeFeed& runtime) override;
    std::unique_ptr<OwnerOutbox> makeOwnerOutbox(const QString& folder) override;
    DeskConversationHandout makeConversation(DeskRuntimeFeed& runtime, const DeskInboxHandout& inbox,
                                             const DeskInventoryHandout& inventory, OwnerOutbox& ownerOutbox) override;
    DeskTerminalHandout makeTerminal(const QString& folder, bool fixture) override;
    std::shared_ptr<CompanionClient> makeCompanionClient() override;
    std::unique_ptr<DashboardStore> makeDashboard() override;
    DeskSetupHandout makeLocalGatewaySetup(std::shared_ptr<SecretStore> secrets,
                                           std::shared_ptr<CompanionClient> companion) override;
    DeskPortfolioHandout makePortfolio(const DeskStorage& storage, HostStore& hosts) override;
    std::shared_ptr<DeskRoutingServing> makeRoutingClient(const Host& host, const QString& token) override;
    DeskRoutingHandout makeRoutingStore(const Host& host, std::shared_ptr<DeskRoutingServing> client) override;
    std::unique_ptr<DeskQuestionAlerts> makeLiveAlerts(std::function<bool()> isFrontmost) override;
    std::shared_ptr<RavlinSocketProtocol> makeLiveSocket(const Host& host) override;
    std::shared_ptr<RavlinAPI> makeAPI(const Host& host) override;
    DeskDriverHandout makeDriver(const Host& host, DeskRuntimeFeed& runtime) override;
    DeskCloudRunsHandout makeCloudRuns(const Host& host) override;

private:
    const Reach& reach() const;
    std::function<std::shared_ptr<RavlinAttentionClient>(const Host&)> attentionClients() const;

    std::optional<Reach> reach_;
    std::shared_ptr<DesktopNotifications> notifications_;
    std::shared_ptr<LauncherBadge> badge_;
};

} // namespace pelorin
