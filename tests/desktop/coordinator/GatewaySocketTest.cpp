/*
 * Runs the coordinator against the gateway double over real sockets and checks which requests each
 * socket event leads to. Sockets connect and deliver in real time, awaited with spinUntil, while
 * the coordinator's own waits run on the harness clock and pass through clock.advance. A test
 * therefore sends an event, spins until it sits in the socket refresh queue, then advances the
 * clock to let the queue run. The double's log keeps growing through a test, so requests() is
 * noted beforehand and since() gives what came after.
 */
#include "client/networking/RavlinSocket.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/coordinator/GatewayFeeds.h"

#include <QJsonArray>
#include <QUrl>

namespace pelorin::test {
namespace {

using Listener = GatewayDouble::Listener;

// "<listener> <path>" of a logged request, so the two computers' reads can be told apart.
using Requests = std::vector<std::string>;

// Two computers, each on a listener of its own with its own pinned certificate, followed by real
// sockets over TLS; the stores read the double for real.
class GatewaySockets : public GatewayDoubleSuite<CoordinatorHarness> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this check is
        // needed before gateway is used.
        if (HasFatalFailure())
            return;
        for (const Listener listener : {Listener::gateway, Listener::otherLeaf}) {
            gateway->script({{"path", "/v1/attention"},
                             {"listener", GatewayDouble::nameOf(listener)},
                             {"times", 0},
                             {"reply", QJsonObject{{"json", QJsonObject{{"items", QJsonArray()}}}}}});
        }
        first = Host{QUuid::createUuid(), QStringLiteral("First"), gateway->origin(Listener::gateway)};
        second = Host{QUuid::createUuid(), QStringLiteral("Second"), gateway->origin(Listener::otherLeaf)};
        saveHosts({first, second});
        const std::pair<Host, GatewayDouble::Certificate> pins[] = {
            {first, GatewayDouble::Certificate::pinned}, {second, GatewayDouble::Certificate::otherLeaf}};
        // Pins and origins have to pair up: first with the gateway listener, second with
        // otherLeaf. The token is the same for both, stored under an account name made from each
        // host's id.
        for (const auto& [host, certificate] : pins) {
            ASSERT_TRUE(transports->selectVerifiedLocal(host, gateway->certificate(certificate), QUuid::createUuid()));
            ASSERT_TRUE(started(secrets->set(gateway->token(), HostStore::tokenAccount(host.id)))->done);
        }
        // The factory gets a copy of clients, but the copy shares the failures counter, so the
        // tests see what the feeds count.
        factory = std::make_shared<GatewayStoreFactory>(journal, clients);
    }

    void TearDown() override
    {
        // The coordinator belongs to a base class and would otherwise outlive clients, first and
        // second, which are destroyed earlier. It goes while the whole fixture is still there, and
        // settling then lets leftover work run.
        coordinator.reset();
        clock.settle();
    }

    DesktopCoordinator& buildWithSockets()
    {
        auto o = options();
        // Called for each socket the coordinator opens, replacements included, so token and socket
        // factory are looked up afresh each time. The lambda holds this, so the fixture has to
        // outlive its use.
        o.makeSocket = [this](const Host& host) -> std::shared_ptr<RavlinSocketProtocol> {
            return std::make_shared<RavlinSocket>(host, gateway->token(), transports->socketFactory(host),
                                                  clock.monotonic(), clock.continuous(), nullptr);
        };
        return build(o);
    }

    // Attaches a window and waits until both sockets are connected and the full read their
    // greetings asked for has been drained.
    DesktopCoordinator& connected()
    {
        auto& desk = buildWithSockets();
        desk.attachWindow(QUuid::createUuid());
        clock.settle();
        EXPECT_TRUE(spinUntil([&] { return desk.connectedSocketCount() == 2; }));
        // Two seconds outlast the one quiet second that the queue waits for after the greetings.
        clock.advance(2s);
        EXPECT_TRUE(desk.socketRefreshQueue().isEmpty());
        return desk;
    }

    static Requests requests()
    {
        Requests out;
        for (const auto& entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            out.push_back(request.value("listener").toString().toStdString() + " " +
                          QUrl(request.value("url").toString()).path().toStdString());
        }
        return out;
    }

