// The gateway double's own controls, met the way the desk meets a gateway: a restart and the time
// it is away, the sessions it serves set by a test, and the scripted computer a person tries the
// desk with, read and decoded by the desk's client.

#include "client/core/async/RealClock.h"
#include "client/models/AgentRow.h"
#include "client/models/Attention.h"
#include "client/models/JSONValue.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/RuntimeSession.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/RavlinFeedsClient.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebSocket>

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

namespace pelorin::test {
namespace {

using Listener = GatewayDouble::Listener;

// Both fields have to match, so markers logged for the "*" listener and connections to other
// listeners add nothing. An entry that lacks a field reads as an empty string and is not counted.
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
        // gtest runs TearDown even when an ASSERT has ended the test body early, so a failure
        // between takeDown() and bringUp() still leaves a listening gateway behind. The base
        // teardown comes after that, once the gateway is up again.
        LocalGatewayTest::TearDown();
    }

    // The connections opened from the last marker of `event` ("down", "up") on.
    static QJsonArray connectionsSince(const QString& event)
    {
        const QJsonArray all = gateway->connections();
        // When no marker of that event is in the log, this stays 0 and the result covers the whole
        // log.
        qsizetype from = 0;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QJsonObject entry = all[i].toObject();
            // The scan goes on after a match, so the last marker wins: with "up" markers at
            // indexes 2 and 5, `from` ends as 6, the entry just after the second one.
            if (entry.value("listener").toString() == QStringLiteral("*") && entry.value("event").toString() == event)
                from = i + 1;
        }
        QJsonArray out;
        for (qsizetype i = from; i < all.size(); ++i) {
            const QString what = all[i].toObject().value("event").toString();
            // An "ended" or "closed" entry after the marker can belong to a connection opened
            // before it. Keeping such entries would make the list non-empty although nothing new
            // was opened, and the check made while the gateway is down relies on an empty list.
            if (what != QStringLiteral("ended") && what != QStringLiteral("closed"))
                out.append(all[i]);
        }
        return out;
    }
};

TEST_F(DoubleRestartTest, ARestartDropsTheConnectionsAndComesBackAsTheSameGateway)
{
    RavlinAPI client = api();
    // This read opens a connection before the restart. Without it, the single connection counted
    // afterwards would only show that the client had not connected yet.
    ASSERT_TRUE(finish(client.runtimeStatus()));
    const auto before = finish(client.runtimeEvents(0));
    ASSERT_TRUE(before);
    // The 9 is the end of the log before the restart, and the same number is handed back as the
    // cursor after it.
    EXPECT_EQ(before->highWatermark, 9);
    // Port and token are copied out before the restart, so the comparisons below set old values
    // against what the gateway reports afterwards.
    const quint16 port = gateway->port(Listener::gateway);
    const QString token = gateway->token();

    ASSERT_TRUE(gateway->restart());
    EXPECT_EQ(gateway->port(Listener::gateway), port);
    EXPECT_EQ(gateway->token(), token);

    // The same client, pinning the same certificate and sending the same token, reads again; the
    // connection it held before is gone, so it opened a new one.
    const auto status = finish(client.runtimeStatus());
    EXPECT_TRUE(status) << "the same origin, certificate and token after the restart";
    // Counted before any other read is made, so the one handshake since the "up" marker belongs to
    // the status read above. Zero would mean that no new connection was logged, two that the
    // client connected twice.
    EXPECT_EQ(tlsConnectionsIn(connectionsSince(QStringLiteral("up"))), 1);

    // The event log started again: the reader's cursor lies past its end.
    const auto after = finish(client.runtimeEvents(9));
    ASSERT_TRUE(after);
    // Cursor 9 is past a log whose high watermark is back at 0. The answer flags the reset and
    // brings no events, so a reader can tell a log that began again from one that merely has
    // nothing new.
    EXPECT_TRUE(after->cursorReset);
    EXPECT_EQ(after->highWatermark, 0);
    EXPECT_TRUE(after->events.empty());
    EXPECT_EQ(after->oldestSeq, 1) << "an empty log names the next number it gives as its oldest";

    // What the computer keeps, it keeps.
    EXPECT_EQ(finish(client.runtimeSessions(std::nullopt))->sessions.size(), 2u);
}

