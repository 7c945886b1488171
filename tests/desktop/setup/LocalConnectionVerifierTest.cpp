// The owner connection a companion hands over, checked against the gateway double over real TLS
// pinned to the handed-over certificate.

#include "client/core/async/VirtualClock.h"
#include "desktop/setup/LocalConnectionVerifier.h"
#include "tests/desktop/setup/LoopbackGateway.h"
#include "tests/platform/support/AwaitTask.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;
using test::GatewayDouble;
using Listener = GatewayDouble::Listener;

// Runs the verifier against a loopback gateway and checks which replies it accepts, which failure
// it reports and how far it asks before giving up. A sound run reads three paths in order, the
// device, the runtime status and the local transport, and returns the endpoint it was handed.
// Tests script a reply for the path under test and leave the others to their ordinary replies, all
// through one shared double with a request log. Failures come in a variant, so a check first asks
// which kind it holds. The last test replaces the transport with functions of its own to count how
// often one is made and ended.
bool refusedWith(const Expected<CompanionLocalEndpoint, LocalConnectionVerifier::Error>& result, CompanionFailure code)
{
    // The kind is tested before the value is taken, as std::get throws on another alternative. A
    // transport error therefore gives false here.
    return !result && std::holds_alternative<CompanionFailure>(result.error())
        && std::get<CompanionFailure>(result.error()) == code;
}

class LocalConnectionVerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // gateway.
        if (!gateway.start())
            GTEST_FAIL() << "gateway double: " << test::LoopbackGateway::shared().error().toStdString();
    }

    // One use is enough for the cases below: a sound verification asks each path once, so a reply
    // scripted for one case is used up before the next.
    void script(const char* path, QJsonObject reply, int times = 1)
    {
        test::LoopbackGateway::shared().script(QJsonObject{{QStringLiteral("path"), QString::fromLatin1(path)},
                                                           {QStringLiteral("times"), times},
                                                           {QStringLiteral("reply"), reply}});
    }

    Expected<CompanionLocalEndpoint, LocalConnectionVerifier::Error> verify(CompanionOwnerConnection connection)
    {
        return awaitTask(verifier.verify(std::move(connection)));
    }

    test::LoopbackGateway gateway;
    VirtualClock clock;
    // Declared after the clock because its initializer uses it. Members are destroyed in reverse
    // order, so the clock also outlives the verifier.
    LocalConnectionVerifier verifier{clock.monotonic()};
};

TEST_F(LocalConnectionVerifierTest, AGatewayThatAgreesGivesItsOwnEndpoint)
{
    const auto connection = gateway.connection();
    const auto endpoint = verify(connection);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(*endpoint, connection.endpoint);
    // The order is part of the check: a refusal at one path must be able to stop the requests
    // after it.
    EXPECT_EQ(gateway.reads(), (std::vector<QString>{QStringLiteral("/v1/devices/self"), QStringLiteral("/v1/runtime/status"),
                                                     QStringLiteral("/v1/setup/local-transport")}));
    const auto first = test::LoopbackGateway::shared().requestsAt(Listener::gateway).first().toObject();
    EXPECT_EQ(test::loggedHeader(first, QStringLiteral("Authorization")),
              QStringLiteral("Bearer ") + QString::fromStdString(gateway.token));
    EXPECT_EQ(test::loggedHeader(first, QStringLiteral("Accept")), QStringLiteral("application/json"));
}

