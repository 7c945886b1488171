#pragma once

// Stand-ins for the stores that read every computer's gateway: each read is one request per
// computer through the real gateway client and transport hub, all computers side by side. They
// keep nothing of the answers; the gateway double's request log is what the tests read.

#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"
#include "platform/secrets/SecretStore.h"
#include "tests/desktop/coordinator/RecordingStores.h"

#include <memory>

namespace pelorin::test {

struct GatewayClients {
    std::shared_ptr<MacGatewayTransportHub> hub;
    std::shared_ptr<SecretStore> secrets;
    // Replies that were failures of any kind.
    std::shared_ptr<int> failures = std::make_shared<int>(0);

    RavlinAPI api(const Host& host) const { return RavlinAPI(host, secrets, hub->dataTransport(host)); }
};

class GatewayRuntimeFeed : public DeskRuntimeFeed {
public:
    explicit GatewayRuntimeFeed(GatewayClients clients) : clients_(std::move(clients)) {}
    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refreshHost(Host host, CancellationToken token) override
    {
        return refresh(std::vector<Host>{std::move(host)}, std::move(token));
    }

private:
    GatewayClients clients_;
};

class GatewayInventoryFeed : public DeskInventoryFeed {
public:
    explicit GatewayInventoryFeed(GatewayClients clients) : clients_(std::move(clients)) {}
    QCoro::Task<> refreshHealth(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token) override;
    std::optional<GatewayHealth> health(const QUuid&) const override { return std::nullopt; }

private:
    GatewayClients clients_;
};

class GatewayQuestionFeed : public DeskQuestionFeed {
public:
    explicit GatewayQuestionFeed(GatewayClients clients) : clients_(std::move(clients)) {}
    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refreshHost(Host host, CancellationToken token) override
    {
        return refresh(std::vector<Host>{std::move(host)}, std::move(token));
    }

private:
    GatewayClients clients_;
};

// The recording factory, with the stores that read gateways reading the double for real.
class GatewayStoreFactory : public RecordingStoreFactory {
public:
    GatewayStoreFactory(std::shared_ptr<Journal> journal, GatewayClients clients)
        : RecordingStoreFactory(std::move(journal)), clients_(std::move(clients))
    {
    }
    std::unique_ptr<DeskRuntimeFeed> makeRuntime(const DeskStorage&) override
    {
        return std::make_unique<GatewayRuntimeFeed>(clients_);
    }
    DeskInboxHandout makeInbox(DeskRuntimeFeed&) override
    {
        return std::make_unique<GatewayQuestionFeed>(clients_);
    }
    DeskInventoryHandout makeInventory(DeskRuntimeFeed&) override
    {
        return std::make_unique<GatewayInventoryFeed>(clients_);
    }

private:
    GatewayClients clients_;
};

} // namespace pelorin::test