TEST_F(DoubleRestartTest, WhileItIsAwayItsOriginsRefuseAndItsLogStays)
{
    RavlinAPI client = api();
    ASSERT_TRUE(finish(client.runtimeStatus()));
    // Taken after the first status read, so that request is already in the number. The later
    // checks are relative to it: the same while the gateway is down, one more once it is back.
    const qsizetype logged = gateway->requests().size();

    ASSERT_TRUE(gateway->takeDown());
    // The client still has its earlier connection's state here, so a failed read also shows that
    // the old connection no longer serves it.
    EXPECT_FALSE(finish(client.runtimeStatus())) << "nothing listens on the gateway's port";
    EXPECT_EQ(gateway->requests().size(), logged) << "the control channel answers, and nothing reached the gateway";
    EXPECT_TRUE(connectionsSince(QStringLiteral("down")).isEmpty());

    ASSERT_TRUE(gateway->bringUp());
    EXPECT_TRUE(finish(client.runtimeStatus()));
    // The growth by exactly one shows two things: the read that failed left no entry, and neither
    // going down nor coming up cleared the log.
    EXPECT_EQ(gateway->requests().size(), logged + 1);
}

TEST_F(DoubleRestartTest, ARestartEndsTheLiveSocket)
{
    // A WebSocket client of the test's own that trusts exactly the pinned certificate.
    QWebSocket socket;
    const QByteArray pinned = gateway->certificate(GatewayDouble::Certificate::pinned);
    // The errors have to be ignored from within this handler, while the handshake waits on it. Qt
    // drops the connection if the slot returns without doing so.
    QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [&](const QList<QSslError>& errors) {
        const QSslCertificate presented = socket.sslConfiguration().peerCertificate();
        // The whole certificate is compared in its DER form. Any other certificate leaves the
        // errors standing, the handshake fails, and the wait for `connected` below times out.
        if (presented.toDer() == pinned)
            socket.ignoreSslErrors(errors);
    });
    QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(gateway->port(Listener::gateway))));
    request.setRawHeader("Authorization", "Bearer " + gateway->token().toUtf8());
    // Both spies exist before open(), so neither signal can be emitted before something records
    // it.
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    socket.open(request);
    // The wait runs the event loop for up to 20 seconds and gives false on a timeout, which ends
    // the test before it restarts anything.
    ASSERT_TRUE(connected.wait(20000));

    ASSERT_TRUE(gateway->restart());
    ASSERT_TRUE(disconnected.wait(20000));
    const QJsonArray sockets = gateway->control("GET", "/ws/log").value("connections").toArray();
    ASSERT_FALSE(sockets.isEmpty());
    // This socket was the latest one opened, so its record is the last in the log. The recorded
    // reason tells an end by the gateway from a close by the client.
    EXPECT_EQ(sockets.last().toObject().value("closedBy").toString(), QStringLiteral("server-gone"));
    // The open list is checked as well as the closed record, since a socket logged as closed but
    // still listed as open would be counted as live.
    EXPECT_TRUE(gateway->control("GET", "/ws/log").value("open").toArray().isEmpty());
}

class DoubleFeedsTest : public LocalGatewayTest {
protected:
    RavlinFeedsClient feeds() { return RavlinFeedsClient(api(), wall); }

    // Follows the cursor from page to page until a page reports no more. A failed page is recorded
    // with EXPECT and ends the loop with what was gathered so far, because gtest's ASSERT macros
    // can't be used in a function that returns a value.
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

    // A member of the fixture, so one clock lives through the whole test while feeds() makes a new
    // client on each call.
    RealWallClock wall;
};