TEST_F(LocalConnectionVerifierTest, DevicesSelfMustNameThisHostsOwnerWithoutADevice)
{
    const QString host = QString::fromStdString(gateway.hostID);
    // A good answer has this host's ID, access "owner" and a device key that is present and null.
    // A missing key does not count as null, and "Owner" does not count as "owner".
    const std::vector<std::pair<const char*, QJsonObject>> answers{
        {"no device key", QJsonObject{{"hostId", host}, {"access", "owner"}}},
        {"a device record", QJsonObject{{"hostId", host}, {"access", "owner"}, {"device", QJsonObject{{"id", "x"}}}}},
        {"device access", QJsonObject{{"hostId", host}, {"access", "device"}, {"device", QJsonValue::Null}}},
        {"capitalised access", QJsonObject{{"hostId", host}, {"access", "Owner"}, {"device", QJsonValue::Null}}},
        {"another host", QJsonObject{{"hostId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                     {"access", "owner"},
                                     {"device", QJsonValue::Null}}},
    };
    for (const auto& [why, answer] : answers) {
        // Gives each round a fresh log, so the count below is one and not the sum of the rounds.
        // The gateway is named again afterwards.
        test::LoopbackGateway::shared().reset();
        gateway.name(gateway.hostID, gateway.incarnation);
        script("/v1/devices/self", QJsonObject{{"json", answer}});
        EXPECT_TRUE(refusedWith(verify(gateway.connection()), CompanionFailure::gatewayUnverified)) << why;
        // The first path is a gate: after a refusal there, neither the status nor the transport
        // path is asked.
        EXPECT_EQ(gateway.reads().size(), 1u) << why << ": nothing more is asked";
    }
}

TEST_F(LocalConnectionVerifierTest, TheRuntimeMustBeReadyWithTheFirstProtocol)
{
    const QString host = QString::fromStdString(gateway.hostID);
    const auto capabilities = [](bool durable, bool replay) {
        return QJsonObject{{"durableOperations", durable}, {"eventReplay", replay}};
    };
    // Each row departs in one field from ready, protocol 1, this host and both capabilities. In
    // "no replay" the durable flag stays true, so one missing capability is enough to refuse.
    const std::vector<std::pair<const char*, QJsonObject>> answers{
        {"protocol 2", {{"ready", true}, {"protocolVersion", 2}, {"hostId", host}, {"capabilities", capabilities(true, true)}}},
        {"no replay", {{"ready", true}, {"protocolVersion", 1}, {"hostId", host}, {"capabilities", capabilities(true, false)}}},
        {"not ready", {{"ready", false}, {"protocolVersion", 1}, {"hostId", host}, {"capabilities", capabilities(true, true)}}},
        {"another host", {{"ready", true}, {"protocolVersion", 1}, {"hostId", "gw"}, {"capabilities", capabilities(true, true)}}},
    };
    for (const auto& [why, answer] : answers) {
        // The device path keeps its ordinary reply, so the run gets past it and is judged on the
        // status.
        script("/v1/runtime/status", QJsonObject{{"json", answer}});
        EXPECT_TRUE(refusedWith(verify(gateway.connection()), CompanionFailure::gatewayUnverified)) << why;
    }
}

TEST_F(LocalConnectionVerifierTest, TheServedEndpointMustEqualTheHandOverByteForByte)
{
    // Another incarnation of the gateway than the one the companion saw.
    gateway.name(gateway.hostID, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    // The hand-over still carries the fixture's own incarnation while the double now serves the
    // new one. The host is the same on both sides.
    EXPECT_TRUE(refusedWith(verify(gateway.connection()), CompanionFailure::gatewayUnverified));

    // The same certificate apart from its last byte.
    gateway.name(gateway.hostID, gateway.incarnation);
    auto endpoint = gateway.endpoint();
    // Flipping the lowest bit always changes the byte, as 0x5a becomes 0x5b, and leaves the length
    // alone.
    endpoint.certificateDER.back() ^= 0x01;
    const QByteArray der(reinterpret_cast<const char*>(endpoint.certificateDER.data()),
                         static_cast<qsizetype>(endpoint.certificateDER.size()));
    // The other fields repeat the hand-over, so a comparison that left out the certificate would
    // pass.
    script("/v1/setup/local-transport",
           QJsonObject{{"json", QJsonObject{{"schema", 1},
                                            {"hostID", QString::fromStdString(gateway.hostID)},
                                            {"incarnationID", QString::fromStdString(gateway.incarnation)},
                                            {"origin", QString::fromStdString(endpoint.origin)},
                                            {"certificateDER", QString::fromLatin1(der.toBase64())}}}});
    // TLS still used the real certificate, so the transport had no complaint. The refusal comes
    // from comparing the served text, hence this code and not a transport error.
    EXPECT_TRUE(refusedWith(verify(gateway.connection()), CompanionFailure::gatewayUnverified));
}

TEST_F(LocalConnectionVerifierTest, APeerServingAnotherCertificateIsRefusedByTheTransport)
{
    auto connection = gateway.connection();
    // The companion describes the listener that serves another leaf, but hands over the pinned one.
    connection.endpoint.origin = test::LoopbackGateway::shared().origin(Listener::otherLeaf).toStdString();
    const auto result = verify(connection);
    ASSERT_FALSE(result);
    // The pin fails below the verifier's own checks, so the error is of the transport's kind and
    // not a CompanionFailure.
    EXPECT_TRUE(std::holds_alternative<TransportError>(result.error()));
    // Nothing was logged at that listener, so the bearer token did not reach it.
    EXPECT_TRUE(test::LoopbackGateway::shared().requestsAt(Listener::otherLeaf).isEmpty());
}

TEST_F(LocalConnectionVerifierTest, RepliesAreJudgedBySizeTypeStatusAndPlace)
{
    const QString host = QString::fromStdString(gateway.hostID);
    // An owner reply left open inside the "pad" string; the suffix closes the string and the
    // object. The body stays valid JSON at any size, so length alone decides.
    const QString prefix = QStringLiteral(R"({"hostId":")") + host + QStringLiteral(R"(","access":"owner","device":null,"pad":")");
    // The size covers prefix, fill and suffix together. The limit is 64 * 1024 = 65,536 bytes:
    // that many pass and one more does not.
    const auto padded = [&](int size) {
        return QJsonObject{{"repeat", QJsonObject{{"prefix", prefix}, {"fill", "x"}, {"size", size}, {"suffix", "\"}"}}}};
    };
    const auto owner = QJsonObject{{"hostId", host}, {"access", "owner"}, {"device", QJsonValue::Null}};
    struct Case {
        const char* name;
        QJsonObject reply;
        bool passes;
    };
    // The 201 and text/plain rows carry a correct body, and the redirect leads back to the same
    // path, so each would pass if only the final content counted. The media type is compared
    // without regard to letter case, and a charset parameter is allowed.
    const std::vector<Case> cases{
        {"exactly 65,536 bytes", padded(65536), true},
        {"65,537 bytes", padded(65537), false},
        {"type in capitals", QJsonObject{{"json", owner}, {"headers", QJsonObject{{"Content-Type", "Application/JSON; charset=utf-8"}}}}, true},
        {"text type", QJsonObject{{"json", owner}, {"headers", QJsonObject{{"Content-Type", "text/plain"}}}}, false},
        {"no type", QJsonObject{{"status", 200}}, false},
        {"status 201", QJsonObject{{"json", owner}, {"status", 201}}, false},
        {"a redirect", QJsonObject{{"redirect", QJsonObject{{"to", "gateway"}, {"path", "/v1/devices/self"}}}}, false},
    };
    for (const Case& c : cases) {
        // Only the first path is scripted. A case that passes goes on through the two other paths
        // with their ordinary replies.
        script("/v1/devices/self", c.reply);
        const auto result = verify(gateway.connection());
        if (c.passes)
            EXPECT_TRUE(result) << c.name;
        else
            EXPECT_TRUE(refusedWith(result, CompanionFailure::gatewayUnverified)) << c.name;
    }
}

TEST_F(LocalConnectionVerifierTest, AMalformedHandOverIsRefusedBeforeAnyRequest)
{
    auto upper = gateway.connection();
    // The same UUID in another spelling. The hand-over itself is at fault, so the code differs
    // from the one for a gateway that disagrees.
    upper.hostID = QString::fromStdString(upper.hostID).toUpper().toStdString();
    EXPECT_TRUE(refusedWith(verify(upper), CompanionFailure::responseUnconfirmed));
    auto shortToken = gateway.connection();
    shortToken.token = "abc";
    EXPECT_TRUE(refusedWith(verify(shortToken), CompanionFailure::responseUnconfirmed));
    EXPECT_TRUE(gateway.reads().empty());
}

TEST(LocalConnectionVerifierTransportTest, TheTransportEndsExactlyOnceWhateverHappens)
{
    // The functions below capture these by reference, so changing them between calls steers a
    // verifier that is already built.
    int made = 0;
    int ended = 0;
    int status = 200;
    bool refusePolicy = false;
    const LocalConnectionVerifier verifier(
        [&](const MacGatewayTransport::Policy& policy) -> Expected<LocalConnectionVerifier::Transport, MacGatewayTransportFailure> {
            // Returns before the count goes up: a refused policy makes no transport, so there is
            // none to end.
            if (refusePolicy)
                return Unexpected{MacGatewayTransportFailure::invalidPolicy};
            EXPECT_EQ(policy.kind(), MacGatewayTransport::Policy::Kind::local);
            ++made;
            // Two functions, one to send a request and one to end the transport. The sender is a
            // coroutine whose capture lives in the lambda and not in the coroutine's frame, so the
            // lambda has to outlive the task it returns.
            return LocalConnectionVerifier::Transport{
                [&status](GatewayRequest request, CancellationToken) -> QCoro::Task<Expected<GatewayResponse, TransportError>> {
                    co_return GatewayResponse{status, {{"Content-Type", "application/json"}}, "{}", request.url};
                },
                [&ended] { ++ended; },
            };
        });
    // Not started in this test: it only supplies the names, token and endpoint for the connection.
    // The requests go to the functions above.
    test::LoopbackGateway gateway;
    gateway.hostID = "3f2a8a4e-54c1-4f0e-9a55-5f3b8d2c1e77";
    gateway.incarnation = "0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a11";
    gateway.token = std::string(64, 'b');
    gateway.revision = std::string(64, 'c');
    // The endpoint stays empty until the double is known to run, because the real one contains its
    // certificate.
    CompanionOwnerConnection connection{*Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a12"), gateway.hostID,
                                        gateway.revision, CompanionLocalEndpoint{}, gateway.token};
    if (!test::LoopbackGateway::shared().isRunning())
        GTEST_SKIP() << "needs the double's certificate";
    connection.endpoint = gateway.endpoint();

    // The reply has status 200 and a JSON type, but "{}" has none of the required fields. The run
    // fails on content, and its transport is ended all the same.
    EXPECT_FALSE(awaitTask(verifier.verify(connection)));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ended, 1);
    // The second run fails on status instead. It makes a transport of its own, so both counts go
    // from 1 to 2.
    status = 500;
    EXPECT_FALSE(awaitTask(verifier.verify(connection)));
    EXPECT_EQ(ended, 2);
    refusePolicy = true;
    const auto refused = awaitTask(verifier.verify(connection));
    ASSERT_FALSE(refused);
    // The factory's failure comes back unchanged as the third kind of error in the variant.
    EXPECT_EQ(std::get<MacGatewayTransportFailure>(refused.error()), MacGatewayTransportFailure::invalidPolicy);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(ended, 2);
}

} // namespace
} // namespace pelorin
