// The gateway double's own controls, met the way the desk meets a gateway: a restart and the time
// it is away, the sessions it serves set by a test, and the scripted computer a person tries the
// desk with, read and decoded by the desk's client.

#include "client/core/async/RealClock.h"
#include "client/models/AgentRow.h"
#include "client/models/Attention.h"
#include "client/models/JSONValue.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/RuntimeSession.h"
#include "client/networking/RavlinFeedsClient.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebSocket>

#include <gmock/gmock.h>

#include <algorithm>

namespace pelorin::test {
namespace {

using Listener = GatewayDouble::Listener;

int tlsConnectionsIn(const QJsonArray& connections)
{
    return int(std::count_if(connections.begin(), connections.end(), [](const QJsonValue& entry) {
        return entry.toObject().value("event").toString() == QStringLiteral("tls") &&
               entry.toObject().value("listener").toString() == QStringLiteral("gateway");
    }));
}

class DoubleRestartTest : public LocalGatewayTest {
protected:
    void TearDown() override
    {
        // The double is shared by the suite; a test that left it down must not take the next one.
        gateway->bringUp();
        LocalGatewayTest::TearDown();
    }

    // The events of the connection log from the last marker of `event` ("down", "up") on.
    static QJsonArray connectionsSince(const QString& event)
    {
        const QJsonArray all = gateway->connections();
        qsizetype from = 0;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QJsonObject entry = all[i].toObject();
            if (entry.value("listener").toString() == QStringLiteral("*") && entry.value("event").toString() == event)
                from = i + 1;
        }
        QJsonArray out;
        for (qsizetype i = from; i < all.size(); ++i)
            out.append(all[i]);
        return out;
    }
};

TEST_F(DoubleRestartTest, ARestartDropsTheConnectionsAndComesBackAsTheSameGateway)
{
    RavlinAPI client = api();
    ASSERT_TRUE(finish(client.runtimeStatus()));
    const auto before = finish(client.runtimeEvents(0));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->highWatermark, 9);
    const quint16 port = gateway->port(Listener::gateway);
    const QString token = gateway->token();

    ASSERT_TRUE(gateway->restart());
    EXPECT_EQ(gateway->port(Listener::gateway), port);
    EXPECT_EQ(gateway->token(), token);

    // The same client, pinning the same certificate and sending the same token, reads again; the
    // connection it held before is gone, so it opened a new one.
    const auto status = finish(client.runtimeStatus());
    EXPECT_TRUE(status) << "the same origin, certificate and token after the restart";
    EXPECT_EQ(tlsConnectionsIn(connectionsSince(QStringLiteral("up"))), 1);

    // The event log started again: the reader's cursor lies past its end.
    const auto after = finish(client.runtimeEvents(9));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->cursorReset);
    EXPECT_EQ(after->highWatermark, 0);
    EXPECT_TRUE(after->events.empty());

    // What the computer keeps, it keeps.
    EXPECT_EQ(finish(client.runtimeSessions(std::nullopt))->sessions.size(), 2u);
}

TEST_F(DoubleRestartTest, WhileItIsAwayItsOriginsRefuseAndItsLogStays)
{
    RavlinAPI client = api();
    ASSERT_TRUE(finish(client.runtimeStatus()));
    const qsizetype logged = gateway->requests().size();

    ASSERT_TRUE(gateway->takeDown());
    EXPECT_FALSE(finish(client.runtimeStatus())) << "nothing listens on the gateway's port";
    EXPECT_EQ(gateway->requests().size(), logged) << "the control channel answers, and nothing reached the gateway";
    EXPECT_TRUE(connectionsSince(QStringLiteral("down")).isEmpty());

    ASSERT_TRUE(gateway->bringUp());
    EXPECT_TRUE(finish(client.runtimeStatus()));
    EXPECT_EQ(gateway->requests().size(), logged + 1);
}

