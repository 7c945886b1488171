// The managed runtime's three reads against the gateway double over real TLS on 127.0.0.1: what
// each asks for, in which order its query goes, and how a reply that is no record, a refusal and
// the sample computer come back.

#include "client/networking/RavlinManagedRuntime.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::managed_runtime_tls_test {
namespace {

using namespace Qt::StringLiterals;

// The tests share one static gateway double. Each scripts its state through control calls, runs a
// read to its end with test::finish, then checks the decoded result and the double's request log.
// Control calls don't appear in that log, so exact counts of requests hold even after a setup.
class RavlinManagedRuntimeTest : public test::LocalGatewayTest {
protected:
    RavlinManagedRuntime runtime() { return RavlinManagedRuntime(api()); }

    static QJsonObject control(const QByteArray& method, const QByteArray& path, const QJsonObject& body = {})
    {
        return gateway->control(method, path, body);
    }

    // One managed session "m1" of generation "1" on turn "t1", with a transcript of `messages`.
    static void oneSession(int messages)
    {
        control("POST", "/managed/sessions",
                {{"sessions", QJsonArray{QJsonObject{{"nativeId", "m1"}, {"turnId", "t1"}}}}});
        control("POST", "/managed/transcript", {{"nativeId", "m1"}, {"count", messages}});
    }

    // Gives the raw URLs in the order they were logged, query included, so a comparison also fails
    // when the parameters change places.
    static QStringList requestedUrls()
    {
        QStringList urls;
        for (const auto& request : gateway->requests())
            urls.append(request.toObject().value("url").toString());
        return urls;
    }

