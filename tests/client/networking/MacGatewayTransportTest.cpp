#include "client/networking/MacGatewayTransport.h"

#include "client/core/async/RealClock.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/GatewayOrigin.h"
#include "client/networking/GatewayWebSocket.h"

#include "GatewayDoubleFixtures.h"
#include "tests/support/ComputerLoad.h"
#include "tests/support/HeapInUse.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using test::heapInUse;
using Listener = GatewayDouble::Listener;
using Certificate = GatewayDouble::Certificate;
using Policy = MacGatewayTransport::Policy;
using Failure = MacGatewayTransportFailure;

TransportError urlError(UrlErrorCode code)
{
    return UrlError{code};
}

// The highest heap use above where it stood at the start, sampled on a thread of its own so the
// samples go on while the main thread is busy or away.
class HeapPeak {
public:
    HeapPeak() : start_(heapInUse()), peak_(start_)
    {
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~HeapPeak() { stop(); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    qint64 start() const { return start_; }
    qint64 growth()
    {
        stop();
        return peak_.load() - start_;
    }

private:
    void sample()
    {
        const qint64 now = heapInUse();
        qint64 seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }
    void stop()
    {
        if (!sampler_.joinable())
            return;
        stop_ = true;
        sampler_.join();
        sample();
    }

    const qint64 start_;
    std::atomic<qint64> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

// The most a loopback TCP connection can hold between the double's writes and the client's reads:
// the largest receive and send buffers the kernel may grow to.
qint64 kernelSocketBufferBytes()
{
    const auto largest = [](const char* path) -> qint64 {
        std::ifstream file(path);
        qint64 least = 0, initial = 0, most = 0;
        return (file >> least >> initial >> most) ? most : qint64(32) * 1024 * 1024;
    };
    return largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem");
}

// ---- policies, without any network ----------------------------------------------------------

struct OriginCase {
    const char* origin;
    bool accepted;
};

class TransportOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(TransportOriginTest, RemoteOriginIsTakenOnlyAsItsOwnPlainSpelling)
{
    RealMonotonicClock clock;
    const auto made = MacGatewayTransport::make(Policy::remote(QString::fromUtf8(GetParam().origin)), clock);
    EXPECT_EQ(bool(made), GetParam().accepted);
    if (!made) {
        EXPECT_EQ(made.error(), Failure::invalidPolicy);
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, TransportOriginTest,
                         ::testing::Values(OriginCase{"https://gateway.example:8443", true},
                                           OriginCase{"https://gateway.example", true},
                                           OriginCase{"https://gateway.example:443", true},
                                           OriginCase{"https://[fd7a:115c::1]:8443", true},
                                           OriginCase{"", false},
                                           OriginCase{" https://gateway.example", false},
                                           OriginCase{"https://gateway.example ", false},
                                           OriginCase{"http://gateway.example", false},
                                           OriginCase{"HTTPS://gateway.example", false},
                                           OriginCase{"https://gateway.example/", false},
                                           OriginCase{"https://gateway.example/v1", false},
                                           OriginCase{"https://gateway.example?", false},
                                           OriginCase{"https://gateway.example#top", false},
                                           OriginCase{"https://owner@gateway.example", false},
                                           OriginCase{"https://owner:secret@gateway.example", false},
                                           OriginCase{"https://Gateway.example", false},
                                           OriginCase{"https://gateway%2eexample", false},
                                           OriginCase{"https://gateway.example:0", false},
                                           OriginCase{"https://gateway.example:65536", false},
                                           OriginCase{"https://gateway.example:08443", false},
                                           OriginCase{"https://gateway.example:", false},
                                           OriginCase{"https://", false},
                                           OriginCase{"https://gat\xc3\xa9way.example", false}));

TEST(TransportPolicyTest, AnOriginThatSpells443KeepsItAsItsExplicitPort)
{
    EXPECT_EQ(GatewayOrigin::parse(u"https://gateway.example:443")->explicitPort, 443);
    EXPECT_EQ(GatewayOrigin::parse(u"https://gateway.example")->explicitPort, std::nullopt);
    EXPECT_EQ(GatewayOrigin::parse(u"https://gateway.example")->port(), 443);
}

TEST(TransportPolicyTest, LocalPolicyNeeds127001WithAPortAndOneWholeCertificate)
{
    GatewayDouble gateway;
    ASSERT_TRUE(gateway.isRunning()) << gateway.error().toStdString();
    const QByteArray pinned = gateway.certificate(Certificate::pinned);
    RealMonotonicClock clock;
    const auto make = [&](const char* origin, const QByteArray& der) {
        return MacGatewayTransport::make(Policy::local(QString::fromLatin1(origin), der), clock);
    };

    const std::vector<std::pair<const char*, QByteArray>> refused = {
        {"https://127.0.0.1", pinned},
        {"https://localhost:8443", pinned},
        {"https://[::1]:8443", pinned},
        {"https://127.0.0.1:8443", QByteArray()},
        {"https://127.0.0.1:8443", QByteArray(16385, '\x30')},
        {"https://127.0.0.1:8443", pinned + '\0'},
        {"https://127.0.0.1:8443", pinned.first(pinned.size() - 1)},
        {"https://127.0.0.1:8443", QByteArray("not a certificate")},
    };
    // A certificate is parsed once: the same bytes asked for again, or parsed ahead on a worker
    // thread, are judged the same.
    for (const char* round : {"first", "again", "parsed ahead"}) {
        SCOPED_TRACE(round);
        if (std::string_view(round) == "parsed ahead") {
            const QByteArray fresh = gateway.certificate(Certificate::otherLeaf);
            std::vector<QByteArray> ders{fresh};
            for (const auto& [origin, der] : refused)
                ders.push_back(der + "ahead");
            MacGatewayTransport::parsePinsAhead(std::move(ders));
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10'000)) << "the pins parsed within 10 s";
            EXPECT_TRUE(make("https://127.0.0.1:8443", fresh));
            for (const auto& [origin, der] : refused)
                EXPECT_FALSE(make("https://127.0.0.1:8443", der + "ahead"));
        }
        EXPECT_TRUE(make("https://127.0.0.1:8443", pinned));
        EXPECT_TRUE(make("https://127.0.0.1:443", pinned));
        for (const auto& [origin, der] : refused) {
            const auto made = make(origin, der);
            ASSERT_FALSE(made) << origin << " with " << der.size() << " bytes";
            EXPECT_EQ(made.error(), Failure::invalidPolicy);
        }
    }
}

TEST(TransportPolicyTest, PoliciesAreEqualOnlyWithTheSameCaseOriginAndBytes)
{
    EXPECT_EQ(Policy::remote("https://a.example"), Policy::remote("https://a.example"));
    EXPECT_NE(Policy::remote("https://a.example"), Policy::remote("https://b.example"));
    EXPECT_EQ(Policy::local("https://127.0.0.1:1", "x"), Policy::local("https://127.0.0.1:1", "x"));
    EXPECT_NE(Policy::local("https://127.0.0.1:1", "x"), Policy::local("https://127.0.0.1:1", "y"));
    EXPECT_NE(Policy::local("https://127.0.0.1:1", ""), Policy::remote("https://127.0.0.1:1"));
}

// ---- requests against the gateway double ------------------------------------------------------

class TransportTest : public test::GatewayDoubleTest {
protected:
    std::shared_ptr<MacGatewayTransport> pinned(Listener listener, Certificate certificate,
                                                MacGatewayTransport::Limits limits = {})
    {
        auto made = MacGatewayTransport::make(
            Policy::local(gateway->origin(listener), gateway->certificate(certificate)), *clock, limits);
        EXPECT_TRUE(made);
        return made ? made.value() : nullptr;
    }

    static GatewayRequest get(const QString& url)
    {
        GatewayRequest request;
        request.url = url;
        request.setHeader("Authorization", "Bearer " + gateway->token().toUtf8());
        return request;
    }

    GatewayRequest get(Listener listener, const QString& path = QStringLiteral("/v1/healthz")) const
    {
        return get(gateway->origin(listener) + path);
    }

    static Expected<GatewayResponse, TransportError> run(const std::shared_ptr<MacGatewayTransport>& transport,
                                                         GatewayRequest request, CancellationToken cancel = {})
    {
        return test::finish(transport->data(std::move(request), std::move(cancel)));
    }

    std::unique_ptr<RealMonotonicClock> clock = std::make_unique<RealMonotonicClock>();
};

TEST_F(TransportTest, PinnedLocalGatewayAnswersWithStatusHeadersAndBody)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const auto reply = run(transport, get(Listener::gateway));
    ASSERT_TRUE(reply) << ::testing::PrintToString(reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"ok":true,"service":"gateway-double"})");
    EXPECT_EQ(reply->header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(reply->url, gateway->origin(Listener::gateway) + "/v1/healthz");

    const QJsonArray requests = gateway->requestsAt(Listener::gateway);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(test::loggedHeader(requests[0].toObject(), "Authorization"), "Bearer " + gateway->token());
}

TEST_F(TransportTest, AnyStatusComesBackAsTheAnswer)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    for (const int status : {201, 204, 400, 401, 403, 404, 409, 429, 500, 503, 599}) {
        script("/v1/healthz", {{"status", status}, {"json", QJsonObject{{"status", status}}}});
        const auto reply = run(transport, get(Listener::gateway));
        ASSERT_TRUE(reply) << status << ": " << ::testing::PrintToString(reply.error());
        EXPECT_EQ(reply->status, status);
        if (status != 204) {
            EXPECT_EQ(reply->body, QByteArray(R"({"status":)") + QByteArray::number(status) + "}");
        }
    }
}

// No token may reach a peer whose certificate is not exactly the pinned one.
struct RefusedPeerCase {
    const char* name;
    Listener listener;
    Certificate pin;
    UrlErrorCode code;
};

class TransportRefusedPeerTest : public TransportTest, public ::testing::WithParamInterface<RefusedPeerCase> {};

TEST_P(TransportRefusedPeerTest, RefusesThePeerBeforeAnyRequestByte)
{
    const auto transport = pinned(GetParam().listener, GetParam().pin);
    const auto reply = run(transport, get(GetParam().listener));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), urlError(GetParam().code));
    EXPECT_EQ(GatewayConnectionIssue::of(reply.error()).kind, GatewayConnectionIssue::Kind::secureConnection);
    EXPECT_THAT(gateway->requests(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TransportRefusedPeerTest,
    ::testing::Values(
        // Same subject and name, another key: not the pinned certificate.
        RefusedPeerCase{"otherLeaf", Listener::otherLeaf, Certificate::pinned,
                        UrlErrorCode::serverCertificateHasUnknownRoot},
        // The pinned certificate itself, no longer valid.
        RefusedPeerCase{"expiredPin", Listener::expired, Certificate::expired,
                        UrlErrorCode::serverCertificateHasBadDate},
        // The pinned certificate itself, not valid for 127.0.0.1.
        RefusedPeerCase{"dnsOnlyPin", Listener::dnsOnly, Certificate::dnsOnly,
                        UrlErrorCode::serverCertificateUntrusted},
        // A leaf that chains to the pinned certificate but is not it.
        RefusedPeerCase{"leafOfPinnedIssuer", Listener::issued, Certificate::issuerCa,
                        UrlErrorCode::serverCertificateUntrusted}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TransportTest, RemoteTrustRefusesACertificateTheSystemDoesNotTrust)
{
    auto made = MacGatewayTransport::make(Policy::remote(gateway->origin(Listener::gateway)), *clock);
    ASSERT_TRUE(made);
    const auto reply = run(made.value(), get(Listener::gateway));
    ASSERT_FALSE(reply);
    EXPECT_EQ(GatewayConnectionIssue::of(reply.error()).kind, GatewayConnectionIssue::Kind::secureConnection);
    EXPECT_THAT(gateway->requests(), ::testing::IsEmpty());
}

TEST_F(TransportTest, ARedirectComesBackToTheCallerAndNothingReachesItsTarget)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    for (const int status : {301, 302, 303, 307, 308}) {
        gateway->reset();
        script("/v1/healthz", {{"status", status},
                               {"redirect", QJsonObject{{"to", "foreign"}, {"path", "/v1/healthz"}}},
                               {"json", QJsonObject{{"moved", true}}}});
        const auto reply = run(transport, get(Listener::gateway));
        ASSERT_TRUE(reply) << status << ": " << ::testing::PrintToString(reply.error());
        EXPECT_EQ(reply->status, status);
        EXPECT_EQ(reply->body, R"({"moved":true})");
        EXPECT_EQ(reply->header("Location"), (gateway->origin(Listener::foreign) + "/v1/healthz").toUtf8());
        EXPECT_EQ(gateway->requestsAt(Listener::gateway).size(), 1) << status;
        EXPECT_THAT(gateway->requestsAt(Listener::foreign), ::testing::IsEmpty()) << status;
        for (const QJsonValue& connection : gateway->connections())
            EXPECT_NE(connection.toObject().value("listener").toString(), "foreign") << status;
    }
}

TEST_F(TransportTest, TwoRedirectedRequestsAtOnceEachGetTheirOwnAnswer)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/first", {{"status", 307}, {"redirect", QJsonObject{{"to", "foreign"}}}, {"text", "first"}});
    script("/v1/second", {{"status", 308}, {"redirect", QJsonObject{{"to", "foreign"}}}, {"text", "second"}});
    const auto first = test::started(transport->data(get(Listener::gateway, "/v1/first")));
    const auto second = test::started(transport->data(get(Listener::gateway, "/v1/second")));
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }, 20s));
    ASSERT_TRUE(first->value && *first->value && second->value && *second->value);
    EXPECT_EQ((*first->value)->status, 307);
    EXPECT_EQ((*first->value)->body, "first");
    EXPECT_EQ((*second->value)->status, 308);
    EXPECT_EQ((*second->value)->body, "second");
    EXPECT_THAT(gateway->requestsAt(Listener::foreign), ::testing::IsEmpty());
}

