/*
 * Drives the client made by RavlinRuntimeClient::factory against the gateway double over TLS and
 * checks two things: what each call decodes to, and which requests the double recorded. SetUp
 * makes the local host trusted, then each test takes a client from makeAPI and runs its calls
 * through finish, which turns the event loop until the task ends. Request counts and query items
 * come from the double, so a call that should stay on this side is proved by an unchanged count.
 */
#include "client/store/RavlinRuntimeClient.h"

#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;

// One computer's runtime service through the gateway client, against the double over TLS.
class RavlinRuntimeClientTest : public test::GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        // A fatal assertion inside the base SetUp only leaves that function, so without this check
        // trustLocal would run for a gateway that did not come up.
        if (HasFatalFailure())
            return;
        trustLocal(hub, *secrets, local);
    }

    template <class T>
    T finish(QCoro::Task<T> task)
    {
        const auto outcome = started(std::move(task));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }, 20s));
        // The expectation above records a timeout but does not leave the function, and there may
        // be no T to return. Aborting ends the test process here instead of reading an empty
        // outcome below.
        if (!outcome->done)
            std::abort();
        return std::move(*outcome->value);
    }

    // The query items of every request the double saw on a path, in order.
    std::vector<QList<std::pair<QString, QString>>> queriesOf(const QString& path) const
    {
        std::vector<QList<std::pair<QString, QString>>> out;
        for (const QJsonValue& request : gateway->requests()) {
            // The double records a path with its query, such as /v1/runtime/sessions?limit=500. A
            // made-up origin in front turns it into an absolute URL that QUrl can split.
            const QUrl url(QStringLiteral("https://x") + request[QStringLiteral("url")].toString());
            if (url.path() == path)
                out.push_back(QUrlQuery(url).queryItems(QUrl::FullyDecoded));
        }
        return out;
    }

    VirtualClock clock{VirtualClock::defaultWallStart(), 2000ms};
    // Members are built in declaration order: the hub needs the clock above it, and makeAPI below
    // needs both the hub and the secrets.
    MacGatewayTransportHub hub{clock.monotonic()};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    Host local{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(test::GatewayDouble::Listener::gateway)};
    RuntimeStore::MakeAPI makeAPI = RavlinRuntimeClient::factory(hub, secrets);
};

TEST_F(RavlinRuntimeClientTest, ReadsStatusSessionsAndEventsPageByPage)
{
    const auto client = makeAPI(local);

    const auto status = finish(client->runtimeStatus());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->hostId, QStringLiteral("gw-double"));
    EXPECT_TRUE(status->ready);
    EXPECT_EQ(status->protocolVersion, 1);
    EXPECT_TRUE(status->capabilities.durableOperations && status->capabilities.eventReplay);

    // Sessions: the double serves two a page behind a cursor holding a "+".
    std::vector<QString> nativeIds;
    std::optional<QString> cursor;
    // The bound ends the loop even if hasMore stays set; the comparison of the collected ids would
    // then fail instead of the test hanging.
    for (int page = 0; page < 10; ++page) {
        const auto sessions = finish(client->runtimeSessions(cursor));
        ASSERT_TRUE(sessions.has_value());
        for (const RuntimeSession& session : sessions->sessions)
            nativeIds.push_back(session.identity.nativeId);
        if (!sessions->hasMore)
            break;
        cursor = sessions->nextCursor;
    }
    EXPECT_EQ(nativeIds, (std::vector<QString>{"s1", "s2", "s3", "s4", "s5"}));
    const auto sessionQueries = queriesOf(QStringLiteral("/v1/runtime/sessions"));
    // Five sessions at two a page take three requests: s1 and s2, s3 and s4, then s5. The first
    // has no cursor, so it carries the limit alone.
    ASSERT_EQ(sessionQueries.size(), 3u);
    EXPECT_EQ(sessionQueries[0], (QList<std::pair<QString, QString>>{{"limit", "500"}}));
    EXPECT_EQ(sessionQueries[1], (QList<std::pair<QString, QString>>{{"limit", "500"}, {"after", "after+2"}}));

    // Events: 1-3, the gap 4-6, then 7-9.
    const auto first = finish(client->runtimeEvents(0));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->events.size(), 3u);
    ASSERT_EQ(first->gaps.size(), 1u);
    EXPECT_EQ(first->gaps[0], (RuntimeEventGap{4, 6, RuntimeEventGapReason::evicted}));
    // The cursor moves past the gap, to 6, and not just to the last event received, 3. Asking
    // after 3 would report the same gap again; asking after 6 starts at event 7.
    EXPECT_EQ(first->nextCursor, 6);
    EXPECT_TRUE(first->hasMore);
    const auto second = finish(client->runtimeEvents(first->nextCursor));
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(second->events.size(), 3u);
    EXPECT_EQ(second->events.back().seq, 9);
    EXPECT_FALSE(second->hasMore);
    const auto eventQueries = queriesOf(QStringLiteral("/v1/runtime/events"));
    ASSERT_EQ(eventQueries.size(), 2u);
    EXPECT_EQ(eventQueries[1], (QList<std::pair<QString, QString>>{{"after_seq", "6"}, {"limit", "1000"}}));
}

