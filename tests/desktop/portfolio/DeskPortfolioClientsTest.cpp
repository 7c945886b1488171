#include "desktop/portfolio/DeskPortfolioClients.h"

#include "client/core/async/RealClock.h"
#include "client/models/DemoRavlinData.h"
#include "client/networking/DeskPortfolioAPI.h"
#include "client/networking/DeskPortfolioFixtureAPI.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The ledger factory's calls end before they reach a network: without a token, or at the hub's
// refusal of a computer it has not verified.
template <class T>
T settledAtOnce(QCoro::Task<T> task)
{
    const auto outcome = test::started(std::move(task));
    EXPECT_TRUE(outcome->done);
    return outcome->done ? *outcome->value : T(Unexpected{DeskPortfolioClientError::unavailable()});
}

TEST(DeskPortfolioClientsTest, FixtureModeAndLiveClients)
{
    RealMonotonicClock clock;
    auto hub = std::make_shared<MacGatewayTransportHub>(clock);
    auto known = std::make_shared<std::optional<QString>>();
    const Host studio{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://127.0.0.1:9")};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'775'000'000'000);

    DeskPortfolioClients inputs;
    inputs.hub = hub;
    inputs.secrets = std::make_shared<InMemorySecretStore>();
    inputs.knownToken = [known](const QUuid&) { return *known; };
    inputs.now = [now] { return now; };

    inputs.fixture = true;
    const auto sample = inputs.factory()(studio);
    ASSERT_TRUE(dynamic_cast<DeskPortfolioFixtureAPI*>(sample.get()));
    const auto board = settledAtOnce(sample->work());
    ASSERT_TRUE(board);
    EXPECT_EQ(*board, DemoRavlinData::workBoard(now));

    inputs.fixture = false;
    const DeskPortfolioClientFactory factory = inputs.factory();
    const auto live = factory(studio);
    ASSERT_TRUE(dynamic_cast<DeskPortfolioAPI*>(live.get()));
    EXPECT_NE(factory(studio), live);  // a new client on every call

    // The token is the one the desk knows when a request is sent, not when the client was made.
    EXPECT_EQ(settledAtOnce(live->summary()).error(), DeskPortfolioClientError::missingToken());
    *known = QStringLiteral("token-1");
    EXPECT_EQ(settledAtOnce(live->summary()).error(), DeskPortfolioClientError::verificationRequired());

    const Host plain{QUuid::createUuid(), QStringLiteral("Plain"), QStringLiteral("http://127.0.0.1:9")};
    EXPECT_EQ(settledAtOnce(factory(plain)->summary()).error(), DeskPortfolioClientError::secureAddressRequired());
}

} // namespace
} // namespace pelorin