TEST_F(TransportTest, ABasicAuthenticationChallengeIsNeverAnswered)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/healthz", {{"status", 401},
                           {"headers", QJsonObject{{"WWW-Authenticate", R"(Basic realm="gateway")"}}},
                           {"text", "who are you"}});
    const auto reply = run(transport, get(Listener::gateway));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), urlError(UrlErrorCode::userCancelledAuthentication));
    EXPECT_EQ(gateway->requestsAt(Listener::gateway).size(), 1);
}

TEST_F(TransportTest, TheGatewaysOwnRefusalOfTheTokenIsAnAnswer)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/healthz", {{"status", 401},
                           {"headers", QJsonObject{{"WWW-Authenticate", "Bearer"}}},
                           {"json", QJsonObject{{"error", "unauthorized"}}}});
    const auto reply = run(transport, get(Listener::gateway));
    ASSERT_TRUE(reply) << ::testing::PrintToString(reply.error());
    EXPECT_EQ(reply->status, 401);
}

TEST_F(TransportTest, NoCookieIsKeptOrSent)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/healthz", {{"headers", QJsonObject{{"Set-Cookie", "session=abc; Path=/"}}}, {"json", QJsonObject{}}});
    ASSERT_TRUE(run(transport, get(Listener::gateway)));
    ASSERT_TRUE(run(transport, get(Listener::gateway)));
    const QJsonArray requests = gateway->requestsAt(Listener::gateway);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(test::loggedHeader(requests[1].toObject(), "Cookie"), QString());
}