TEST_F(DoubleFeedsTest, TheMixedSessionsReadAsTheDesksRecords)
{
    const QJsonObject served = gateway->serveMixedSessions();
    ASSERT_FALSE(served.isEmpty());

    const auto inventory = finish(feeds().sessionInventory({}));
    ASSERT_TRUE(inventory);
    // Asserted and not merely expected, because the lines below index both sessions. The same
    // holds for the other size checks ahead of an index.
    ASSERT_EQ(inventory->sessions.size(), 2u);
    const InventorySession& chained = inventory->sessions[0];
    EXPECT_EQ(chained.aliases, std::vector<QString>{QStringLiteral("zorevu:chain-a")});
    // The detected Codex process: nothing but a process of the command-line tool, named by its key.
    const InventorySession& process = inventory->sessions[1];
    EXPECT_EQ(process.kind, InventoryKind::detectedProcess);
    EXPECT_EQ(process.engine.id, EngineId::codex);
    // With no native id, the process can be told from others only by the key made from its pid and
    // start time, checked below.
    EXPECT_FALSE(process.nativeId);
    EXPECT_EQ(process.observation, SessionObservation::unresolved);
    // Both optionals are tested here because the next line dereferences them.
    ASSERT_TRUE(process.pid && process.startedTs);
    // The cast to an integer makes arg() write plain digits with no fraction or exponent. Pid 4242
    // started at 1700000000 would give "process:codex:4242:1700000000".
    const QString processKey = QStringLiteral("process:codex:%1:%2").arg(*process.pid).arg(qint64(*process.startedTs));
    EXPECT_EQ(process.aliases, std::vector<QString>{processKey});

    const auto agents = finish(feeds().agents({}));
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 2u);
    // The agents feed gives this record two aliases, and they tie the three feeds together:
    // "zorevu:chain-a" is the alias in the inventory above, and "lane:chain-b" is found on the
    // first runtime session below. Dropping either one would break the chain.
    EXPECT_EQ((*agents)[0].aliases,
              (std::vector<QString>{QStringLiteral("zorevu:chain-a"), QStringLiteral("lane:chain-b")}));
    EXPECT_EQ((*agents)[1].kind, AgentKind::codex);
    EXPECT_EQ((*agents)[1].state, AgentState::unknown);
    // The key is the one built from the inventory's pid and start time, so both feeds have to name
    // the detected process identically.
    EXPECT_EQ((*agents)[1].aliases, std::vector<QString>{processKey});

    const std::vector<RuntimeSession> runtime = runtimeSessions();
    ASSERT_EQ(runtime.size(), 3u);
    EXPECT_EQ(runtime[0].identity.provider, QStringLiteral("managed-zorevu"));
    // Only the shared alias is looked for, so the session may carry further aliases without
    // failing the test.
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
    // Each setter takes a list, and the inner braces make it a list of one. The feed then serves
    // that one record, as the size checks below show.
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

    // The reset does not empty everything alike: inventory and agents come back with no records,
    // while the runtime sessions return to a set of five, counted over all pages.
    gateway->reset();
    EXPECT_TRUE(finish(feeds().sessionInventory({}))->sessions.empty());
    EXPECT_TRUE(finish(feeds().agents({}))->empty());
    EXPECT_EQ(runtimeSessions().size(), 5u);
}

// The scripted computer is one computer on the wire: every reading names it by the id it was
// scripted with, an answer that names it is taken, and the question answered leaves the feed.
TEST_F(LocalGatewayTest, TheScriptedComputerIsOneComputerUnderItsIdAndAnAnsweredQuestionLeavesTheFeed)
{
    // The id is compared as text from here on, so one spelling, the upper-case one, is used both
    // for scripting the computer and for every check.
    const QString id = upperUuidText(local.id);
    // Asserted, because without the scripted computer the checks below would run against whatever
    // the double served before.
    ASSERT_TRUE(gateway->control("POST", "/scripted/computer", QJsonObject{{"hostId", id}}).value("ok").toBool());
    RavlinAPI client = api();
    const auto status = finish(client.runtimeStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->hostId, id);
    const auto sessions = finish(client.runtimeSessions(std::nullopt));
    ASSERT_TRUE(sessions);
    // The loop below passes without checking anything when the list is empty, so an empty answer
    // has to fail here.
    ASSERT_FALSE(sessions->sessions.empty());
    for (const RuntimeSession& session : sessions->sessions)
        EXPECT_EQ(session.identity.hostId, id) << session.identity.nativeId.toStdString();

    // Reads the feed anew on each call and returns the row ids in feed order, checking on the way
    // that the feed and each of its rows name the same computer. A failed read is recorded and
    // gives an empty list, which then fails the caller's match too.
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
    // ElementsAre compares order as well as content, so this also fixes the order in which the
    // questions are listed.
    EXPECT_THAT(waiting(), testing::ElementsAre("q-currency", "q-refunds", "q-naming"));
    // Two ids are in play: the call below names the feed row, "q-currency", while the answer names
    // the question inside it, "q-currency-q". The answer is given by a choice alone, so its text
    // is an explicit null.
    const auto answer = JSONValue::fromQt(QJsonObject{
        {"operationId", "0b8a3c3e-0000-4000-8000-0000000000a1"}, {"hostId", id}, {"revision", "r1"},
        {"expiresAt", 1.9e12},
        {"answers", QJsonArray{QJsonObject{{"questionId", "q-currency-q"}, {"choiceIds", QJsonArray{"choice-0"}},
                                           {"text", QJsonValue::Null}}}}});
    const auto receipt = finish(client.answerAttention(QStringLiteral("q-currency"), answer));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->state, RuntimeOperationState::completed);
    // Checked through a second read of the feed and not through the receipt alone. Only the
    // answered row is gone, and the other two keep their order.
    EXPECT_THAT(waiting(), testing::ElementsAre("q-refunds", "q-naming"));

    // A reset forgets it: the double names its computer as before.
    gateway->reset();
    const auto after = finish(client.runtimeStatus());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->hostId, QStringLiteral("gw-double"));
}

