#pragma once

#include "desktop/coordinator/DeskStoreFactory.h"

namespace pelorin {

// Stores for the coordinator to own until their own subsystems land: each one reads nothing and
// holds nothing, so the desk opens and navigates, and a full read finishes at once. Live sockets
// and question alerts are not made.
class DeskStandInStores : public DeskStoreFactory {
public:
    std::unique_ptr<DeskRuntimeFeed> makeRuntime(const DeskStorage& storage) override;
    std::unique_ptr<DeskQuestionFeed> makeInbox(DeskRuntimeFeed& runtime) override;
    std::unique_ptr<DeskStore> makeAdvice(const DeskStorage& storage) override;
    std::unique_ptr<DeskStore> makeQuestions(DeskQuestionFeed& inbox, DeskStore& advice) override;
    std::unique_ptr<DeskInventoryFeed> makeInventory(DeskRuntimeFeed& runtime) override;
    std::unique_ptr<OwnerOutbox> makeOwnerOutbox(const QString& folder) override;
    std::unique_ptr<DeskConversationFeed> makeConversation(DeskRuntimeFeed& runtime, DeskQuestionFeed& inbox,
                                                           DeskInventoryFeed& inventory, OwnerOutbox& ownerOutbox) override;
    std::unique_ptr<DeskTerminalPresentation> makeTerminal(const QString& folder, bool fixture) override;
    std::unique_ptr<DeskStore> makeDashboard() override;
    std::unique_ptr<DeskStore> makeLocalGatewaySetup(SecretStore& secrets) override;
    std::shared_ptr<DeskRoutingServing> makeRoutingClient(const Host& host, const QString& token) override;
    std::unique_ptr<DeskRoutingProbe> makeRoutingStore(const Host& host,
                                                       std::shared_ptr<DeskRoutingServing> client) override;
    std::unique_ptr<DeskQuestionAlerts> makeLiveAlerts(std::function<bool()> isFrontmost) override;
    std::shared_ptr<RavlinSocketProtocol> makeLiveSocket(const Host& host) override;
};

} // namespace pelorin
