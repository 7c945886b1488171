#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/coordinator/GatewayFeeds.h"
#include "tests/gateway-double/GatewayDouble.h"

#include <QJsonArray>
#include <QUrl>

namespace pelorin::test {
namespace {

using Listener = GatewayDouble::Listener;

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
    std::unique_ptr<DeskQuestionFeed> makeInbox(DeskRuntimeFeed&) override
    {
        return std::make_unique<GatewayQuestionFeed>(clients_);
    }
    std::unique_ptr<DeskInventoryFeed> makeInventory(DeskRuntimeFeed&) override
    {
        return std::make_unique<GatewayInventoryFeed>(clients_);
    }

private:
    GatewayClients clients_;
};

class GatewayHour : public CoordinatorHarness {
protected:
    static void SetUpTestSuite() { gateway = new GatewayDouble; }
    static void TearDownTestSuite()
    {
        delete gateway;
        gateway = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(gateway->isRunning()) << gateway->error().toStdString();
        gateway->reset();
        gateway->script({{"path", "/v1/attention"},
                         {"times", 0},
                         {"reply", QJsonObject{{"json", QJsonObject{{"items", QJsonArray()}}}}}});
        // Two computers, both served by the double, each trusted through the pinned certificate
        // and holding the double's token.
        first = Host{QUuid::createUuid(), QStringLiteral("First"), gateway->origin(Listener::gateway)};
        second = Host{QUuid::createUuid(), QStringLiteral("Second"), gateway->origin(Listener::gateway)};
        saveHosts({first, second});
        for (const Host& host : {first, second}) {
            ASSERT_TRUE(transports->selectVerifiedLocal(host, gateway->certificate(GatewayDouble::Certificate::pinned),
                                                        QUuid::createUuid()));
            ASSERT_TRUE(started(secrets->set(gateway->token(), HostStore::tokenAccount(host.id)))->done);
        }
        factory = std::make_shared<GatewayStoreFactory>(journal, clients);
    }

    // Requests per path that reached the double.
    std::map<std::string, int> answeredPaths() const
    {
        std::map<std::string, int> counts;
        for (const auto& entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            EXPECT_EQ(loggedHeader(request, QStringLiteral("authorization")), "Bearer " + gateway->token());
            counts[QUrl(request.value("url").toString()).path().toStdString()] += 1;
        }
        return counts;
    }

    static GatewayDouble* gateway;
    GatewayClients clients{transports, secrets};
    Host first;
    Host second;
};

GatewayDouble* GatewayHour::gateway = nullptr;

TEST_F(GatewayHour, AnHourOfTheLoopAgainstTwoComputers)
{
    build().attachWindow(QUuid::createUuid());
    clock.advance(1h - 5s);

    // Reads take no virtual time, so passes run every 10 s: k × 10 s for k = 0…359. Inventory,
    // runtime and questions are read at every pass, agents at every third, and health never on
    // its own (an inventory read brings it); each read asks both computers.
    const std::map<std::string, int> expected{{"/v1/sessions/inventory", 2 * 360},
                                          {"/v1/runtime/status", 2 * 360},
                                          {"/v1/attention", 2 * 360},
                                          {"/v1/agents", 2 * 120}};
    EXPECT_EQ(answeredPaths(), expected);
    EXPECT_EQ(*clients.failures, 0);
    EXPECT_EQ(journal->count("conversation"), 360);
    EXPECT_EQ(coordinator->lastUpdated(), clock.wall().now() - 5s);
}

TEST_F(GatewayHour, HiddenWindowsAskForHealthAndQuestionsOnly)
{
    const QUuid window = QUuid::createUuid();
    auto& desk = build();
    desk.attachWindow(window);
    desk.setWindowVisible(window, false);
    clock.advance(1h - 5s);

    // The full read of the attaching window, then light reads at k × 90 s for k = 1…39.
    const std::map<std::string, int> expected{{"/v1/sessions/inventory", 2}, {"/v1/runtime/status", 2},
                                              {"/v1/agents", 2},             {"/v1/attention", 2 + 2 * 39},
                                              {"/v1/healthz", 2 * 39}};
    EXPECT_EQ(answeredPaths(), expected);
    EXPECT_EQ(*clients.failures, 0);
}

} // namespace
} // namespace pelorin::test