TEST_F(TransportTest, ALostConnectionAndAClosedPortAreTransferErrors)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    // Qt tries a GET once more on a fresh connection when one closes before the answer.
    script("/v1/healthz", {{"reset", true}}, 0);
    const auto reset = run(transport, get(Listener::gateway));
    ASSERT_FALSE(reset);
    EXPECT_EQ(GatewayConnectionIssue::of(reset.error()).kind, GatewayConnectionIssue::Kind::computerUnreachable);

    // A port that was just free: nothing listens there.
    const quint16 closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }();
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(closedPort);
    auto made = MacGatewayTransport::make(Policy::local(origin, gateway->certificate(Certificate::pinned)), *clock);
    ASSERT_TRUE(made);
    const auto refused = run(made.value(), get(origin + "/v1/healthz"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), urlError(UrlErrorCode::cannotConnectToHost));
}

TEST_F(TransportTest, AWriteIsNeverSentTwiceOnItsOwn)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    for (const auto& [method, body] : std::vector<std::pair<QByteArray, std::optional<QByteArray>>>{
             {"POST", R"({"id":"op-1"})"}, {"PUT", R"({"on":true})"}, {"DELETE", std::nullopt}, {"PATCH", "{}"}}) {
        gateway->reset();
        script("/v1/runtime/operations", {{"reset", true}}, 0);
        GatewayRequest request = get(Listener::gateway, "/v1/runtime/operations");
        request.method = method;
        request.body = body;
        const auto reply = run(transport, request);
        ASSERT_FALSE(reply) << method.toStdString();
        EXPECT_EQ(GatewayConnectionIssue::of(reply.error()).kind, GatewayConnectionIssue::Kind::computerUnreachable)
            << method.toStdString();
        EXPECT_EQ(gateway->requestsAt(Listener::gateway).size(), 1) << method.toStdString();
    }
}

// A write never leaves on a connection kept from another request: the gateway may close one as
// idle just as the write leaves, and a write, never sent twice, then fails without having arrived.
TEST_F(TransportTest, EveryWriteGoesOnAConnectionOfItsOwn)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const auto write = [&](const QByteArray& method) {
        GatewayRequest request = get(Listener::gateway, "/v1/echo");
        request.method = method;
        request.body = QByteArray(R"({"id":"op-1"})");
        return request;
    };
    const std::vector<GatewayRequest> sent = {get(Listener::gateway), write("POST"), get(Listener::gateway),
                                              write("PUT"), write("POST"), get(Listener::gateway)};
    for (const GatewayRequest& request : sent) {
        const auto reply = run(transport, request);
        ASSERT_TRUE(reply) << request.method.toStdString() << ": " << ::testing::PrintToString(reply.error());
    }
    const QJsonArray requests = gateway->requestsAt(Listener::gateway);
    ASSERT_EQ(requests.size(), qsizetype(sent.size()));
    std::map<int, int> uses;
    for (const QJsonValue& request : requests)
        ++uses[request.toObject().value("connection").toInt()];
    for (const QJsonValue& request : requests) {
        const QJsonObject logged = request.toObject();
        if (logged.value("method").toString() != "GET")
            EXPECT_EQ(uses[logged.value("connection").toInt()], 1)
                << logged.value("method").toString().toStdString() << " shared its connection";
    }
}

// A computer is read every few seconds; a TLS handshake for each read would cost the desk more than
// the reads themselves. Reads one after another go over one connection while the gateway keeps it,
// on the gateway and on a computer of its own beside it.
TEST_F(TransportTest, ReadsOneAfterAnotherShareOneConnection)
{
    struct Row {
        const char* where;
        bool computer;
    };
    for (const Row& row : {Row{"the gateway", false}, Row{"a computer beside it", true}}) {
        SCOPED_TRACE(row.where);
        gateway->reset();
        std::optional<GatewayDouble::Computer> computer;
        if (row.computer) {
            const auto started = gateway->startComputers(1, 7);
            ASSERT_EQ(started.size(), 1u) << gateway->error().toStdString();
            computer = started.front();
        }
        const QString origin = computer ? computer->origin : gateway->origin(Listener::gateway);
        auto made = MacGatewayTransport::make(
            Policy::local(origin, computer ? computer->certificate : gateway->certificate(Certificate::pinned)),
            *clock);
        ASSERT_TRUE(made);
        for (int i = 0; i < 4; ++i) {
            GatewayRequest request = get(origin + "/v1/healthz");
            if (computer)
                request.setHeader("Authorization", "Bearer " + computer->token.toUtf8());
            const auto reply = run(made.value(), request);
            ASSERT_TRUE(reply) << "read " << i << ": " << ::testing::PrintToString(reply.error());
        }
        const QJsonArray requests = computer ? gateway->requests(*computer) : gateway->requestsAt(Listener::gateway);
        ASSERT_EQ(requests.size(), 4);
        std::set<int> connections;
        for (const QJsonValue& request : requests)
            connections.insert(request.toObject().value("connection").toInt());
        EXPECT_EQ(connections.size(), 1u) << "the reads went over " << connections.size() << " connections";
    }
}