// ---- the tokens a computer takes, and the computers started beside it --------------------------

class DoubleTokensTest : public LocalGatewayTest {
protected:
    // One request as a client with this bearer token (none: without one) sends it, answered by the
    // computer at `host`'s origin; its status, or 0 when no answer came.
    int statusOf(const Host& host, const QByteArray& method, const QString& path, const std::optional<QString>& token,
                 const std::optional<QByteArray>& body = std::nullopt)
    {
        GatewayRequest request =
            GatewayRequest::json(host.baseURL + path, method, body, std::chrono::seconds(30), 1 << 20);
        // With no token the header is left out altogether and not sent empty. pairedDevice()
        // depends on this, since a device claims its invitation before it has a token anyone
        // accepts.
        if (token)
            request.setHeader("Authorization", "Bearer " + token->toUtf8());
        // The transport comes from the hub, so a host other than `local` needs its certificate
        // registered through trustLoopbackOrigin() before the first call.
        GatewayDataTransport transport = hub.dataTransport(host);
        const auto answer = finish(transport(std::move(request), {}));
        // No HTTP answer has status 0, so callers can tell a computer that is gone from one that
        // refuses them with 401 or 403.
        return answer ? answer->status : 0;
    }

    QJsonObject jsonOf(const Host& host, const QString& path, const QString& token)
    {
        GatewayRequest request =
            GatewayRequest::json(host.baseURL + path, "GET", std::nullopt, std::chrono::seconds(30), 1 << 20);
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        GatewayDataTransport transport = hub.dataTransport(host);
        const auto answer = finish(transport(std::move(request), {}));
        // The status is not looked at. No answer, a body that is not JSON and a body that is not
        // an object all give an empty object, whose fields read as empty strings or zero sizes and
        // so fail the callers' comparisons.
        return answer ? QJsonDocument::fromJson(answer->body).object() : QJsonObject{};
    }

    // A device that claimed an invitation of the gateway, as the desk pairs one: its token.
    QString pairedDevice()
    {
        // Done before the invitation is made, so the computer already goes by the id that the
        // claim below sends as its hostId.
        gateway->nameDeviceComputer(upperUuidText(local.id));
        const QJsonObject invitation = gateway->control("POST", "/devices/invitation");
        // The claiming side makes the token and hands it over in the claim. Id128 writes the UUID
        // as 32 hex digits without braces or hyphens.
        const QString token = QStringLiteral("vt_device_") + QUuid::createUuid().toString(QUuid::Id128);
        const QJsonObject claim{{"code", invitation.value("code")}, {"hostId", upperUuidText(local.id)},
                                {"deviceToken", token}, {"name", "Phone"}};
        // A refused claim is recorded as a failure here, but the token is still returned, so later
        // checks with it would fail as well.
        EXPECT_EQ(statusOf(local, "POST", QStringLiteral("/v1/devices/claim"), std::nullopt,
                           QJsonDocument(claim).toJson(QJsonDocument::Compact)),
                  200);
        return token;
    }
};