    // Uses only the length of before: with 8 requests noted and 10 logged now, the last 2 are
    // returned. The min keeps the start inside the log, giving an empty list if the log is the
    // shorter one.
    static Requests since(const Requests& before)
    {
        const Requests all = requests();
        return Requests(all.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), all.size())), all.end());
    }

    // The open socket connections of one listener, as the double numbers them.
    static std::vector<int> openConnections(Listener listener)
    {
        const QJsonObject log = gateway->control("GET", "/ws/log");
        std::vector<int> ids;
        for (const auto& entry : log.value("connections").toArray()) {
            const QJsonObject connection = entry.toObject();
            // 101 is the status of a completed WebSocket upgrade. closedAt has to be present as
            // null: for a missing key Qt returns an undefined value, whose isNull() is false.
            if (connection.value("listener").toString() == GatewayDouble::nameOf(listener) &&
                connection.value("status").toInt() == 101 && connection.value("closedAt").isNull())
                ids.push_back(connection.value("id").toInt());
        }
        return ids;
    }

    // Without a connection id the key is left out and the double sends to every open connection.
    // The result is the double's count of what it sent, 0 for a connection that has closed.
    static int send(std::optional<int> connection, const char* type)
    {
        QJsonObject body{{"frames", QJsonArray{QJsonObject{{"json", QJsonObject{{"t", type}}}}}}};
        if (connection)
            body.insert("connection", *connection);
        return gateway->control("POST", "/ws/send", body).value("sent").toInt();
    }

    static int sendTo(Listener listener, const char* type)
    {
        const auto open = openConnections(listener);
        EXPECT_EQ(open.size(), 1u);
        // EXPECT_EQ lets the function go on, so an empty list is caught here before front(); the 0
        // then fails the caller's check for 1.
        return open.empty() ? 0 : send(open.front(), type);
    }

    static std::string at(Listener listener, const char* path)
    {
        return GatewayDouble::nameOf(listener).toStdString() + " " + path;
    }

    // Copied while the fixture is constructed, before SetUp, so the base classes must have made
    // transports and secrets by then.
    GatewayClients clients{transports, secrets};
    Host first;
    Host second;
};

TEST_F(GatewaySockets, TheGreetingOfEachSocketForcesOneFullRead)
{
    auto& desk = buildWithSockets();
    desk.attachWindow(QUuid::createUuid());
    clock.settle();
    const Requests afterFirstRead = requests();
    ASSERT_TRUE(spinUntil([&] { return desk.connectedSocketCount() == 2; }));
    EXPECT_EQ(openConnections(Listener::gateway).size(), 1u);
    EXPECT_EQ(openConnections(Listener::otherLeaf).size(), 1u);
    EXPECT_TRUE(desk.socketsPaceReads());
    // The greetings have queued their work, but it waits for the clock to move, so the whole read
    // is still pending here.
    EXPECT_TRUE(desk.socketRefreshQueue().work.everything);

    clock.advance(2s);
    // Both greetings came within one quiet second: one read of everything, both computers.
    Requests read = since(afterFirstRead);
    // Requests of the two computers may reach the log in either order, so the list is sorted, and
    // expected is written in sorted order: 2 computers × 4 paths = 8 requests.
    std::sort(read.begin(), read.end());
    const Requests expected{at(Listener::gateway, "/v1/agents"),         at(Listener::gateway, "/v1/attention"),
                            at(Listener::gateway, "/v1/runtime/status"), at(Listener::gateway, "/v1/sessions/inventory"),
                            at(Listener::otherLeaf, "/v1/agents"),       at(Listener::otherLeaf, "/v1/attention"),
                            at(Listener::otherLeaf, "/v1/runtime/status"),
                            at(Listener::otherLeaf, "/v1/sessions/inventory")};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(*clients.failures, 0);
}