// Qt reuses a read connection's socket once the gateway has closed it, and may keep the TLS
// state that connection left behind for as long as the socket lives. So the desk lets go of an
// idle read connection itself, well before a gateway would, and the next read opens another.
TEST_F(TransportTest, AReadConnectionLeftIdleIsClosedAndTheNextReadOpensAnother)
{
    const auto handshake = [](int connection) {
        for (const QJsonValue& entry : gateway->connections()) {
            const QJsonObject event = entry.toObject();
            if (event.value("event").toString() == "tls" && event.value("id").toInt() == connection)
                return event;
        }
        return QJsonObject();
    };
    struct Row {
        const char* gatewayKeepsIdle;
        int keepIdleMs;
        const char* firstEnds;  // the first connection's end in the gateway's log
        // Whether the next connection resumes the first one's session; none: not asked. Closed by
        // the desk, the connection goes and the next one resumes the session kept; closed by the
        // gateway first, Qt opens its kept connection again with the session that one began with.
        std::optional<bool> resumed;
    };
    for (const Row& row : {Row{"ten minutes", 600'000, "ended", true}, Row{"100 ms", 100, "closed", std::nullopt}}) {
        SCOPED_TRACE(row.gatewayKeepsIdle);
        gateway->reset();
        ASSERT_TRUE(gateway->control("POST", "/keep-idle", QJsonObject{{"ms", row.keepIdleMs}}).value("ok").toBool())
            << gateway->error().toStdString();
        const auto transport = pinned(Listener::gateway, Certificate::pinned);
        const auto connectionOf = [](const QJsonValue& request) {
            return request.toObject().value("connection").toInt();
        };
        ASSERT_TRUE(run(transport, get(Listener::gateway)));
        const int first = connectionOf(gateway->requestsAt(Listener::gateway).first());
        const auto ended = [&] {
            for (const QJsonValue& entry : gateway->connections()) {
                const QJsonObject event = entry.toObject();
                if (event.value("event").toString() == row.firstEnds && event.value("id").toInt() == first)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(test::spinUntil(ended, 30s)) << "connection " << first << " was never " << row.firstEnds;

        const auto next = run(transport, get(Listener::gateway));
        ASSERT_TRUE(next) << ::testing::PrintToString(next.error());
        const QJsonArray requests = gateway->requestsAt(Listener::gateway);
        ASSERT_EQ(requests.size(), 2);
        const int second = connectionOf(requests[1]);
        EXPECT_NE(second, first);
        EXPECT_EQ(handshake(first).value("resumed"), QJsonValue(false));
        if (row.resumed)
            EXPECT_EQ(handshake(second).value("resumed"), QJsonValue(*row.resumed)) << "no key exchange again";
    }
    gateway->reset();
}

// A gateway started again (an update, a crash) cannot resume the sessions it handed out before: the
// next connection makes a full handshake, is answered, and the session it began is the one kept.
TEST_F(TransportTest, AGatewayStartedAgainIsAnsweredOnAFullHandshakeAndItsNewSessionIsKept)
{
    gateway->reset();
    ASSERT_TRUE(gateway->control("POST", "/keep-idle", QJsonObject{{"ms", 600'000}}).value("ok").toBool())
        << gateway->error().toStdString();
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const auto handshakes = [] {
        std::vector<QJsonObject> found;
        for (const QJsonValue& entry : gateway->connections()) {
            if (entry.toObject().value("event").toString() == "tls")
                found.push_back(entry.toObject());
        }
        return found;
    };
    // Each read once the desk has closed the connection before it, so that each opens one of its own.
    const auto readOnANewConnection = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::vector<QJsonObject> before = handshakes();
        if (!before.empty()) {
            const int last = before.back().value("id").toInt();
            const auto ended = [&] {
                for (const QJsonValue& entry : gateway->connections()) {
                    const QJsonObject event = entry.toObject();
                    if (event.value("event").toString() == "ended" && event.value("id").toInt() == last)
                        return true;
                }
                return false;
            };
            EXPECT_TRUE(test::spinUntil(ended, 30s)) << "connection " << last << " was never closed by the desk";
        }
        const auto reply = run(transport, get(Listener::gateway));
        EXPECT_TRUE(reply) << ::testing::PrintToString(reply.error());
        const std::vector<QJsonObject> after = handshakes();
        EXPECT_EQ(after.size(), before.size() + 1) << "the read opened no connection of its own";
        return after.empty() ? QJsonObject() : after.back();
    };

    EXPECT_EQ(readOnANewConnection("first").value("resumed"), QJsonValue(false));
    EXPECT_EQ(readOnANewConnection("again").value("resumed"), QJsonValue(true));
    ASSERT_TRUE(gateway->control("POST", "/forget-sessions").value("ok").toBool()) << gateway->error().toStdString();
    EXPECT_EQ(readOnANewConnection("the gateway started again").value("resumed"), QJsonValue(false));
    EXPECT_EQ(readOnANewConnection("after its new session").value("resumed"), QJsonValue(true));
    gateway->reset();
}

namespace {

int networkThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.starts_with("QNetworkAccess") ? 1 : 0;
    }
    return count;
}

} // namespace

// Fifty computers read at once on fifty network threads spend their time in OpenSSL's locks:
// the transports of different computers share their network thread.
TEST_F(TransportTest, ComputersReadAtOnceShareOneNetworkThread)
{
    const auto computers = gateway->startComputers(6, 11);
    ASSERT_EQ(computers.size(), 6u) << gateway->error().toStdString();
    const int before = networkThreads();
    std::vector<std::shared_ptr<MacGatewayTransport>> transports;
    std::vector<std::shared_ptr<test::Outcome<Expected<GatewayResponse, TransportError>>>> reads;
    for (const auto& computer : computers) {
        auto made = MacGatewayTransport::make(Policy::local(computer.origin, computer.certificate), *clock);
        ASSERT_TRUE(made);
        transports.push_back(made.value());
        GatewayRequest request = get(computer.origin + "/v1/healthz");
        request.setHeader("Authorization", "Bearer " + computer.token.toUtf8());
        reads.push_back(test::started(transports.back()->data(request)));
    }
    ASSERT_TRUE(test::spinUntil([&] { return std::ranges::all_of(reads, [](const auto& read) { return read->done; }); },
                                std::chrono::seconds(60)))
        << "not every computer answered";
    for (const auto& read : reads) {
        ASSERT_TRUE(read->value) << read->errorText();
        EXPECT_TRUE(*read->value) << ::testing::PrintToString(read->value->error());
    }
    EXPECT_LE(networkThreads() - before, 1) << "each computer was read on a network thread of its own";
}

// What befalls one computer on a shared network thread leaves the others reading: another
// computer's transport going (unpaired, or renewed), and the gateway restarting under kept
// connections, each followed by a read of both.
TEST_F(TransportTest, ASharedNetworkThreadCarriesOnWhateverBefallsOneComputer)
{
    enum class Befalls { otherTransportGoes, gatewayRestarts };
    struct Row {
        const char* what;
        Befalls befalls;
    };
    for (const Row& row : {Row{"another computer's transport goes", Befalls::otherTransportGoes},
                           Row{"the gateway restarts", Befalls::gatewayRestarts}}) {
        SCOPED_TRACE(row.what);
        gateway->reset();
        const auto computers = gateway->startComputers(1, 13);
        ASSERT_EQ(computers.size(), 1u) << gateway->error().toStdString();
        const auto& computer = computers.front();
        const auto readComputer = [&](const std::shared_ptr<MacGatewayTransport>& transport) {
            GatewayRequest request = get(computer.origin + "/v1/healthz");
            request.setHeader("Authorization", "Bearer " + computer.token.toUtf8());
            return run(transport, request);
        };
        const auto own = pinned(Listener::gateway, Certificate::pinned);
        auto other = MacGatewayTransport::make(Policy::local(computer.origin, computer.certificate), *clock).value();
        ASSERT_TRUE(run(own, get(Listener::gateway)));
        ASSERT_TRUE(readComputer(other));

        if (row.befalls == Befalls::otherTransportGoes) {
            other->invalidate();
            other = MacGatewayTransport::make(Policy::local(computer.origin, computer.certificate), *clock).value();
        } else {
            ASSERT_TRUE(gateway->restart()) << gateway->error().toStdString();
        }
        const auto afterOwn = run(own, get(Listener::gateway));
        EXPECT_TRUE(afterOwn) << ::testing::PrintToString(afterOwn.error());
        const auto afterOther = readComputer(other);
        EXPECT_TRUE(afterOther) << ::testing::PrintToString(afterOther.error());
    }
}

// Connections are kept by host and port: a transport never rides one another transport opened,
// so a new certificate is checked on a connection of its own, and a renewed transport starts afresh.
TEST_F(TransportTest, TransportsToOneOriginNeverShareAConnection)
{
    struct Row {
        const char* transport;
        Certificate pin;
        bool answered;
    };
    const std::vector<Row> rows = {
        {"pinned to the served certificate", Certificate::pinned, true},
        {"pinned to another certificate", Certificate::otherLeaf, false},
        {"pinned as the first, made after it", Certificate::pinned, true},
    };
    std::vector<std::shared_ptr<MacGatewayTransport>> kept;  // all alive, as after a re-pairing
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transport);
        kept.push_back(pinned(Listener::gateway, row.pin));
        const auto reply = run(kept.back(), get(Listener::gateway));
        EXPECT_EQ(bool(reply), row.answered) << (reply ? "answered" : ::testing::PrintToString(reply.error()));
        if (!row.answered && !reply)
            EXPECT_EQ(reply.error(), TransportError{UrlError{UrlErrorCode::serverCertificateHasUnknownRoot}});
    }
    std::set<int> connections;
    const QJsonArray requests = gateway->requestsAt(Listener::gateway);
    for (const QJsonValue& request : requests)
        connections.insert(request.toObject().value("connection").toInt());
    EXPECT_EQ(requests.size(), 2);
    EXPECT_EQ(connections.size(), 2u) << "the third transport read over the first one's connection";
}

// Every redirect of a write is its answer, 307 and 308 included (which ask for the body again): the
// body reached the gateway once, and nothing goes to the new address.
TEST_F(TransportTest, ARedirectedWriteIsAnsweredAndSentOnce)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    for (const int status : {301, 302, 303, 307, 308}) {
        gateway->reset();
        script("/v1/runtime/operations", {{"status", status},
                                          {"redirect", QJsonObject{{"to", "foreign"}, {"path", "/v1/runtime/operations"}}},
                                          {"json", QJsonObject{{"moved", true}}}});
        GatewayRequest request = get(Listener::gateway, "/v1/runtime/operations");
        request.method = "POST";
        request.body = QByteArray(R"({"id":"op-1"})");
        const auto reply = run(transport, request);
        ASSERT_TRUE(reply) << status << ": " << ::testing::PrintToString(reply.error());
        EXPECT_EQ(reply->status, status);
        EXPECT_EQ(reply->body, R"({"moved":true})") << status;
        const QJsonArray requests = gateway->requestsAt(Listener::gateway);
        ASSERT_EQ(requests.size(), 1) << status;
        EXPECT_EQ(requests[0].toObject().value("method").toString(), "POST") << status;
        EXPECT_THAT(gateway->requestsAt(Listener::foreign), ::testing::IsEmpty()) << status;
    }
}

TEST_F(TransportTest, AWriteArrivesWithItsBodyAndLength)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    for (const auto& [method, body] : std::vector<std::pair<QByteArray, std::optional<QByteArray>>>{
             {"POST", QByteArray(200000, 'b')}, {"PUT", QByteArray("{}")}, {"DELETE", std::nullopt}}) {
        gateway->reset();
        GatewayRequest request = get(Listener::gateway, "/v1/echo");
        request.method = method;
        request.body = body;
        const auto reply = run(transport, request);
        ASSERT_TRUE(reply) << method.toStdString() << ": " << ::testing::PrintToString(reply.error());
        const QJsonArray requests = gateway->requestsAt(Listener::gateway);
        ASSERT_EQ(requests.size(), 1);
        const QJsonObject logged = requests[0].toObject();
        EXPECT_EQ(logged.value("method").toString(), QString::fromLatin1(method));
        EXPECT_EQ(logged.value("bodyBytes").toInt(), body ? body->size() : 0);
        EXPECT_EQ(test::loggedHeader(logged, "Content-Length"), QString::number(body ? body->size() : 0));
    }
}

// ---- request validation -----------------------------------------------------------------------

TEST_F(TransportTest, RequestsOutsideTheOriginAreRefusedBeforeAnythingIsSent)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const QString port = QString::number(gateway->port(Listener::gateway));
    const QString foreignPort = QString::number(gateway->port(Listener::foreign));
    const std::vector<QString> refused = {
        "",
        "/v1/healthz",
        "https://127.0.0.1/v1/healthz",  // a local origin needs its port spelled
        "https://127.0.0.1:" + foreignPort + "/v1/healthz",
        "https://localhost:" + port + "/v1/healthz",
        "http://127.0.0.1:" + port + "/v1/healthz",
        "wss://127.0.0.1:" + port + "/v1/ws",
        "HTTPS://127.0.0.1:" + port + "/v1/healthz",
        "https://owner@127.0.0.1:" + port + "/v1/healthz",
        "https://owner:secret@127.0.0.1:" + port + "/v1/healthz",
        "https://127.0.0.1:" + port + "/v1/healthz#part",
        "https://127.0.0.1:0/v1/healthz",
        "https://127.0.0.1:65536/v1/healthz",
        "https://127%2e0.0.1:" + port + "/v1/healthz",
        "https://127.0.0.1:" + port + "/v1/health z",
        "https://127.0.0.1:" + port + "\\v1",
    };
    for (const QString& url : refused) {
        const auto reply = run(transport, get(url));
        ASSERT_FALSE(reply) << url.toStdString();
        EXPECT_EQ(reply.error(), TransportError{Failure::invalidRequest}) << url.toStdString();
    }
    EXPECT_THAT(gateway->requests(), ::testing::IsEmpty());
    EXPECT_THAT(gateway->connections(), ::testing::IsEmpty());
}