// A paired device's token is taken where a computer serves its devices, and answered 403 where
// only its owner may act; a token nobody holds is answered 401 everywhere.
TEST_F(DoubleTokensTest, ADevicesTokenIsTakenOnlyOnTheRoutesAComputerServesToDevices)
{
    const QString device = pairedDevice();
    struct Route {
        QByteArray method;
        const char* path;
        bool servedToDevices;
    };
    const Route routes[] = {
        {"GET", "/v1/runtime/sessions", true},
        {"GET", "/v1/sessions/inventory", true},
        {"GET", "/v1/attention?limit=200", true},
        {"GET", "/v1/chat/requests", true},
        {"GET", "/v1/work", true},
        {"GET", "/v1/routing", true},
        {"POST", "/v1/devices/invitations", false},
        {"PUT", "/v1/routing", false},
        {"POST", "/v1/routing/reset", false},
        {"POST", "/v1/account-setup/attempts", false},
        {"PUT", "/v1/driver/config", false},
        {"POST", "/v1/brackwell/desk/execute", false},
        {"GET", "/v1/host/keep-awake", false},
        {"GET", "/v1/setup/phone-reachability", false},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.path);
        // Only the requests that change something carry a body, and it is an empty JSON object; a
        // GET is sent with none.
        const std::optional<QByteArray> body =
            route.method == "GET" ? std::nullopt : std::optional<QByteArray>(QByteArrayLiteral("{}"));
        const QString path = QString::fromLatin1(route.path);
        // Device and owner send the same method, path and body, so the token is the only
        // difference between the two statuses.
        const int asDevice = statusOf(local, route.method, path, device, body);
        const int asOwner = statusOf(local, route.method, path, gateway->token(), body);
        // The device has to get the owner's status, whatever that is, and not a 200. The table can
        // therefore hold routes whose answer to a bare request is something else.
        if (route.servedToDevices)
            EXPECT_EQ(asDevice, asOwner);
        else
            EXPECT_EQ(asDevice, 403);
        // Without the owner's checks, a route that answered 403 to everyone would pass for one
        // that refuses devices.
        EXPECT_NE(asOwner, 401);
        EXPECT_NE(asOwner, 403);
        // An unknown token gets 401 on the owner-only routes too, so the 403 above means a known
        // device without the right to act, not an unrecognized one.
        EXPECT_EQ(statusOf(local, route.method, path, QStringLiteral("vt_device_nobody"), body), 401);
    }
    // A revoked device is nobody's.
    const QString id = gateway->deviceState().value("devices").toArray().first().toObject().value("id").toString();
    // Only one device was paired in this test, so the first entry in the list is the one to
    // revoke. The owner's token does it.
    EXPECT_EQ(statusOf(local, "DELETE", QStringLiteral("/v1/devices/") + id, gateway->token()), 200);
    // The loop above read this same route with this same token, so the 401 comes from the
    // revocation.
    EXPECT_EQ(statusOf(local, "GET", QStringLiteral("/v1/runtime/sessions"), device), 401);
}