TEST_F(GatewaySockets, ADecisionsDeltaReadsOnlyThatComputersRuntimeAndQuestions)
{
    auto& desk = connected();
    const Requests before = requests();
    ASSERT_EQ(sendTo(Listener::otherLeaf, "decisions.delta"), 1);
    ASSERT_TRUE(spinUntil([&] { return !desk.socketRefreshQueue().isEmpty(); }));
    clock.advance(1500ms);

    EXPECT_EQ(since(before),
              (Requests{at(Listener::otherLeaf, "/v1/runtime/status"), at(Listener::otherLeaf, "/v1/attention")}));

    // A runtime event of the other computer reads its runtime alone.
    const Requests later = requests();
    ASSERT_EQ(sendTo(Listener::gateway, "runtime.events"), 1);
    ASSERT_TRUE(spinUntil([&] { return !desk.socketRefreshQueue().isEmpty(); }));
    clock.advance(1500ms);
    EXPECT_EQ(since(later), Requests{at(Listener::gateway, "/v1/runtime/status")});
    EXPECT_EQ(*clients.failures, 0);
}

TEST_F(GatewaySockets, EventsDuringARunningReadWaitForIt)
{
    auto& desk = connected();
    // First's runtime answers the next read late, in real time, so the read is still running when
    // Second's event arrives.
    gateway->script({{"path", "/v1/runtime/status"},
                     {"listener", "gateway"},
                     {"reply", QJsonObject{{"json", QJsonObject{{"ready", true}}}, {"delayMs", 500}}}});
    const Requests before = requests();
    auto read = started(desk.refresh());
    ASSERT_TRUE(desk.refreshing());
    ASSERT_EQ(sendTo(Listener::otherLeaf, "decisions.delta"), 1);
    ASSERT_TRUE(spinUntil([&] { return !desk.socketRefreshQueue().isEmpty(); }));
    // The event is in the queue while the 500 ms answer still holds up the read, which is the
    // overlap this test needs.
    EXPECT_TRUE(desk.refreshing());
    ASSERT_TRUE(spinUntil([&] { return read->done; }));
    const Requests fullRead = since(before);
    EXPECT_EQ(fullRead.size(), 8u);

    clock.advance(1500ms);
    // Only after the read: that computer's runtime, then its questions.
    EXPECT_EQ(since(before),
              [&] {
                  // The first 8 entries are the log's own, so what is checked here is the tail:
                  // exactly two more requests, in this order.
                  Requests all = fullRead;
                  all.push_back(at(Listener::otherLeaf, "/v1/runtime/status"));
                  all.push_back(at(Listener::otherLeaf, "/v1/attention"));
                  return all;
              }());
}

TEST_F(GatewaySockets, ASocketReplacedByANewerOneNoLongerFeedsRefreshes)
{
    auto& desk = connected();
    const auto oldFirst = openConnections(Listener::gateway);
    const auto oldSecond = openConnections(Listener::otherLeaf);
    ASSERT_EQ(oldFirst.size(), 1u);
    ASSERT_EQ(oldSecond.size(), 1u);

    // A new token for Second re-keys every computer: the next read of the loop replaces both
    // sockets.
    ASSERT_TRUE(started(desk.hosts().update(second, gateway->token()))->done);
    clock.settle();
    EXPECT_EQ(desk.openSocketCount(), 0u);
    EXPECT_FALSE(desk.socketsPaceReads());
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return desk.connectedSocketCount() == 2; }));
    clock.advance(2s);
    // The coordinator can count its new sockets before the double has logged the old ones as
    // closed, so wait for exactly one open connection each before comparing ids.
    ASSERT_TRUE(spinUntil([&] {
        return openConnections(Listener::gateway).size() == 1 && openConnections(Listener::otherLeaf).size() == 1;
    }));
    EXPECT_NE(openConnections(Listener::gateway), oldFirst);
    EXPECT_NE(openConnections(Listener::otherLeaf), oldSecond);
    EXPECT_EQ(send(oldSecond.front(), "decisions.delta"), 0);  // the old connection is gone

    // Every open connection sends one delta: each computer is read once, through its new socket.
    const Requests before = requests();
    ASSERT_EQ(send(std::nullopt, "decisions.delta"), 2);
    // The two deltas arrive separately; advancing after the first could split them over two runs
    // of the queue.
    ASSERT_TRUE(spinUntil([&] { return desk.socketRefreshQueue().work.runtimeHosts.size() == 2; }));
    clock.advance(1500ms);
    Requests read = since(before);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (Requests{at(Listener::gateway, "/v1/attention"), at(Listener::gateway, "/v1/runtime/status"),
                              at(Listener::otherLeaf, "/v1/attention"), at(Listener::otherLeaf, "/v1/runtime/status")}));
}

} // namespace
} // namespace pelorin::test