TEST_F(TransportTest, HeadersThatWouldRedirectOrSplitTheRequestAreRefused)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const std::vector<std::pair<QByteArray, QByteArray>> refused = {
        {"Host", "127.0.0.1"},
        {"host", "elsewhere.example"},
        {"Proxy-Authorization", "Basic eDp5"},
        {"PROXY-AUTHORIZATION", "Basic eDp5"},
        {"X-Note", "one\r\nX-Injected: two"},
        {"X-Note", QByteArray("nul\0byte", 8)},
        {"Bad:Name", "value"},
    };
    for (const auto& [name, value] : refused) {
        GatewayRequest request = get(Listener::gateway);
        request.headers.append({name, value});
        const auto reply = run(transport, request);
        ASSERT_FALSE(reply) << name.toStdString();
        EXPECT_EQ(reply.error(), TransportError{Failure::invalidRequest}) << name.toStdString();
    }
    EXPECT_THAT(gateway->requests(), ::testing::IsEmpty());
}

TEST_F(TransportTest, PathsQueriesAndA443SpellingStayInsideTheOrigin)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const QString origin = gateway->origin(Listener::gateway);
    ASSERT_TRUE(run(transport, get(origin + "/v1/healthz?a=1&b=%20x")));
    ASSERT_TRUE(run(transport, get(origin + "/v1/nothing/here")));
    const QJsonArray requests = gateway->requestsAt(Listener::gateway);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].toObject().value("url").toString(), "/v1/healthz?a=1&b=%20x");

    // A remote origin without a port compares 443, spelled or not; nothing listens there here.
    auto remote = MacGatewayTransport::make(Policy::remote("https://127.0.0.1"), *clock);
    ASSERT_TRUE(remote);
    for (const char* url : {"https://127.0.0.1:443/v1/healthz", "https://127.0.0.1/v1/healthz"}) {
        const auto reply = run(remote.value(), get(QString::fromLatin1(url)));
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error(), TransportError{Failure::invalidRequest}) << url;
    }
}

// ---- lifetime -----------------------------------------------------------------------------------

TEST_F(TransportTest, AfterInvalidationNothingIsSentAndAgainChangesNothing)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    transport->invalidate();
    transport->invalidate();
    EXPECT_FALSE(transport->isActive());
    const auto reply = run(transport, get(Listener::gateway));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), TransportError{Failure::invalidated});
    GatewayRequest socketRequest;
    socketRequest.url = "wss://127.0.0.1:" + QString::number(gateway->port(Listener::gateway)) + "/v1/ws";
    const auto socket = transport->webSocketTask(socketRequest);
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(), Failure::invalidated);
    EXPECT_THAT(gateway->connections(), ::testing::IsEmpty());
}

TEST_F(TransportTest, InvalidationEndsARequestInFlightWithTheCancellationError)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/healthz", {{"stall", "afterHeaders"}});
    const auto reply = test::started(transport->data(get(Listener::gateway)));
    ASSERT_TRUE(test::spinUntil([&] { return gateway->requestsAt(Listener::gateway).size() == 1; }));
    transport->invalidate();
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    ASSERT_FALSE(*reply->value);
    EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::cancelled));
}

