#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/coordinator/GatewayFeeds.h"

#include <QJsonArray>
#include <QUrl>

namespace pelorin::test {
namespace {

using Listener = GatewayDouble::Listener;

class GatewayHour : public GatewayDoubleSuite<CoordinatorHarness> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        if (HasFatalFailure())
            return;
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

    GatewayClients clients{transports, secrets};
    Host first;
    Host second;
};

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
