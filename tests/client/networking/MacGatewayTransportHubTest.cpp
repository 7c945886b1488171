#include "client/networking/MacGatewayTransportHub.h"

#include "client/core/async/RealClock.h"

#include "GatewayDoubleFixtures.h"


#include <gmock/gmock.h>

#include <string>

namespace pelorin {
namespace {

using test::GatewayDouble;
using Listener = GatewayDouble::Listener;
using Certificate = GatewayDouble::Certificate;
using HubFailure = MacGatewayTransportHubFailure;
using Failure = MacGatewayTransportFailure;

Host hostAt(QString baseURL, QUuid id = QUuid::createUuid())
{
    return Host{id, QStringLiteral("Studio"), std::move(baseURL)};
}

class HubTest : public test::GatewayDoubleTest {
protected:
    Host local() const { return hostAt(gateway->origin(Listener::gateway), localId); }
    QByteArray pinned() const { return gateway->certificate(Certificate::pinned); }

    static GatewayRequest healthOf(const QString& origin)
    {
        GatewayRequest request;
        request.url = origin + QStringLiteral("/v1/healthz");
        return request;
    }

    RealMonotonicClock clock;
    MacGatewayTransportHub hub{clock};
    QUuid localId = QUuid::createUuid();
    QUuid revision = QUuid::createUuid();
};

TEST(HubLoopbackTest, NamesAndAddressesOfThisComputer)
{
    for (const char* host : {"localhost", "LOCALHOST", "localhost.", "gateway.localhost", "127.0.0.1", "127.1",
                             "127.255.255.254", "0.0.0.0", "0x7f.1", "2130706433", "[::1]", "[::]", "::1",
                             "[::ffff:127.0.0.1]", "[::ffff:0.0.0.1]", "%6cocalhost", "127%2e0.0.1"})
        EXPECT_TRUE(MacGatewayTransportHub::isLoopback(QString::fromLatin1(host))) << host;
    for (const char* host : {"128.0.0.1", "[::2]", "[::ffff:10.0.0.1]", "[::127.0.0.1]", "gateway.example",
                             "localhost.example", "100.64.0.1", "", "[fe80::1]"})
        EXPECT_FALSE(MacGatewayTransportHub::isLoopback(QString::fromLatin1(host))) << host;
}

TEST_F(HubTest, OneTransportPerComputerAndTrimmedAddress)
{
    const QUuid id = QUuid::createUuid();
    const auto bare = hub.connection(hostAt("https://gateway.example:8443", id));
    ASSERT_TRUE(bare);
    for (const char* spelling : {" https://gateway.example:8443", "https://gateway.example:8443/",
                                 "\n https://gateway.example:8443/// \t", "/https://gateway.example:8443"}) {
        const auto again = hub.connection(hostAt(QString::fromLatin1(spelling), id));
        ASSERT_TRUE(again) << spelling;
        EXPECT_EQ(again.value(), bare.value()) << spelling;
    }
    EXPECT_EQ(bare.value()->policy(), MacGatewayTransport::Policy::remote("https://gateway.example:8443"));

    // Another computer at the same address never shares it.
    const auto other = hub.connection(hostAt("https://gateway.example:8443"));
    ASSERT_TRUE(other);
    EXPECT_NE(other.value(), bare.value());
}

TEST_F(HubTest, AddressesThatAreNotHttpsAreRefusedWithTheirReason)
{
    for (const char* address : {"http://studio.tail1234.ts.net:8443", "http://100.64.0.1:8443", "demo://ravlin",
                                "ftp://gateway.example", "gateway.example:8443", "HTTPS://gateway.example", "https://",
                                "https://gate way.example", ""}) {
        const auto refused = hub.connection(hostAt(QString::fromLatin1(address)));
        ASSERT_FALSE(refused) << address;
        EXPECT_EQ(refused.error(), TransportError{HubFailure::secureAddressRequired}) << address;
    }
    const auto demo = hub.dataTransport(Host::demo());
    const auto reply = test::finish(demo(healthOf("demo://ravlin")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), TransportError{HubFailure::secureAddressRequired});
}

TEST_F(HubTest, AddressesTheTransportCannotServeAreRefusedAndNothingIsKept)
{
    for (const char* address : {"https://gateway.example/v1", "https://Gateway.example", "https://gateway.example:0",
                                "https://gateway.example:65536", "https://gateway.example:08443",
                                "https://owner@gateway.example", "https://gateway.example?x=1"}) {
        const auto refused = hub.connection(hostAt(QString::fromLatin1(address)));
        ASSERT_FALSE(refused) << address;
        EXPECT_EQ(refused.error(), TransportError{Failure::invalidPolicy}) << address;
    }
}

TEST_F(HubTest, ALoopbackComputerNeedsTheVerifiedSelection)
{
    for (const char* address : {"https://localhost:8443", "https://127.0.0.1:8443", "https://[::1]:8443"}) {
        const auto refused = hub.connection(hostAt(QString::fromLatin1(address)));
        ASSERT_FALSE(refused) << address;
        EXPECT_EQ(refused.error(), TransportError{HubFailure::localVerificationRequired}) << address;
    }
    // A closure made before the verification keeps its refusal afterwards.
    const auto early = hub.dataTransport(local());
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto stillRefused = test::finish(early(healthOf(gateway->origin(Listener::gateway))));
    ASSERT_FALSE(stillRefused);
    EXPECT_EQ(stillRefused.error(), TransportError{HubFailure::localVerificationRequired});

    const auto verified = hub.dataTransport(local());
    const auto reply = test::finish(verified(healthOf(gateway->origin(Listener::gateway))));
    ASSERT_TRUE(reply) << ::testing::PrintToString(reply.error());
    EXPECT_EQ(reply->status, 200);

    // The selection belongs to that computer and address only.
    EXPECT_FALSE(hub.connection(hostAt(gateway->origin(Listener::gateway))));
    EXPECT_FALSE(hub.connection(hostAt("https://localhost:" + QString::number(gateway->port(Listener::gateway)),
                                       localId)));
}

TEST_F(HubTest, SelectingTheSameVerificationAgainKeepsTheTransport)
{
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto first = hub.connection(local());
    ASSERT_TRUE(first);
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto second = hub.connection(local());
    ASSERT_TRUE(second);
    EXPECT_EQ(first.value(), second.value());
    EXPECT_TRUE(first.value()->isActive());
}

TEST_F(HubTest, ANewVerificationReplacesEveryTransportOfTheComputer)
{
    const Host remoteSpelling = hostAt("https://gateway.example:8443", localId);
    const auto remote = hub.connection(remoteSpelling);
    ASSERT_TRUE(remote);
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    EXPECT_FALSE(remote.value()->isActive());
    const auto first = hub.connection(local());
    ASSERT_TRUE(first);

    const auto before = hub.dataTransport(local());
    const QUuid nextRevision = QUuid::createUuid();
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), nextRevision));
    EXPECT_FALSE(first.value()->isActive());
    const auto reply = test::finish(before(healthOf(gateway->origin(Listener::gateway))));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), TransportError{Failure::invalidated});
    EXPECT_TRUE(hub.connection(local()));
}