TEST_F(TransportTest, ATransportThatGoesTakesItsRequestsAlong)
{
    auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/healthz", {{"stall", "beforeHeaders"}});
    const auto reply = test::started(transport->data(get(Listener::gateway)));
    ASSERT_TRUE(test::spinUntil([&] { return gateway->requestsAt(Listener::gateway).size() == 1; }));
    transport.reset();
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::cancelled));
}

TEST_F(TransportTest, ACancelBeforeTheRequestExistsSendsNothing)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    CancellationSource cancel;
    cancel.cancel();
    const auto reply = run(transport, get(Listener::gateway), cancel.token());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), urlError(UrlErrorCode::cancelled));
    EXPECT_THAT(gateway->connections(), ::testing::IsEmpty());
}

// ---- limits -------------------------------------------------------------------------------------

TEST_F(TransportTest, BodiesBeyondTheCapFailWhetherAnnouncedOrNot)
{
    MacGatewayTransport::Limits limits;
    limits.maximumBodyBytes = 4096;
    const auto transport = pinned(Listener::gateway, Certificate::pinned, limits);

    script("/v1/healthz", {{"status", 200}, {"repeat", QJsonObject{{"size", 4096}}}});
    const auto fits = run(transport, get(Listener::gateway));
    ASSERT_TRUE(fits) << ::testing::PrintToString(fits.error());
    EXPECT_EQ(fits->body.size(), 4096);

    for (const int status : {200, 500}) {
        script("/v1/healthz", {{"status", status}, {"repeat", QJsonObject{{"size", 4097}}}});
        const auto announced = run(transport, get(Listener::gateway));
        ASSERT_FALSE(announced) << status;
        EXPECT_EQ(announced.error(), urlError(UrlErrorCode::dataLengthExceedsMaximum));
    }

    // Chunked, so no length is announced: the count of bytes received decides.
    script("/v1/healthz", {{"drip", QJsonObject{{"intervalMs", 1}, {"chunk", QString(1024, 'x')}, {"count", 8}}}});
    const auto dripped = run(transport, get(Listener::gateway));
    ASSERT_FALSE(dripped);
    EXPECT_EQ(dripped.error(), urlError(UrlErrorCode::dataLengthExceedsMaximum));
}

TEST_F(TransportTest, BodiesOfManyReadBuffersArriveWhole)
{
    constexpr int size = 3 * 1024 * 1024;
    script("/v1/healthz", {{"repeat", QJsonObject{{"prefix", "<"}, {"fill", "y"}, {"size", size}, {"suffix", ">"}}}});
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const auto announced = run(transport, get(Listener::gateway));
    ASSERT_TRUE(announced) << ::testing::PrintToString(announced.error());
    EXPECT_EQ(announced->body, "<" + QByteArray(size - 2, 'y') + ">");

    const QString chunk(4096, 'z');
    script("/v1/healthz", {{"drip", QJsonObject{{"intervalMs", 1}, {"chunk", chunk}, {"count", 100}}}});
    const auto chunked = run(transport, get(Listener::gateway));
    ASSERT_TRUE(chunked) << ::testing::PrintToString(chunked.error());
    EXPECT_EQ(chunked->body, QByteArray(100 * 4096, 'z'));
}

TEST_F(TransportTest, TheDefaultCapIs16MiB)
{
    EXPECT_EQ(MacGatewayTransport::Limits{}.maximumBodyBytes, 16 * 1024 * 1024);
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    script("/v1/healthz", {{"repeat", QJsonObject{{"size", 16 * 1024 * 1024 + 1}}}});
    const auto reply = run(transport, get(Listener::gateway));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), urlError(UrlErrorCode::dataLengthExceedsMaximum));
}

// Six reads of a chunked body that never ends, released at once while the main thread is away: Qt's
// network thread may then hold one buffer per reply and no more, so the double's streams stall. Once
// the main thread is back, each reply is cut off as soon as its count passes the cap.
TEST_F(TransportTest, EndlessChunkedBodiesAreCutOffAtTheCapWithinOneBufferEach)
{
    constexpr qint64 cap = 4 * 1024 * 1024;
    constexpr qint64 buffer = MacGatewayTransport::replyReadBufferBytes;
    constexpr int reads = 6;
    // Six TLS connections, their requests and replies, and the test's own bookkeeping.
    constexpr qint64 margin = 12 * 1024 * 1024;
    // What may be in flight beyond the client: the kernel's buffers, and a piece and a little more
    // held by the double itself.
    const qint64 inFlight = kernelSocketBufferBytes() + 1024 * 1024;
    // Where the double's streams pause: past anything a client that waits for its reads lets through.
    const qint64 pauseAt = cap + buffer + inFlight;
    MacGatewayTransport::Limits limits;
    limits.maximumBodyBytes = cap;
    const auto transport = pinned(Listener::gateway, Certificate::pinned, limits);
    const auto streams = [] { return gateway->control("GET", "/endless-body").value("streams").toArray(); };

    HeapPeak heap;
    std::vector<std::shared_ptr<test::Outcome<Expected<GatewayResponse, TransportError>>>> replies;
    for (int i = 0; i < reads; ++i)
        replies.push_back(test::started(transport->data(
            get(Listener::gateway, QStringLiteral("/fault/endless-body?limit=%1&held=1").arg(pauseAt)))));
    ASSERT_TRUE(test::spinUntil([&] { return streams().size() == reads; }));

    // From here the main thread stays away until every stream is over, paused, or refused by its
    // socket for a while: nothing counts or takes what Qt reads meanwhile.
    gateway->control("POST", "/endless-body/release");
    const auto settled = [](const QJsonValue& stream) {
        const QJsonObject s = stream.toObject();
        return s.value("closed").toBool() || s.value("paused").toBool() || s.value("waitingMs").toInt() >= 200;
    };
    const QDeadlineTimer hangGuard(std::chrono::seconds(60));
    for (QJsonArray now = streams(); !std::all_of(now.begin(), now.end(), settled); now = streams()) {
        ASSERT_FALSE(hangGuard.hasExpired()) << QJsonDocument(now).toJson().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(heapInUse() - heap.start(), reads * buffer + margin);

    ASSERT_TRUE(test::spinUntil([&] {
        return std::all_of(replies.begin(), replies.end(), [](const auto& reply) { return reply->done; });
    }));
    const qint64 growth = heap.growth();
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply->value);
        ASSERT_FALSE(*reply->value);
        EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::dataLengthExceedsMaximum));
    }
    EXPECT_LE(growth, reads * (cap + buffer) + margin);
    ASSERT_TRUE(test::spinUntil([&] {
        const QJsonArray now = streams();
        return std::all_of(now.begin(), now.end(), [](const QJsonValue& s) { return s["closed"].toBool(); });
    }));
    for (const QJsonValue& stream : streams())
        EXPECT_FALSE(stream["paused"].toBool()) << stream["written"].toInteger() << " bytes written";
}

// The bytes Qt's network threads have read from their sockets so far, TLS records and all: what
// a reply costs in reads, whatever is kept of it.
qint64 networkThreadBytesRead()
{
    qint64 total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || !name.starts_with("QNetworkAccess"))
            continue;
        std::ifstream io(task.path() / "io");
        for (std::string line; std::getline(io, line);) {
            if (line.starts_with("rchar:"))
                total += std::stoll(line.substr(6));
        }
    }
    return total;
}