TEST_F(RavlinRuntimeClientTest, SendsAnOperationOnceAndReadsItsReceiptBack)
{
    const auto client = makeAPI(local);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const RuntimeOperation operation{id,
                                     {QStringLiteral("gw-double"), QStringLiteral("acp"), QStringLiteral("s1"),
                                      QStringLiteral("1")},
                                     QStringLiteral("turn.send"),
                                     std::nullopt,
                                     1775000060000,
                                     JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("Hello")}})};

    const auto sent = finish(client->runtimeSubmit(operation));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->id, id);
    EXPECT_EQ(sent->state, RuntimeOperationState::accepted);
    const auto read = finish(client->runtimeReceipt(id));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, RuntimeOperationState::applied);

    const QJsonObject recorded = gateway->control("GET", "/runtime/operations");
    // Reading the receipt back must not count as a post, so the double still holds exactly one for
    // this id.
    EXPECT_EQ(recorded[QStringLiteral("posts")][id].toInt(), 1);
}

TEST_F(RavlinRuntimeClientTest, FailuresComeBackAsTheGatewayClientsErrors)
{
    const auto client = makeAPI(local);

    const auto unknown = finish(client->runtimeReceipt(QStringLiteral("no-such-operation")));
    ASSERT_FALSE(unknown.has_value());
    const auto* http = std::get_if<RavlinAPIError::Http>(&unknown.error().reason);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->status, 404);

    // An identifier that cannot be one path segment never leaves the desk.
    const auto before = gateway->requests().size();
    const auto dots = finish(client->runtimeReceipt(QStringLiteral("..")));
    ASSERT_FALSE(dots.has_value());
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Transport>(dots.error().reason));
    EXPECT_EQ(gateway->requests().size(), before);

    // An empty object is valid JSON but lacks the status fields, so the failure has to be a Decode
    // error and not an HTTP or Transport one.
    gateway->script(QJsonObject{{"path", "/v1/runtime/status"}, {"reply", QJsonObject{{"json", QJsonObject{}}}}});
    const auto undecodable = finish(client->runtimeStatus());
    ASSERT_FALSE(undecodable.has_value());
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(undecodable.error().reason));

    // Only the hub reaches a computer: a plain-http address is refused before anything is sent.
    const Host plain{QUuid::createUuid(), QStringLiteral("Plain"),
                     QStringLiteral("http://127.0.0.1:%1").arg(gateway->port(test::GatewayDouble::Listener::control))};
    const auto refused = finish(makeAPI(plain)->runtimeStatus());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Transport>(refused.error().reason));
    // The one extra request is the scripted status read. The refused plain-http call added none,
    // although its port belongs to the double's control listener.
    EXPECT_EQ(gateway->requests().size(), before + 1);
}

} // namespace
} // namespace pelorin
