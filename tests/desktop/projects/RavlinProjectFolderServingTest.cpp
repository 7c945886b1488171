// The gateway client of project registration against the gateway double, over the pinned
// loopback connection.

#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/projects/RavlinProjectFolderServing.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/gateway-double/GatewayDouble.h"

#include <QJsonDocument>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// Runs the real client over real loopback sockets. Only the far end is a double, so transport,
// certificate pinning and token lookup all take part.
class ProjectFolderGatewayTest : public testing::Test {
protected:
    // The order matters: the origin and certificate come from a running gateway, and the token is
    // stored under the id of the host just made. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(gateway.isRunning()) << gateway.error().toStdString();
        host = Host{QUuid::createUuid(), QStringLiteral("This computer"), gateway.origin(GatewayDouble::Listener::gateway)};
        ASSERT_TRUE(hub.selectVerifiedLocal(host, gateway.certificate(GatewayDouble::Certificate::pinned),
                                            QUuid::createUuid()));
        ASSERT_TRUE(finished(secrets->set(gateway.token(), HostStore::tokenAccount(host.id))));
    }

    // Drives a task to its end by spinning the event loop. Real socket traffic finishes it, so
    // advancing the virtual clock would not help.
    template <class T>
    T finished(QCoro::Task<T> task)
    {
        const auto outcome = started(std::move(task));
        EXPECT_TRUE(spinUntil([&] { return outcome->done; }));
        return *outcome->value;
    }

    RavlinProjectFolderServing client() { return RavlinProjectFolderServing(RavlinAPI(host, secrets, hub.dataTransport(host))); }

    GatewayDouble gateway;
    VirtualClock clock;
    // The clock must be declared above the hub, which takes its monotonic side on construction.
    MacGatewayTransportHub hub{clock.monotonic()};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    Host host;
};

TEST_F(ProjectFolderGatewayTest, AccessReadsWhoThisConnectionIs)
{
    // The reply has no device entry, and the receipt's device is expected to stay empty for it.
    gateway.script(QJsonObject{{"path", "/v1/devices/self"},
                               {"method", "GET"},
                               {"reply", QJsonObject{{"json", QJsonObject{{"hostId", "h-1"}, {"access", "owner"}}}}}});
    // Kept in a named variable so that the client outlives the task running on it.
    auto api = client();
    const auto receipt = finished(api.access());
    ASSERT_TRUE(receipt) << receipt.error().description.toStdString();
    EXPECT_EQ(receipt->access, QStringLiteral("owner"));
    EXPECT_FALSE(receipt->device);
    const QJsonArray requests = gateway.requestsAt(GatewayDouble::Listener::gateway);
    ASSERT_FALSE(requests.isEmpty());
    // Shows that the token placed in the secret store by SetUp() is the one sent as the bearer
    // credential.
    EXPECT_EQ(loggedHeader(requests.last().toObject(), QStringLiteral("authorization")),
              QStringLiteral("Bearer ") + gateway.token());
}

TEST_F(ProjectFolderGatewayTest, RegistrationSendsThePathAndReadsTheRefusal)
{
    gateway.script(QJsonObject{
        {"path", "/v1/projects/register"},
        {"method", "POST"},
        {"reply", QJsonObject{{"status", 409}, {"json", QJsonObject{{"message", "Already registered elsewhere."}}}}}});
    auto api = client();
    const auto result = finished(api.registerProject(QStringLiteral("/home/owner/code/atlas")));
    ASSERT_FALSE(result);
    // The status and the message are checked separately: the failure keeps the 409, and
    // ProjectRegistrationFailure::message() picks the sentence out of the JSON body.
    EXPECT_EQ(result.error().httpStatus, 409);
    EXPECT_EQ(ProjectRegistrationFailure::message(result.error()), QStringLiteral("Already registered elsewhere."));
    const QJsonObject sent = gateway.requestsAt(GatewayDouble::Listener::gateway).last().toObject();
    EXPECT_EQ(sent.value("method").toString(), QStringLiteral("POST"));
    // Compared as a parsed object, so spacing does not matter, but an extra field beside path
    // would fail.
    EXPECT_EQ(QJsonDocument::fromJson(sent.value("body").toString().toUtf8()).object(),
              (QJsonObject{{"path", "/home/owner/code/atlas"}}));
}

} // namespace
} // namespace pelorin::test