TEST_F(DoubleRestartTest, ARestartEndsTheLiveSocket)
{
    // A WebSocket client of the test's own that trusts exactly the pinned certificate.
    QWebSocket socket;
    const QByteArray pinned = gateway->certificate(GatewayDouble::Certificate::pinned);
    QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [&](const QList<QSslError>& errors) {
        const QSslCertificate presented = socket.sslConfiguration().peerCertificate();
        if (presented.toDer() == pinned)
            socket.ignoreSslErrors(errors);
    });
    QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(gateway->port(Listener::gateway))));
    request.setRawHeader("Authorization", "Bearer " + gateway->token().toUtf8());
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    socket.open(request);
    ASSERT_TRUE(connected.wait(20000));

    ASSERT_TRUE(gateway->restart());
    ASSERT_TRUE(disconnected.wait(20000));
    const QJsonArray sockets = gateway->control("GET", "/ws/log").value("connections").toArray();
    ASSERT_FALSE(sockets.isEmpty());
    EXPECT_EQ(sockets.last().toObject().value("closedBy").toString(), QStringLiteral("server-gone"));
    EXPECT_TRUE(gateway->control("GET", "/ws/log").value("open").toArray().isEmpty());
}

class DoubleFeedsTest : public LocalGatewayTest {
protected:
    RavlinFeedsClient feeds() { return RavlinFeedsClient(api(), wall); }

    std::vector<RuntimeSession> runtimeSessions()
    {
        std::vector<RuntimeSession> all;
        std::optional<QString> after;
        for (;;) {
            auto page = finish(api().runtimeSessions(after));
            EXPECT_TRUE(page);
            if (!page)
                return all;
            all.insert(all.end(), page->sessions.begin(), page->sessions.end());
            if (!page->hasMore)
                return all;
            after = page->nextCursor;
        }
    }

    RealWallClock wall;
};

TEST_F(DoubleFeedsTest, TheMixedSessionsReadAsTheDesksRecords)
{
    const QJsonObject served = gateway->serveMixedSessions();
    ASSERT_FALSE(served.isEmpty());

    const auto inventory = finish(feeds().sessionInventory({}));
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->sessions.size(), 2u);
    const InventorySession& chained = inventory->sessions[0];
    EXPECT_EQ(chained.aliases, std::vector<QString>{QStringLiteral("zorevu:chain-a")});
    // The detected Codex process: nothing but a process of the command-line tool, named by its key.
    const InventorySession& process = inventory->sessions[1];
    EXPECT_EQ(process.kind, InventoryKind::detectedProcess);
    EXPECT_EQ(process.engine.id, EngineId::codex);
    EXPECT_FALSE(process.nativeId);
    EXPECT_EQ(process.observation, SessionObservation::unresolved);
    ASSERT_TRUE(process.pid && process.startedTs);
    const QString processKey = QStringLiteral("process:codex:%1:%2").arg(*process.pid).arg(qint64(*process.startedTs));
    EXPECT_EQ(process.aliases, std::vector<QString>{processKey});

    const auto agents = finish(feeds().agents({}));
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 2u);
    EXPECT_EQ((*agents)[0].aliases,
              (std::vector<QString>{QStringLiteral("zorevu:chain-a"), QStringLiteral("lane:chain-b")}));
    EXPECT_EQ((*agents)[1].kind, AgentKind::codex);
    EXPECT_EQ((*agents)[1].state, AgentState::unknown);
    EXPECT_EQ((*agents)[1].aliases, std::vector<QString>{processKey});

    const std::vector<RuntimeSession> runtime = runtimeSessions();
    ASSERT_EQ(runtime.size(), 3u);
    EXPECT_EQ(runtime[0].identity.provider, QStringLiteral("managed-zorevu"));
    EXPECT_TRUE(runtime[0].aliases().contains(QStringLiteral("lane:chain-b")));
    EXPECT_EQ(runtime[1].identity.provider, QStringLiteral("managed-zorevu-launcher"));
    EXPECT_EQ(runtime[2].identity.provider, QStringLiteral("ravlin-lead"));
}