    // The native id and generation must match what oneSession sets up, or the double refuses the
    // read. The unknown-session test relies on this by changing the generation alone.
    const RuntimeIdentity session{u"gw-double"_s, u"managed-zorevu"_s, u"m1"_s, u"1"_s};
};

TEST_F(RavlinManagedRuntimeTest, OptionsAreOneAuthenticatedGet)
{
    // The two accounts differ on purpose: the first names no models and the second has its own
    // list. The reset time ends in .5, so a value cut to an integer on the way would fail the
    // exact comparison below.
    control("POST", "/managed/options",
            {{"accounts", QJsonArray{QJsonObject{{"name", "default"}},
                                     QJsonObject{{"name", "work"}, {"models", QJsonArray{"opus"}}}}},
             {"projects", QJsonArray{QJsonObject{{"slug", "pelorin"}, {"name", "Pelorin"}}}},
             {"models", QJsonArray{"sonnet"}},
             {"modelSelection", "account-default"},
             {"zorevuSetup", "usage_limit"},
             {"zorevuResetsAt", 1775000000000.5}});

    const auto options = test::finish(runtime().managedOptions({}));
    ASSERT_TRUE(options) << options.error().description.toStdString();
    EXPECT_EQ(options->accounts.size(), 2u);
    EXPECT_EQ(options->accounts[1].models, (std::vector<QString>{u"opus"_s}));
    EXPECT_EQ(options->zorevuSetup, u"usage_limit"_s);
    EXPECT_EQ(options->zorevuResetsAt, 1775000000000.5);

    const QJsonObject request = onlyRequest();
    EXPECT_EQ(request.value("method").toString(), "GET");
    EXPECT_EQ(request.value("url").toString(), "/v1/runtime/managed/options");
    EXPECT_EQ(test::loggedHeader(request, "authorization"), "Bearer " + gateway->token());
    EXPECT_EQ(test::loggedHeader(request, "accept"), "application/json");
}

TEST_F(RavlinManagedRuntimeTest, HistoryPagesBackwardsWithItsQueryInOrder)
{
    // With 150 messages and a page of 100, the newest page holds 51 to 150 and the older one the
    // remaining 1 to 50.
    oneSession(150);

    const auto newest = test::finish(runtime().managedHistory(session, std::nullopt, {}));
    ASSERT_TRUE(newest) << newest.error().description.toStdString();
    EXPECT_EQ(newest->identity, session);
    ASSERT_EQ(newest->messages.size(), 100u);
    EXPECT_EQ(newest->messages.front().seq, 51);
    EXPECT_EQ(newest->messages.back().seq, 150);
    EXPECT_EQ(newest->nextCursor, 51);
    EXPECT_TRUE(newest->hasMore);

    // The cursor goes back unchanged and is exclusive: 51 was the oldest message on the first
    // page, and the second page ends at 50, so no message comes twice.
    const auto older = test::finish(runtime().managedHistory(session, newest->nextCursor, {}));
    ASSERT_TRUE(older) << older.error().description.toStdString();
    ASSERT_EQ(older->messages.size(), 50u);
    EXPECT_EQ(older->messages.front().seq, 1);
    EXPECT_EQ(older->messages.back().seq, 50);
    EXPECT_FALSE(older->hasMore);

    // The host id and provider stay home; before_seq goes only when given.
    EXPECT_EQ(requestedUrls(),
              (QStringList{u"/v1/runtime/managed/history?nativeId=m1&generation=1&limit=100"_s,
                           u"/v1/runtime/managed/history?nativeId=m1&generation=1&limit=100&before_seq=51"_s}));
}

TEST_F(RavlinManagedRuntimeTest, ApprovalDetailsAreReadByTheirEncodedId)
{
    oneSession(0);
    control("POST", "/managed/approval",
            {{"nativeId", "m1"},
             {"approval", QJsonObject{{"aid", "a 1/é"}, {"expiresAt", 1775000600000.0}}},
             {"input", QJsonObject{{"command", "ls /tmp"}}}});

    // The id tests the path encoding. Its space becomes %20, its slash %2F so that it stays inside
    // one path segment, and its é the two UTF-8 bytes %C3%A9.
    const auto details = test::finish(runtime().managedApproval(session, u"a 1/é"_s, {}));
    ASSERT_TRUE(details) << details.error().description.toStdString();
    EXPECT_EQ(details->approval.aid, u"a 1/é"_s);
    // The scripted approval carries no turn, so this value comes from the session that oneSession
    // registered.
    EXPECT_EQ(details->turnId, u"t1"_s);
    EXPECT_EQ(details->input, JSONValue::objectOf({{u"command"_s, JSONValue(u"ls /tmp"_s)}}));
    EXPECT_EQ(onlyRequest().value("url").toString(),
              "/v1/runtime/managed/approvals/a%201%2F%C3%A9?nativeId=m1&generation=1");
}

TEST_F(RavlinManagedRuntimeTest, AReplyThatIsNoRecordOrARefusalFailsWithItsSentence)
{
    oneSession(3);
    // A page without hasMore is no page.
    script("/v1/runtime/managed/history",
           {{"json", QJsonObject{{"identity", QJsonObject{{"hostId", "gw-double"}, {"provider", "managed-zorevu"},
                                                          {"nativeId", "m1"}, {"generation", "1"}}},
                                 {"messages", QJsonArray{}}}}});
    // The identity matches and the empty message list is well formed, which leaves the absent
    // field as the cause. Such an error has a description but no HTTP status, which sets it apart
    // from a refusal.
    const auto undecodable = test::finish(runtime().managedHistory(session, std::nullopt, {}));
    ASSERT_FALSE(undecodable);
    EXPECT_FALSE(undecodable.error().httpStatus);
    EXPECT_FALSE(undecodable.error().description.isEmpty());

    // A session the computer does not know is refused with its status and body.
    const RuntimeIdentity unknown{u"gw-double"_s, u"managed-zorevu"_s, u"m1"_s, u"2"_s};
    // The native id is known, but its generation is "2" where the double has "1". A matching id
    // alone is therefore not enough to reach a session.
    const auto refused = test::finish(runtime().managedApproval(unknown, u"a1"_s, {}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().httpStatus, 404);
    EXPECT_TRUE(refused.error().body.contains(u"unknown_session"_s)) << refused.error().body.toStdString();
    EXPECT_FALSE(refused.error().description.isEmpty());
}

TEST_F(RavlinManagedRuntimeTest, TheSampleComputerIsNeverAsked)
{
    // The demo host is paired with a transport that does reach the double. A request that slipped
    // through would thus be logged, and the empty log at the end shows that the runtime stopped
    // before sending.
    RavlinManagedRuntime sample(RavlinAPI(Host::demo(), secrets, hub.dataTransport(local)));
    const auto options = test::finish(sample.managedOptions({}));
    const auto history = test::finish(sample.managedHistory(session, 5, {}));
    const auto details = test::finish(sample.managedApproval(session, u"a1"_s, {}));
    ASSERT_FALSE(options);
    ASSERT_FALSE(history);
    ASSERT_FALSE(details);
    EXPECT_FALSE(options.error().httpStatus);
    EXPECT_FALSE(options.error().description.isEmpty());
    // The errors are compared whole, so the three reads must refuse the sample computer in the
    // same way, description included.
    EXPECT_EQ(history.error(), options.error());
    EXPECT_EQ(details.error(), options.error());
    EXPECT_TRUE(gateway->requests().isEmpty());
}

} // namespace
} // namespace pelorin::managed_runtime_tls_test