// The computers started beside the gateway are machines of their own: each answers at its own
// origin under its own certificate, for its own token alone, with its own identity and work; a
// seed gives the same machines again, and a reset ends them.
TEST_F(DoubleTokensTest, TheComputersStartedBesideItAreEachAMachineOfItsOwn)
{
    const std::vector<GatewayDouble::Computer> computers = gateway->startComputers(3, 7);
    ASSERT_EQ(computers.size(), 3u) << gateway->error().toStdString();
    // A set drops duplicates, so a size of 3 after the loop means that no two of the three
    // computers share the value.
    std::set<QString> ids, names, origins, tokens;
    std::set<QByteArray> certificates;
    std::set<QString> projects;
    for (const GatewayDouble::Computer& computer : computers) {
        SCOPED_TRACE(computer.name.toStdString());
        ids.insert(computer.hostId);
        names.insert(computer.name);
        origins.insert(computer.origin);
        tokens.insert(computer.token);
        certificates.insert(computer.certificate);
        EXPECT_TRUE(uuidFromText(computer.hostId).has_value());
        EXPECT_NE(computer.origin, gateway->origin(GatewayDouble::Listener::gateway));
        EXPECT_NE(computer.certificate, gateway->certificate(GatewayDouble::Certificate::pinned));

        // The host's local id is a fresh random UUID and not the computer's own id, so the hostId
        // read back below can only come from the computer.
        const Host host{QUuid::createUuid(), computer.name, computer.origin};
        // Has to come before the first request, because the requests below go out through the hub
        // to an origin it does not know yet.
        hub.trustLoopbackOrigin(computer.origin, computer.certificate);
        EXPECT_EQ(jsonOf(host, QStringLiteral("/v1/runtime/status"), computer.token).value("hostId").toString(),
                  computer.hostId);
        // Each of the three computers is tried with the tokens of the other two, six refusals in
        // all; the gateway's own token is tried after them.
        for (const GatewayDouble::Computer& other : computers)
            if (other.index != computer.index)
                EXPECT_EQ(statusOf(host, "GET", QStringLiteral("/v1/runtime/status"), other.token), 401);
        EXPECT_EQ(statusOf(host, "GET", QStringLiteral("/v1/runtime/status"), gateway->token()), 401);
        // Its questions and its work under its own names.
        const QJsonObject feed = jsonOf(host, QStringLiteral("/v1/attention?limit=200"), computer.token);
        EXPECT_EQ(feed.value("items").toArray().size(), 3);
        for (const QJsonValue row : feed.value("items").toArray())
            EXPECT_EQ(row.toObject().value("hostId").toString(), computer.hostId);
        QStringList named;
        for (const QJsonValue project : jsonOf(host, QStringLiteral("/v1/projects"), computer.token)
                                           .value("projects")
                                           .toArray())
            named << project.toObject().value("name").toString();
        EXPECT_EQ(named.size(), 2);
        // The two names are joined into one string, so the set compares pairs of projects. Two
        // computers may share one project name and still count as different.
        projects.insert(named.join(u','));
        // What reached it is in its own log, not in the gateway's.
        EXPECT_FALSE(gateway->requests(computer).isEmpty());
        // An invitation it makes names it.
        EXPECT_EQ(gateway->control(computer, "POST", "/devices/invitation").value("hostId").toString(),
                  computer.hostId);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(origins.size(), 3u);
    EXPECT_EQ(tokens.size(), 3u);
    EXPECT_EQ(certificates.size(), 3u);
    EXPECT_EQ(projects.size(), 3u);
    EXPECT_TRUE(gateway->requests().isEmpty()) << "the gateway itself was reached";

    // The same seed, the same machines; another seed, others.
    const std::vector<GatewayDouble::Computer> again = gateway->startComputers(3, 7);
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < again.size(); ++i) {
        // The repeat is checked on id, name and token. Origin and certificate are left out, so
        // nothing here promises that they come back the same.
        EXPECT_EQ(again[i].hostId, computers[i].hostId);
        EXPECT_EQ(again[i].name, computers[i].name);
        EXPECT_EQ(again[i].token, computers[i].token);
    }
    // Seed 8 is compared with seed 7 at the first place in both lists, so the difference comes
    // from the seed and not from the position.
    EXPECT_NE(gateway->startComputers(1, 8).front().hostId, computers.front().hostId);

    // A reset ends them.
    const GatewayDouble::Computer gone = gateway->startComputers(1, 7).front();
    // `gone` is a copy, so its origin and token can still be used once the reset has ended the
    // computer.
    gateway->reset();
    const Host host{QUuid::createUuid(), gone.name, gone.origin};
    hub.trustLoopbackOrigin(gone.origin, gone.certificate);
    // 0 and not 401: no answer came at all, although the token and the certificate are the ones
    // this computer was started with.
    EXPECT_EQ(statusOf(host, "GET", QStringLiteral("/v1/runtime/status"), gone.token), 0);
}