TEST_F(DoubleFeedsTest, EachFeedServesWhatWasSetUntilTheReset)
{
    const QJsonObject session{{"id", "inv-1"},
                              {"kind", "worker"},
                              {"engine", QJsonObject{{"id", "sol"}, {"label", "Sol"}}},
                              {"title", "Index the docs"},
                              {"status", "idle"}};
    gateway->setInventory({session});
    gateway->setAgents({QJsonObject{{"id", "lane-7"}, {"kind", "lane"}, {"billing", "flat"},
                                    {"project", QJsonObject{}}, {"state", "idle"}}});
    const QJsonObject runtimeSession{
        {"identity", QJsonObject{{"hostId", "gw-double"}, {"provider", "acp"}, {"nativeId", "only"}, {"generation", "2"}}},
        {"metadata", QJsonObject{}},
        {"createdAt", 1},
        {"updatedAt", 2},
        {"active", false}};
    gateway->setRuntimeSessions({runtimeSession});

    const auto inventory = finish(feeds().sessionInventory({}));
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->sessions.size(), 1u);
    EXPECT_EQ(inventory->sessions[0].title, QStringLiteral("Index the docs"));
    EXPECT_EQ(inventory->coverage.size(), 1u) << "coverage left out keeps what was served";
    const auto agents = finish(feeds().agents({}));
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 1u);
    EXPECT_EQ((*agents)[0].id, QStringLiteral("lane-7"));
    const auto runtime = runtimeSessions();
    ASSERT_EQ(runtime.size(), 1u);
    EXPECT_EQ(runtime[0].identity.nativeId, QStringLiteral("only"));

    gateway->reset();
    EXPECT_TRUE(finish(feeds().sessionInventory({}))->sessions.empty());
    EXPECT_TRUE(finish(feeds().agents({}))->empty());
    EXPECT_EQ(runtimeSessions().size(), 5u);
}

// The scripted computer is one computer on the wire: every reading names it by the id it was
// scripted with, an answer that names it is taken, and the question answered leaves the feed.
TEST_F(LocalGatewayTest, TheScriptedComputerIsOneComputerUnderItsIdAndAnAnsweredQuestionLeavesTheFeed)
{
    const QString id = upperUuidText(local.id);
    ASSERT_TRUE(gateway->control("POST", "/scripted/computer", QJsonObject{{"hostId", id}}).value("ok").toBool());
    RavlinAPI client = api();
    const auto status = finish(client.runtimeStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->hostId, id);
    const auto sessions = finish(client.runtimeSessions(std::nullopt));
    ASSERT_TRUE(sessions);
    ASSERT_FALSE(sessions->sessions.empty());
    for (const RuntimeSession& session : sessions->sessions)
        EXPECT_EQ(session.identity.hostId, id) << session.identity.nativeId.toStdString();

    const auto waiting = [&] {
        std::vector<std::string> ids;
        const auto feed = finish(client.attention(std::nullopt));
        EXPECT_TRUE(feed);
        if (!feed)
            return ids;
        EXPECT_EQ(feed->hostId, id);
        for (const AttentionRow& row : feed->items) {
            EXPECT_EQ(row.hostId, id);
            ids.push_back(row.id.toStdString());
        }
        return ids;
    };
    EXPECT_THAT(waiting(), testing::ElementsAre("q-currency", "q-refunds", "q-naming"));
    const auto answer = JSONValue::fromQt(QJsonObject{
        {"operationId", "0b8a3c3e-0000-4000-8000-0000000000a1"}, {"hostId", id}, {"revision", "r1"},
        {"expiresAt", 1.9e12},
        {"answers", QJsonArray{QJsonObject{{"questionId", "q-currency-q"}, {"choiceIds", QJsonArray{"choice-0"}},
                                           {"text", QJsonValue::Null}}}}});
    const auto receipt = finish(client.answerAttention(QStringLiteral("q-currency"), answer));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->state, RuntimeOperationState::completed);
    EXPECT_THAT(waiting(), testing::ElementsAre("q-refunds", "q-naming"));

    // A reset forgets it: the double names its computer as before.
    gateway->reset();
    const auto after = finish(client.runtimeStatus());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->hostId, QStringLiteral("gw-double"));
}

} // namespace
} // namespace pelorin::test