TEST_F(HubTest, AVerificationThatCannotBeBuiltChangesNothing)
{
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto kept = hub.connection(local());
    for (const auto& [address, der] : std::vector<std::pair<QString, QByteArray>>{
             {"https://localhost:8443", pinned()},
             {gateway->origin(Listener::gateway), QByteArray("garbage")},
             {"https://127.0.0.1", pinned()}}) {
        const auto refused = hub.selectVerifiedLocal(hostAt(address, localId), der, QUuid::createUuid());
        ASSERT_FALSE(refused) << address.toStdString();
        EXPECT_EQ(refused.error(), Failure::invalidPolicy);
    }
    EXPECT_TRUE(kept.value()->isActive());
    EXPECT_EQ(hub.connection(local()).value(), kept.value());
}

TEST_F(HubTest, VerifiedLocalMatchesTellsAbsentFromAnotherCertificate)
{
    EXPECT_EQ(hub.verifiedLocalMatches(local(), pinned(), revision), std::nullopt);
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    EXPECT_EQ(hub.verifiedLocalMatches(local(), pinned(), revision), true);
    EXPECT_EQ(hub.verifiedLocalMatches(local(), gateway->certificate(Certificate::otherLeaf), revision), false);
    EXPECT_EQ(hub.verifiedLocalMatches(local(), pinned(), QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(hub.verifiedLocalMatches(hostAt(local().baseURL), pinned(), revision), std::nullopt);
}

TEST_F(HubTest, ASavedConnectionsChangeRenewsLocalSelectionsAndDropsTheRest)
{
    const Host remote = hostAt("https://gateway.example:8443");
    const auto remoteBefore = hub.connection(remote);
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto localBefore = hub.connection(local());
    const auto oldClosure = hub.dataTransport(local());

    hub.savedConnectionsChanged({local(), remote});
    EXPECT_FALSE(remoteBefore.value()->isActive());
    EXPECT_FALSE(localBefore.value()->isActive());
    const auto localAfter = hub.connection(local());
    ASSERT_TRUE(localAfter);
    EXPECT_NE(localAfter.value(), localBefore.value());
    EXPECT_EQ(localAfter.value()->policy(), localBefore.value()->policy());
    EXPECT_EQ(hub.verifiedLocalMatches(local(), pinned(), revision), true);
    const auto remoteAfter = hub.connection(remote);
    ASSERT_TRUE(remoteAfter);
    EXPECT_NE(remoteAfter.value(), remoteBefore.value());

    const auto stale = test::finish(oldClosure(healthOf(gateway->origin(Listener::gateway))));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), TransportError{Failure::invalidated});
    const auto fresh = test::finish(hub.dataTransport(local())(healthOf(gateway->origin(Listener::gateway))));
    EXPECT_TRUE(fresh);

    // A computer no longer saved loses its verification.
    hub.savedConnectionsChanged({remote});
    EXPECT_EQ(hub.verifiedLocalMatches(local(), pinned(), revision), std::nullopt);
    EXPECT_FALSE(hub.connection(local()));
}