// A desk thread that is slow: every turn of its loop is held this long by other work.
class SlowTurns {
public:
    explicit SlowTurns(std::chrono::milliseconds each)
    {
        if (each.count() == 0)
            return;
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [each] { std::this_thread::sleep_for(each); });
        timer_.start();
    }

private:
    QTimer timer_;
};

struct SlowReaderCase {
    const char* name;
    std::chrono::milliseconds eachTurn;
};

class EndlessBodyOnASlowThreadTest : public TransportTest, public ::testing::WithParamInterface<SlowReaderCase> {};

// However slowly the desk's thread takes what arrives, an endless chunked body costs at most the
// cap and one read buffer in bytes read, besides what Qt's TLS socket reads ahead of its HTTP layer
// (a 64 KiB buffer of its own for the encrypted bytes and one for the plain) and the TLS records
// and chunk lines around the body.
TEST_P(EndlessBodyOnASlowThreadTest, AnEndlessBodyIsReadNoFurtherThanTheCapAndOneBuffer)
{
    constexpr qint64 cap = 4 * 1024 * 1024;
    constexpr qint64 buffer = MacGatewayTransport::replyReadBufferBytes;
    constexpr qint64 socketBuffers = 2 * 64 * 1024;
    // A record's header and tag (some 30 bytes for each 16 KiB), the double's chunk lines, and one
    // record cut in two.
    constexpr qint64 framing = cap / 256 + 16 * 1024;
    MacGatewayTransport::Limits limits;
    limits.maximumBodyBytes = cap;
    const auto transport = pinned(Listener::gateway, Certificate::pinned, limits);
    // Connected and its TLS handshake done, so only the body is counted below.
    ASSERT_TRUE(run(transport, get(Listener::gateway)));

    const SlowTurns slow(GetParam().eachTurn);
    const qint64 before = networkThreadBytesRead();
    const auto reply = run(transport, get(Listener::gateway, QStringLiteral("/fault/endless-body")));
    const qint64 read = networkThreadBytesRead() - before;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), urlError(UrlErrorCode::dataLengthExceedsMaximum));
    EXPECT_LE(read, cap + buffer + socketBuffers + framing)
        << read - cap << " bytes read past the cap; " << test::computerLoad();
}

INSTANTIATE_TEST_SUITE_P(Turns, EndlessBodyOnASlowThreadTest,
                         ::testing::Values(SlowReaderCase{"quiet", 0ms}, SlowReaderCase{"turns_of_1ms", 1ms},
                                           SlowReaderCase{"turns_of_5ms", 5ms},
                                           SlowReaderCase{"turns_of_30ms", 30ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits run on a virtual clock; the peer is real, so each step of time first lets the main
// loop take what the peer sent (at most 300 ms of real time while a request is on the wire).
class TransportTimeLimitTest : public TransportTest {
protected:
    std::shared_ptr<MacGatewayTransport> limited(std::chrono::milliseconds perRequest,
                                                 std::chrono::milliseconds perResource)
    {
        MacGatewayTransport::Limits limits;
        limits.perRequest = perRequest;
        limits.perResource = perResource;
        auto made = MacGatewayTransport::make(
            Policy::local(gateway->origin(Listener::gateway), gateway->certificate(Certificate::pinned)),
            time.monotonic(), limits);
        EXPECT_TRUE(made);
        return made ? made.value() : nullptr;
    }

    VirtualClock time{VirtualClock::defaultWallStart(), 300ms};
};

TEST_F(TransportTimeLimitTest, APeerThatGoesSilentTimesOutAfterTheIdleLimit)
{
    const auto transport = limited(10s, 60s);
    script("/v1/healthz", {{"stall", "beforeHeaders"}});
    const auto reply = test::started(transport->data(get(Listener::gateway)));
    time.advance(9s);
    EXPECT_FALSE(reply->done);
    time.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::timedOut));
}

TEST_F(TransportTimeLimitTest, ARequestsOwnTimeoutStandsInForTheIdleLimit)
{
    const auto transport = limited(30s, 60s);
    script("/v1/healthz", {{"stall", "afterHeaders"}});
    GatewayRequest request = get(Listener::gateway);
    request.timeout = 5s;
    const auto reply = test::started(transport->data(request));
    time.advance(5s);
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::timedOut));
}

TEST_F(TransportTimeLimitTest, ASlowDripIsCutOffByTheTotalLimit)
{
    const auto transport = limited(10s, 25s);
    script("/v1/healthz", {{"drip", QJsonObject{{"intervalMs", 40}, {"chunk", " "}}}});
    const auto reply = test::started(transport->data(get(Listener::gateway)));
    for (int step = 0; step < 6; ++step) {
        time.advance(4s);
        ASSERT_FALSE(reply->done) << "ended after " << (step + 1) * 4 << " s";
    }
    time.advance(4s);
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::timedOut));
}

TEST_F(TransportTimeLimitTest, ACancelIsNotATimeout)
{
    const auto transport = limited(10s, 25s);
    script("/v1/healthz", {{"stall", "beforeHeaders"}});
    CancellationSource cancel;
    const auto reply = test::started(transport->data(get(Listener::gateway), cancel.token()));
    time.advance(5s);
    cancel.cancel();
    time.settle();
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), urlError(UrlErrorCode::cancelled));
    EXPECT_EQ(time.sleepers(), 0u);
}

TEST_F(TransportTimeLimitTest, AnAnswerInTimeLeavesNoTimerBehind)
{
    const auto transport = limited(10s, 25s);
    const auto reply = test::started(transport->data(get(Listener::gateway)));
    time.settle();
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_TRUE(*reply->value);
    time.settle();
    EXPECT_EQ(time.sleepers(), 0u);
}

// ---- one connection for a computer's reads ------------------------------------------------------

// Beside another computer on the network thread, a computer's reads go one after another on the
// connection the one ahead leaves open, however the read ahead ends; one that has waited its
// patience goes anyway beside it, and writes never wait. A computer alone sends its reads at once. The
// clock stands still unless a row moves it, so only the read ahead can let the next one go.
struct ReadTurnCase {
    const char* name;
    QJsonObject ahead;  // the first read's answer
    int aheadTimes = 1;
    bool secondWrites = false;
    bool cancelFirst = false;
    bool cancelSecond = false;
    bool invalidate = false;
    bool alone = false;  // no other computer's transport on the network thread
    std::chrono::milliseconds advance{0};
    bool secondAnswered = true;
    bool onFirstsConnection = false;
    bool firstEnds = true;  // and a third read then goes at once
};

void PrintTo(const ReadTurnCase& row, std::ostream* out)
{
    *out << row.name;
}

class TransportReadTurnTest : public TransportTimeLimitTest, public ::testing::WithParamInterface<ReadTurnCase> {
protected:
    // What the gateway logged of the read marked `which`, if it came.
    static std::optional<QJsonObject> arrived(const char* which)
    {
        for (const QJsonValue& request : gateway->requestsAt(Listener::gateway)) {
            const QJsonObject logged = request.toObject();
            if (logged.value("url").toString().endsWith(QStringLiteral("read=%1").arg(QLatin1String(which))))
                return logged;
        }
        return std::nullopt;
    }
};

