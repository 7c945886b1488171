#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/networking/RavlinSocketProtocol.h"
#include "client/store/DashboardStore.h"
#include "client/store/OwnerOutbox.h"
#include "desktop/coordinator/DeskAutomationStore.h"
#include "desktop/coordinator/DeskConversationFeed.h"
#include "desktop/coordinator/DeskHandout.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskQuestionAlerts.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskRoutingProbe.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"
#include "desktop/coordinator/DeskStorage.h"
#include "desktop/coordinator/DeskStore.h"
#include "desktop/coordinator/DeskTerminalPresentation.h"
#include "desktop/loginitem/LocalGatewaySetup.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

namespace pelorin {

class CompanionClient;
class DeskDecisionAdvice;
class DeskDecisionInbox;
class DeskLiveInventory;
class DeskPortfolioWork;
class DeskQuestionWorkspace;
class HostStore;
class LeadConversationStore;
class LocalGatewaySetupModel;
class MacGatewayTransportHub;
class QuestionWorkspace;
class RavlinAPI;
class SecretStore;
class TerminalWorkspaceStore;

// The stores the coordinator hands to the places, each also by the type its place uses.
using DeskInboxHandout = DeskHandout<DeskQuestionFeed, DeskDecisionInbox>;
using DeskAdviceHandout = DeskHandout<DeskStore, DeskDecisionAdvice>;
using DeskInventoryHandout = DeskHandout<DeskInventoryFeed, DeskLiveInventory>;
using DeskQuestionsHandout = DeskHandout<DeskStore, QuestionWorkspace, DeskQuestionWorkspace>;
using DeskConversationHandout = DeskHandout<DeskConversationFeed, LeadConversationStore>;
using DeskTerminalHandout = DeskHandout<DeskTerminalPresentation, TerminalWorkspaceStore>;
using DeskPortfolioHandout = DeskHandout<DeskStore, DeskPortfolioWork>;
using DeskSetupHandout = DeskHandout<LocalGatewaySetup, LocalGatewaySetupModel>;

// Builds the stores the coordinator owns. The coordinator calls the first eight once each, in
// this order, while it is constructed; stores are handed the stores built before them that they
// rest on. A factory also holds what the stores reach gateways through (the secret store, the
// transport hub, persistence) and builds each store's gateway client from them. Store
// constructors do no input or output.
class DeskStoreFactory {
public:
    // What the coordinator's stores reach gateways through; the clocks outlive the coordinator.
    struct Reach {
        std::shared_ptr<SecretStore> secrets;
        std::shared_ptr<MacGatewayTransportHub> transports;
        WallClock& wall;
        MonotonicClock& monotonic;
        ContinuousClock& continuous;
        // The desk's whole environment, as the terminal's tmux clients are to see it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    virtual ~DeskStoreFactory() = default;

    // Called by the coordinator before its first store, and again by each later coordinator.
    virtual void prepare(Reach reach) { static_cast<void>(reach); }

    // In memory in fixture mode, else over the storage's runtime file.
    virtual std::unique_ptr<DeskRuntimeFeed> makeRuntime(const DeskStorage& storage) = 0;
    virtual DeskInboxHandout makeInbox(DeskRuntimeFeed& runtime) = 0;
    // Loads its saved requests at construction: in memory in fixture mode, else the advice file.
    virtual DeskAdviceHandout makeAdvice(const DeskStorage& storage) = 0;
    virtual DeskQuestionsHandout makeQuestions(const DeskInboxHandout& inbox, const DeskAdviceHandout& advice) = 0;
    virtual DeskInventoryHandout makeInventory(DeskRuntimeFeed& runtime) = 0;
    // The one owner outbox, over the files of `folder`; it touches no file until a scope is used.
    virtual std::unique_ptr<OwnerOutbox> makeOwnerOutbox(const QString& folder) = 0;
    virtual DeskConversationHandout makeConversation(DeskRuntimeFeed& runtime, const DeskInboxHandout& inbox,
                                                     const DeskInventoryHandout& inventory,
                                                     OwnerOutbox& ownerOutbox) = 0;
    virtual DeskTerminalHandout makeTerminal(const QString& folder, bool fixture) = 0;

    // The client of this computer's companion agent, made for each local step. None: the agent
    // cannot be reached ("unavailable").
    virtual std::shared_ptr<CompanionClient> makeCompanionClient() { return nullptr; }

    // Made on first use.
    virtual std::unique_ptr<DashboardStore> makeDashboard() = 0;
    // The one setup model of this computer's own service, over the desk's secret store and its
    // client of the companion agent.
    virtual DeskSetupHandout makeLocalGatewaySetup(std::shared_ptr<SecretStore> secrets,
                                                   std::shared_ptr<CompanionClient> companion) = 0;
    // Work › Portfolio's stores: its journal of owner-control commands in the storage's folder,
    // none in fixture mode; the computers' tokens as the host store last knew them. A factory
    // without them gives an idle store.
    virtual DeskPortfolioHandout makePortfolio(const DeskStorage& storage, HostStore& hosts)
    {
        static_cast<void>(storage);
        static_cast<void>(hosts);
        return std::make_unique<DeskStore>();
    }

    // Per paired computer, on demand. The client reads with the computer's access token.
    virtual std::shared_ptr<DeskRoutingServing> makeRoutingClient(const Host& host, const QString& token) = 0;
    // `client` may be null: the store then reports routing it cannot read.
    virtual DeskRoutingHandout makeRoutingStore(const Host& host, std::shared_ptr<DeskRoutingServing> client) = 0;

    // Per paired computer, by the automation reads; none when the desk reads no automation.
    virtual DeskDriverHandout makeDriver(const Host& host, DeskRuntimeFeed& runtime)
    {
        static_cast<void>(host);
        static_cast<void>(runtime);
        return nullptr;
    }
    virtual DeskCloudRunsHandout makeCloudRuns(const Host& host)
    {
        static_cast<void>(host);
        return nullptr;
    }

    // The defaults used when the coordinator is given no factory of its own.
    virtual std::unique_ptr<DeskQuestionAlerts> makeLiveAlerts(std::function<bool()> isFrontmost) = 0;
    virtual std::shared_ptr<RavlinSocketProtocol> makeLiveSocket(const Host& host) = 0;
    // The gateway client of a computer. None: the coordinator makes it over its own hub and
    // secret store.
    virtual std::shared_ptr<RavlinAPI> makeAPI(const Host& host)
    {
        static_cast<void>(host);
        return nullptr;
    }
};

} // namespace pelorin