TEST_F(HubTest, InvalidatingOneComputerLeavesTheOthers)
{
    const Host other = hostAt("https://other.example:8443");
    const auto otherTransport = hub.connection(other);
    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto localTransport = hub.connection(local());
    hub.invalidate(QUuid::createUuid());
    EXPECT_TRUE(localTransport.value()->isActive());
    hub.invalidate(localId);
    EXPECT_FALSE(localTransport.value()->isActive());
    EXPECT_TRUE(otherTransport.value()->isActive());
    EXPECT_EQ(hub.connection(other).value(), otherTransport.value());
    EXPECT_FALSE(hub.connection(local()));
}

TEST_F(HubTest, AHubThatGoesEndsItsTransports)
{
    std::optional<MacGatewayTransportHub> gone(std::in_place, clock);
    const auto remote = gone->connection(hostAt("https://gateway.example:8443"));
    ASSERT_TRUE(gone->selectVerifiedLocal(local(), pinned(), revision));
    const auto closure = gone->dataTransport(local());
    gone.reset();
    EXPECT_FALSE(remote.value()->isActive());
    const auto reply = test::finish(closure(healthOf(gateway->origin(Listener::gateway))));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), TransportError{Failure::invalidated});
}

TEST_F(HubTest, TheSocketFactoryKeepsTheOutcomeToo)
{
    const auto refused = hub.socketFactory(hostAt("http://100.64.0.1:8443"));
    GatewayRequest request;
    request.url = QStringLiteral("wss://100.64.0.1:8443/v1/ws");
    const auto task = refused(request);
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error(), TransportError{HubFailure::secureAddressRequired});

    ASSERT_TRUE(hub.selectVerifiedLocal(local(), pinned(), revision));
    const auto factory = hub.socketFactory(local());
    request.url = "wss://127.0.0.1:" + QString::number(gateway->port(Listener::gateway)) + "/v1/ws";
    EXPECT_TRUE(factory(request));
    hub.invalidate(localId);
    const auto afterwards = factory(request);
    ASSERT_FALSE(afterwards);
    EXPECT_EQ(afterwards.error(), TransportError{Failure::invalidated});
}

} // namespace
} // namespace pelorin