// A busy computer serves the work it was given beside the scripted computer's, read and decoded
// by the desk's own client, speaks on its live socket at its pace, and a question raised on it is
// on its feed, proven and first to expire, with a decisions delta on its socket.
TEST_F(DoubleTokensTest, ABusyComputerServesItsLoadAndSpeaksOnItsSocket)
{
    // The expected totals below are worked out from these fields, so a changed load carries
    // through to the checks.
    const GatewayDouble::Load load{.sessions = 40, .questions = 6, .cards = 120, .eventEveryMs = 200};
    const std::vector<GatewayDouble::Computer> computers = gateway->startComputers(2, 11, load);
    ASSERT_EQ(computers.size(), 2u) << gateway->error().toStdString();
    const GatewayDouble::Computer& busy = computers.back();
    const Host host{QUuid::createUuid(), busy.name, busy.origin};
    hub.trustLoopbackOrigin(busy.origin, busy.certificate);
    // jsonOf() gets the token as an argument, but api(host) is given only the host. The token is
    // therefore stored under the host's id before the first call through that client.
    ASSERT_TRUE(finish(secrets->set(busy.token, upperUuidText(host.id))));

    // The scripted computer's runtime sessions, its workers and the load's, in pages a real
    // gateway would serve.
    int runtimeSessions = 0;
    int pages = 0;
    std::optional<QString> after;
    for (;;) {
        const auto page = finish(api(host).runtimeSessions(after));
        ASSERT_TRUE(page);
        ++pages;
        runtimeSessions += int(page->sessions.size());
        if (!page->hasMore)
            break;
        after = page->nextCursor;
    }
    // With 40 sessions of load, everything still comes in a single page, and the loop above would
    // also have followed a second one.
    EXPECT_EQ(pages, 1);
    // At least 40 + 2 = 42 here, while the inventory below has to match exactly, at 40 + 3 = 43.
    EXPECT_GE(runtimeSessions, load.sessions + 2);
    RealWallClock wall;
    const auto inventory = finish(RavlinFeedsClient(api(host), wall).sessionInventory({}));
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->sessions.size(), std::size_t(load.sessions + 3));
    const QJsonArray questions = jsonOf(host, QStringLiteral("/v1/attention?limit=200"), busy.token).value("items").toArray();
    EXPECT_EQ(questions.size(), load.questions + 3);
    int cards = 0;
    // Each project holds its lanes as an object from lane to array of cards, so the total is the
    // sum of the array sizes over every lane of every project: 120 from the load and 7 others make
    // 127.
    for (const QJsonValue project : jsonOf(host, QStringLiteral("/v1/work"), busy.token).value("projects").toArray())
        for (const QJsonValue lane : project.toObject().value("lanes").toObject())
            cards += int(lane.toArray().size());
    EXPECT_EQ(cards, load.cards + 7);

    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [&](const QList<QSslError>& errors) {
        if (socket.sslConfiguration().peerCertificate().toDer() == busy.certificate)
            socket.ignoreSslErrors(errors);
    });
    std::vector<QString> types;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString& text) {
        types.push_back(QJsonDocument::fromJson(text.toUtf8()).object().value("t").toString());
    });
    QNetworkRequest request(QUrl(QString(busy.origin).replace(QStringLiteral("https:"), QStringLiteral("wss:")) +
                                 QStringLiteral("/v1/ws")));
    request.setRawHeader("Authorization", "Bearer " + busy.token.toUtf8());
    socket.open(request);
    const auto seen = [&](const QString& type) { return int(std::ranges::count(types, type)); };
    // Spinning runs the event loop, which is what delivers the socket's messages to the handler
    // above. The check is "at least 3" because more than one message can arrive between two looks.
    ASSERT_TRUE(spinUntil([&] { return seen(QStringLiteral("session.output")) >= 3; }))
        << "three events of a session's output, one every 200 ms";

    const QString raised = gateway->raiseQuestion(busy);
    ASSERT_FALSE(raised.isEmpty()) << gateway->error().toStdString();
    // Exactly one, so a delta sent before the question was raised, or sent twice, does not pass.
    ASSERT_TRUE(spinUntil([&] { return seen(QStringLiteral("decisions.delta")) == 1; })) << "the raised question's delta";
    const QJsonArray now = jsonOf(host, QStringLiteral("/v1/attention?limit=200"), busy.token).value("items").toArray();
    // Compared with the count read before the question was raised, and asserted because the last
    // row is read next.
    ASSERT_EQ(now.size(), questions.size() + 1);
    const QJsonObject row = now.last().toObject();
    EXPECT_EQ(row.value("id").toString(), raised);
    EXPECT_EQ(row.value("hostId").toString(), busy.hostId);
    EXPECT_GT(row.value("provenance").toObject().value("verifiedAt").toDouble(), 0);
    // None of the earlier questions has an expiry, so the raised one, which has, is the first to
    // expire without any times being compared.
    for (const QJsonValue other : questions)
        EXPECT_FALSE(other.toObject().contains("expiresAt"));
    EXPECT_TRUE(row.contains("expiresAt"));

    socket.close();
}

} // namespace
} // namespace pelorin::test
