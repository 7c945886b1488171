/*
 * Floods one WebSocket connection with more messages than it may queue, then checks that the
 * backlog stops at the connection's limit, that nothing is lost or reordered, and that pings are
 * still answered. The fixture pins the test gateway's certificate in a transport hub, and open()
 * takes a socket from that hub's factory and activates a connection on it. The test asks the
 * gateway for a burst, lets the queue fill while nobody reads, and only then starts a coroutine
 * that drains it.
 */
#include "client/networking/SocketConnection.h"

#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using test::spinUntil;

// Takes `count` messages as the socket's receive loop does, noting the most that waited at once.
QCoro::Task<std::vector<QByteArray>> takeMessages(std::shared_ptr<SocketConnection> connection, int count,
                                                  qsizetype* mostWaiting)
{
    std::vector<QByteArray> taken;
    while (static_cast<int>(taken.size()) < count) {
        auto waiting = connection->nextFrame(CancellationToken());
        auto next = co_await waiting;
        // No frame means no more will come, so the result may be shorter than `count`; the caller
        // has to check its size.
        if (!next)
            break;
        *mostWaiting = std::max(*mostWaiting, connection->waitingFrames());
        // Keep the bytes before dropFront gives the message up.
        taken.push_back(next->bytes);
        connection->dropFront();
    }
    co_return taken;
}

class SocketConnectionTest : public test::GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would run on a gateway that failed to start.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(hub.selectVerifiedLocal(local, gateway->certificate(GatewayDouble::Certificate::pinned),
                                            QUuid::createUuid()));
    }

    std::shared_ptr<SocketConnection> open()
    {
        GatewayRequest request;
        request.url = "wss://127.0.0.1:" + QString::number(gateway->port(GatewayDouble::Listener::gateway)) + "/v1/ws";
        request.setHeader("Authorization", "Bearer " + gateway->token().toUtf8());
        auto task = hub.socketFactory(local)(request);
        EXPECT_TRUE(task);
        // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used where a value is
        // returned, hence the explicit exit before value() is taken.
        if (!task)
            return nullptr;
        auto connection = SocketConnection::make(std::move(task).value(), clock.continuous(),
                                                 SocketConnection::Limits{16 * 1024 * 1024, 32 * 1024 * 1024, {}});
        connection->activate();
        // Waiting for either outcome lets a refused connection fail the next check at once instead
        // of using up the whole wait.
        EXPECT_TRUE(spinUntil([&] { return connection->isOpen() || connection->hasEnded(); }));
        EXPECT_TRUE(connection->isOpen());
        return connection;
    }

    // Members are built in the order declared: the hub takes its time source from this clock, so
    // the clock must come first.
    VirtualClock clock{VirtualClock::defaultWallStart(), 300ms};
    MacGatewayTransportHub hub{clock.monotonic()};
    Host local{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(GatewayDouble::Listener::gateway)};
};

// A flood of small messages, faster than they are taken, waits in the connection rather than in
// memory beside the queue, and every one of them still arrives, in order.
TEST_F(SocketConnectionTest, MessagesWaitingBesideTheQueueAreBoundedAndNoneIsLost)
{
    constexpr int burst = 3000;
    const auto connection = open();
    ASSERT_TRUE(connection);
    gateway->control("POST", "/ws/send", QJsonObject{{"frames", QJsonArray{QJsonObject{{"burst", burst}}}}});
    // The hello and the burst's first messages, then reading stops.
    ASSERT_TRUE(spinUntil([&] { return connection->waitingFrames() == SocketConnection::maximumWaitingFrames; }));
    // The condition is never true, so this is a plain 300 ms pause in which further messages would
    // push the count past the limit if reading had not stopped.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(connection->waitingFrames(), SocketConnection::maximumWaitingFrames);

    qsizetype mostWaiting = 0;
    // One more than the burst, 3001 in all, because the gateway's hello comes first.
    const auto taken = test::started(takeMessages(connection, burst + 1, &mostWaiting));
    ASSERT_TRUE(spinUntil([&] { return taken->done; }));
    const std::vector<QByteArray>& messages = *taken->value;
    ASSERT_EQ(messages.size(), static_cast<size_t>(burst + 1));
    EXPECT_EQ(QJsonDocument::fromJson(messages[0])["t"].toString(), "hello");
    // Chunk i sits at index i + 1, after the hello: "0" at messages[1] and "2999" at
    // messages[3000]. A lost, doubled or swapped message shows up at the first index it shifts.
    for (int i = 0; i < burst; ++i)
        ASSERT_EQ(QJsonDocument::fromJson(messages[static_cast<size_t>(i + 1)])["chunk"].toString(), QString::number(i));
    EXPECT_LE(mostWaiting, SocketConnection::maximumWaitingFrames);
    EXPECT_FALSE(connection->hasEnded());

    // Reading again after the pause, the connection still answers pings.
    bool answered = false;
    connection->sendPing([&](bool pong) { answered = pong; });
    EXPECT_TRUE(spinUntil([&] { return answered; }));
}

} // namespace
} // namespace pelorin