TEST_P(TransportReadTurnTest, AComputersReadsGoOneAfterAnother)
{
    const ReadTurnCase& row = GetParam();
    const auto transport = limited(10s, 25s);
    std::shared_ptr<MacGatewayTransport> beside;
    if (!row.alone) {
        auto made = MacGatewayTransport::make(
            Policy::local(gateway->origin(Listener::otherLeaf), gateway->certificate(Certificate::otherLeaf)),
            time.monotonic());
        ASSERT_TRUE(made);
        beside = made.value();
    }
    script("/v1/healthz", row.ahead, row.aheadTimes);
    CancellationSource cancelFirst;
    CancellationSource cancelSecond;
    const auto first =
        test::started(transport->data(get(Listener::gateway, "/v1/healthz?read=first"), cancelFirst.token()));
    // Nothing of it may outlive the clock, whatever this row found.
    const auto endFirst = qScopeGuard([&] {
        cancelFirst.cancel();
        EXPECT_TRUE(test::spinUntil([&] { return first->done; }));
    });
    GatewayRequest second = get(Listener::gateway, "/v1/healthz?read=second");
    if (row.secondWrites) {
        second.url = gateway->origin(Listener::gateway) + "/v1/echo?read=second";
        second.method = "POST";
        second.body = QByteArray("{}");
    }
    const auto next = test::started(transport->data(second, cancelSecond.token()));
    if (row.cancelFirst || row.invalidate)
        ASSERT_TRUE(test::spinUntil([&] { return arrived("first").has_value(); }));
    if (row.cancelFirst)
        cancelFirst.cancel();
    if (row.cancelSecond)
        cancelSecond.cancel();
    if (row.invalidate)
        transport->invalidate();
    if (row.advance > 0ms)
        time.advance(row.advance);

    ASSERT_TRUE(test::spinUntil([&] { return next->done; }));
    if (!row.secondAnswered) {
        ASSERT_FALSE(*next->value);
        EXPECT_EQ(next->value->error(), urlError(UrlErrorCode::cancelled));
    } else {
        ASSERT_TRUE(*next->value) << ::testing::PrintToString(next->value->error());
    }
    if (row.firstEnds)
        ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
    ASSERT_TRUE(test::spinUntil([&] { return arrived("first").has_value(); }));
    const auto firstLogged = arrived("first");
    const auto secondLogged = arrived("second");
    EXPECT_EQ(secondLogged.has_value(), row.secondAnswered) << "the second read reached the gateway";
    if (secondLogged && !row.secondWrites)
        EXPECT_EQ(secondLogged->value("connection") == firstLogged->value("connection"), row.onFirstsConnection);
    if (!row.firstEnds)
        return;
    const auto third = test::started(transport->data(get(Listener::gateway, "/v1/healthz?read=third")));
    ASSERT_TRUE(test::spinUntil([&] { return third->done; })) << "the turn was lost";
    EXPECT_TRUE(*third->value) << ::testing::PrintToString(third->value->error());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, TransportReadTurnTest,
    ::testing::Values(
        ReadTurnCase{.name = "the read ahead is answered", .ahead = {{"delayMs", 300}}, .onFirstsConnection = true},
        ReadTurnCase{.name = "the read ahead is slow, short of the wait",
                     .ahead = {{"delayMs", 300}},
                     .advance = MacGatewayTransport::readPatience - 1ms,
                     .onFirstsConnection = true},
        ReadTurnCase{.name = "the read ahead stalls past the wait",
                     .ahead = {{"stall", "beforeHeaders"}},
                     .advance = MacGatewayTransport::readPatience,
                     .firstEnds = false},
        // Qt tries a read once more on a fresh connection, so both tries are cut off.
        ReadTurnCase{.name = "the read ahead is cut off", .ahead = {{"reset", true}}, .aheadTimes = 2},
        ReadTurnCase{.name = "the read ahead is cancelled", .ahead = {{"stall", "beforeHeaders"}}, .cancelFirst = true},
        ReadTurnCase{.name = "the waiting read is cancelled",
                     .ahead = {{"delayMs", 300}},
                     .cancelSecond = true,
                     .secondAnswered = false},
        ReadTurnCase{.name = "the transport ends",
                     .ahead = {{"stall", "beforeHeaders"}},
                     .invalidate = true,
                     .secondAnswered = false,
                     .firstEnds = false},
        ReadTurnCase{.name = "a write beside a read",
                     .ahead = {{"stall", "beforeHeaders"}},
                     .secondWrites = true,
                     .firstEnds = false},
        ReadTurnCase{.name = "a computer alone on the network thread", .ahead = {{"delayMs", 300}}, .alone = true}));

// ---- live sockets -------------------------------------------------------------------------------

TEST_F(TransportTest, SocketRequestsNeedWssInsideTheOrigin)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    const QString port = QString::number(gateway->port(Listener::gateway));
    GatewayRequest request;
    for (const QString& url : std::vector<QString>{"https://127.0.0.1:" + port + "/v1/ws",
                                                   "ws://127.0.0.1:" + port + "/v1/ws", "wss://127.0.0.1/v1/ws",
                                                   "wss://localhost:" + port + "/v1/ws"}) {
        request.url = url;
        const auto task = transport->webSocketTask(request);
        ASSERT_FALSE(task) << url.toStdString();
        EXPECT_EQ(task.error(), Failure::invalidRequest);
    }
    request.url = "wss://127.0.0.1:" + port + "/v1/ws";
    request.setHeader("Host", "127.0.0.1");
    EXPECT_FALSE(transport->webSocketTask(request));
}

TEST_F(TransportTest, ASocketCarriesItsHeadersOnlyToThePinnedPeer)
{
    // Whether the upgrade went through or the peer was refused, the socket settles one way.
    const auto open = [&](Listener listener, Certificate pin) {
        const auto transport = pinned(listener, pin);
        GatewayRequest request;
        request.url = "wss://127.0.0.1:" + QString::number(gateway->port(listener)) + "/v1/ws";
        request.setHeader("Authorization", "Bearer " + gateway->token().toUtf8());
        auto task = transport->webSocketTask(request);
        EXPECT_TRUE(task);
        bool connected = false;
        bool ended = false;
        QObject::connect(task->socket(), &GatewayWebSocket::connected, [&] { connected = true; });
        QObject::connect(task->socket(), &GatewayWebSocket::disconnected, [&] { ended = true; });
        task->resume();
        EXPECT_TRUE(test::spinUntil([&] { return connected || ended; }));
        task->socket()->abort();
        return connected;
    };

    EXPECT_TRUE(open(Listener::gateway, Certificate::pinned));
    const QJsonArray upgrades = gateway->requestsAt(Listener::gateway);
    ASSERT_EQ(upgrades.size(), 1);
    EXPECT_EQ(test::loggedHeader(upgrades[0].toObject(), "Authorization"), "Bearer " + gateway->token());

    EXPECT_FALSE(open(Listener::issued, Certificate::issuerCa));
    EXPECT_FALSE(open(Listener::otherLeaf, Certificate::pinned));
    EXPECT_THAT(gateway->requestsAt(Listener::issued), ::testing::IsEmpty());
    EXPECT_THAT(gateway->requestsAt(Listener::otherLeaf), ::testing::IsEmpty());
}

TEST_F(TransportTest, InvalidationAbortsTheSocketsHandedOut)
{
    const auto transport = pinned(Listener::gateway, Certificate::pinned);
    GatewayRequest request;
    request.url = "wss://127.0.0.1:" + QString::number(gateway->port(Listener::gateway)) + "/v1/ws";
    auto task = transport->webSocketTask(request);
    ASSERT_TRUE(task);
    const QPointer<GatewayWebSocket> socket = task->socket();
    task->resume();
    transport->invalidate();
    EXPECT_NE(socket->state(), GatewayWebSocket::State::closed);  // not from inside invalidate()
    ASSERT_TRUE(test::spinUntil([&] { return socket->state() == GatewayWebSocket::State::closed; }));
}

} // namespace
} // namespace pelorin
