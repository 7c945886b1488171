#pragma once

#include "client/core/async/RealClock.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/gateway-double/GatewayDouble.h"

#include "tests/client/networking/NetworkTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace pelorin::test {

// One gateway double for a whole suite: starting it (certificates, listeners, a Node.js process)
// costs far more than a test. Every test starts from a reset double. A fixture with a harness of
// its own names that harness as `Base`.
template <class Base = ::testing::Test>
class GatewayDoubleSuite : public Base {
protected:
    static void SetUpTestSuite() { gateway = new GatewayDouble; }
    static void TearDownTestSuite()
    {
        delete gateway;
        gateway = nullptr;
    }

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(gateway->isRunning()) << gateway->error().toStdString();
        gateway->reset();
    }

    // Trusts the double as `host`'s own gateway: its pinned certificate in the hub, and its token in
    // the secret store under the computer's id.
    static void trustLocal(MacGatewayTransportHub& hub, SecretStore& secrets, const Host& host)
    {
        ASSERT_TRUE(hub.selectVerifiedLocal(host, gateway->certificate(GatewayDouble::Certificate::pinned),
                                            QUuid::createUuid()));
        ASSERT_TRUE(finish(secrets.set(gateway->token(), upperUuidText(host.id))));
    }

    // The reply to the next `times` requests for the path.
    static void script(const QString& path, QJsonObject reply, int times = 1)
    {
        gateway->script({{"path", path}, {"times", times}, {"reply", reply}});
    }

    // The one request the double saw; none, or more than one, fails the test.
    static QJsonObject onlyRequest()
    {
        const QJsonArray requests = gateway->requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? QJsonObject() : requests[0].toObject();
    }

    static inline GatewayDouble* gateway = nullptr;
};

class GatewayDoubleTest : public GatewayDoubleSuite<> {};

// This computer's own gateway on the double: verified against its pinned certificate, with its
// token in the secret store, as a client of it starts out.
class LocalGatewayTest : public GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        if (HasFatalFailure())
            return;
        trustLocal(hub, *secrets, local);
    }

    RavlinAPI api(const Host& host, std::chrono::milliseconds timeout = RavlinAPI::defaultRequestTimeout)
    {
        return RavlinAPI(host, secrets, hub.dataTransport(host), timeout);
    }
    RavlinAPI api() { return api(local); }

    RealMonotonicClock clock;
    MacGatewayTransportHub hub{clock};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    Host local{QUuid::createUuid(), QStringLiteral("This computer"),
               gateway->origin(GatewayDouble::Listener::gateway)};
};

} // namespace pelorin::test
