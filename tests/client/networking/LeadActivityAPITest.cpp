#include "client/networking/LeadActivityAPI.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::GatewayDouble;
using ActivityFailure = LeadActivityAPI::Failure;
using ActivityReadError = LeadActivityAPI::ReadError;

ActivityFailure refusedBeforeSending()
{
    return TransportError{UrlError{UrlErrorCode::userAuthenticationRequired}};
}

QJsonObject toolEvent(const QString& id)
{
    return {{"kind", "tool"}, {"id", id}, {"at", "2026-12-16T10:00:00Z"}, {"tool", "shell"}, {"phase", "started"}};
}

class LeadActivityAPITest : public test::LocalGatewayTest {
protected:
    Expected<LeadActivityPage, ActivityFailure> readAfter(const Host& host, std::optional<QString> after)
    {
        return test::finish(LeadActivityAPI(host, secrets, hub.dataTransport(host)).read(std::move(after)));
    }
    Expected<LeadActivityPage, ActivityFailure> readAfter(std::optional<QString> after)
    {
        return readAfter(local, std::move(after));
    }

    static QJsonArray activityReads()
    {
        return gateway->control("GET", "/lead/activity-reads").value("reads").toArray();
    }
    static void setFeed(const QJsonObject& feed) { gateway->control("POST", "/lead/activity", feed); }
    static void arm(const QJsonObject& fault) { gateway->control("POST", "/lead/activity-fault", fault); }
};

struct ActivityQueryCase {
    const char* name;
    std::optional<QString> after;
    QString query;  // as it left the desk
};

class LeadActivityQueryTest : public LeadActivityAPITest,
                              public ::testing::WithParamInterface<ActivityQueryCase> {};

TEST_P(LeadActivityQueryTest, LimitComesFirstAndAfterOnlyWhenGiven)
{
    const ActivityQueryCase& c = GetParam();
    readAfter(c.after);
    const QJsonArray reads = activityReads();
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0]["query"].toString(), c.query);
    if (c.after)
        EXPECT_EQ(reads[0]["after"].toString(), *c.after);
    else
        EXPECT_TRUE(reads[0]["after"].isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, LeadActivityQueryTest,
    ::testing::Values(ActivityQueryCase{"none", std::nullopt, "limit=100"},
                      ActivityQueryCase{"a_cursor", QString("a0"), "limit=100&after=a0"},
                      ActivityQueryCase{"an_empty_cursor", QString(""), "limit=100&after="},
                      ActivityQueryCase{"a_cursor_with_query_characters", QString::fromUtf8("x y&z=\xC3\xA9/+#"),
                                        "limit=100&after=x%20y%26z%3D%C3%A9%2F%2B%23"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(LeadActivityAPITest, TheRequestIsAnAuthenticatedGetOfTheFeedWhateverTheBaseURLsSpacesAndSlashes)
{
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    for (const QString& baseURL : {origin, " " + origin + "//\n", origin + "/"}) {
        gateway->reset();
        Host host = local;
        host.baseURL = baseURL;
        const auto page = readAfter(host, std::nullopt);
        ASSERT_TRUE(page) << "base URL [" << baseURL.toStdString() << "]";
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(request["method"].toString(), "GET");
        EXPECT_EQ(request["url"].toString(), "/v1/lead/activity?limit=100");
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token());
        EXPECT_EQ(test::loggedHeader(request, "Accept"), "application/json");
        EXPECT_TRUE(request["body"].toString().isEmpty());
    }
}

// Stands for the double's own token, known only once the double runs.
const QString theDoublesToken = QStringLiteral("<the double's token>");

struct UnsentCase {
    const char* name;
    std::optional<QString> token;  // saved for the computer; none saves nothing
    bool sample;
    QString baseURL;  // empty: the double's
};

class LeadActivityUnsentTest : public LeadActivityAPITest, public ::testing::WithParamInterface<UnsentCase> {};

TEST_P(LeadActivityUnsentTest, NothingLeavesTheDesk)
{
    const UnsentCase& c = GetParam();
    Host host = c.sample ? Host::demo() : Host{QUuid::createUuid(), "Elsewhere", local.baseURL};
    if (!c.baseURL.isEmpty())
        host.baseURL = c.baseURL;
    if (c.token) {
        const QString token = *c.token == theDoublesToken ? gateway->token() : *c.token;
        ASSERT_TRUE(test::finish(secrets->set(token, upperUuidText(host.id))));
    }
    const auto page = readAfter(host, QString("a0"));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), refusedBeforeSending());
    EXPECT_TRUE(gateway->requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LeadActivityUnsentTest,
    ::testing::Values(UnsentCase{"no_saved_token", std::nullopt, false, {}},
                      UnsentCase{"an_empty_token", QString(""), false, {}},
                      UnsentCase{"a_token_that_would_split_its_header", QString("abc\r\nX-Other: 1"), false, {}},
                      UnsentCase{"the_sample_computer_with_a_token", theDoublesToken, true,
                                 {}},
                      UnsentCase{"an_address_validation_refuses", theDoublesToken, false,
                                 "ftp://127.0.0.1:1"},
                      UnsentCase{"an_address_with_a_path", theDoublesToken, false,
                                 "https://127.0.0.1:1/gateway"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(LeadActivityAPITest, AHubRefusalComesBackUnchanged)
{
    Host plain = local;
    plain.baseURL = "http://127.0.0.1:" + QString::number(gateway->port(GatewayDouble::Listener::gateway));
    ASSERT_TRUE(test::finish(secrets->set(gateway->token(), upperUuidText(plain.id))));
    const auto page = readAfter(plain, std::nullopt);
    ASSERT_FALSE(page);
    const auto* transport = std::get_if<TransportError>(&page.error());
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(std::holds_alternative<MacGatewayTransportHubFailure>(*transport));
    EXPECT_TRUE(gateway->requests().isEmpty());
}

struct StatusCase {
    const char* name;
    int status;  // 0: the double's own refusal of an unknown cursor
    std::optional<QString> after;
    std::optional<ActivityReadError> expected;  // none: the page fails to decode
};

class LeadActivityStatusTest : public LeadActivityAPITest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LeadActivityStatusTest, EachStatusHasOneMeaning)
{
    const StatusCase& c = GetParam();
    if (c.status != 0)
        arm({{"kind", "refuse"}, {"status", c.status}});
    const auto page = readAfter(c.after);
    ASSERT_FALSE(page);
    if (c.expected)
        EXPECT_EQ(page.error(), ActivityFailure(*c.expected));
    else
        EXPECT_TRUE(std::holds_alternative<DecodeError>(page.error()));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LeadActivityStatusTest,
    ::testing::Values(StatusCase{"unknown_cursor", 0, QString("a99"), ActivityReadError::invalidCursor},
                      StatusCase{"refused_cursor", 400, QString("a0"), ActivityReadError::invalidCursor},
                      StatusCase{"refused_empty_cursor", 400, QString(""), ActivityReadError::invalidCursor},
                      StatusCase{"refused_tail", 400, std::nullopt, ActivityReadError::unavailable},
                      StatusCase{"unauthorised", 401, QString("a0"), ActivityReadError::unavailable},
                      StatusCase{"missing", 404, QString("a0"), ActivityReadError::unavailable},
                      StatusCase{"conflict", 409, std::nullopt, ActivityReadError::unavailable},
                      StatusCase{"failed", 500, QString("a0"), ActivityReadError::unavailable},
                      StatusCase{"busy", 503, std::nullopt, ActivityReadError::unavailable},
                      StatusCase{"redirected", 307, std::nullopt, ActivityReadError::unavailable},
                      StatusCase{"no_content", 204, std::nullopt, std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(LeadActivityAPITest, PagesFollowTheCursorTheFeedHandsOut)
{
    const QJsonArray gaps{QJsonObject{{"kind", "incomplete_record"}, {"atOffset", 12}}};
    setFeed({{"events", QJsonArray{toolEvent("e1"), QJsonObject{{"kind", "tool"}, {"id", "e2"}}, toolEvent("e3")}},
             {"pageSize", 2},
             {"gaps", gaps},
             {"gapsTruncated", true}});
    const auto first = readAfter(std::nullopt);
    ASSERT_TRUE(first) << first.error().index();
    EXPECT_EQ(first->source, "local-rollout");
    EXPECT_EQ(first->threadId, "lead-thread");
    EXPECT_EQ(first->account, "lead-account");
    ASSERT_EQ(first->events.size(), 2u);
    EXPECT_EQ(first->events[0].tool, QString("shell"));
    EXPECT_EQ(first->events[1], (LeadActivityEvent{"tool", "e2", {}, {}, {}, {}, {}}));
    EXPECT_TRUE(first->hasMore);
    EXPECT_FALSE(first->cursorReset);
    EXPECT_TRUE(first->gapsTruncated);
    ASSERT_EQ(first->gaps.size(), 1u);
    EXPECT_EQ(first->gaps[0].kind, LeadHistoryGapKind::incompleteRecord);

    const auto second = readAfter(first->cursor);
    ASSERT_TRUE(second) << second.error().index();
    ASSERT_EQ(second->events.size(), 1u);
    EXPECT_EQ(second->events[0].id, "e3");
    EXPECT_FALSE(second->hasMore);

    arm({{"kind", "cursorReset"}});
    const auto reset = readAfter(second->cursor);
    ASSERT_TRUE(reset) << reset.error().index();
    EXPECT_TRUE(reset->cursorReset);
    EXPECT_EQ(reset->events.front().id, "e1");

    // Another conversation's page is still a page: the store is the one that refuses it.
    arm({{"kind", "otherThread"}});
    const auto other = readAfter(second->cursor);
    ASSERT_TRUE(other) << other.error().index();
    EXPECT_EQ(other->threadId, "another-thread");
}

TEST_F(LeadActivityAPITest, ABodyOfExactlyTwoMebibytesIsReadAndOneByteMoreIsNot)
{
    setFeed({{"events", QJsonArray{toolEvent("e1")}}});
    arm({{"kind", "size"}, {"size", 2097152}});
    const auto atCap = readAfter(std::nullopt);
    ASSERT_TRUE(atCap) << atCap.error().index();
    ASSERT_EQ(atCap->events.size(), 1u);
    EXPECT_EQ(atCap->events[0].id, "e1");

    arm({{"kind", "size"}, {"size", 2097153}});
    const auto past = readAfter(std::nullopt);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), ActivityFailure(ActivityReadError::unavailable));
}

TEST_F(LeadActivityAPITest, TheStoresReaderAsksForTheComputersRoadOnEveryCall)
{
    setFeed({{"events", QJsonArray{toolEvent("e1")}}});
    std::vector<Host> asked;
    bool deskGone = false;
    const LeadActivityReader reader = leadActivityReader([&](const Host& host) -> std::optional<LeadActivitySource> {
        asked.push_back(host);
        if (deskGone)
            return std::nullopt;
        return LeadActivitySource{secrets, hub.dataTransport(host)};
    });
    // The store's error of a read, or none for a page.
    const auto failed = [](const Expected<LeadActivityPage, LeadActivityReadError>& read) {
        return read ? std::nullopt : std::optional<ActivityReadError>(read.error());
    };

    const auto tail = test::finish(reader(local, std::nullopt));
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->events.at(0).id, "e1");
    EXPECT_EQ(failed(test::finish(reader(local, QString("a99")))), ActivityReadError::invalidCursor);
    arm({{"kind", "refuse"}, {"status", 400}});
    EXPECT_EQ(failed(test::finish(reader(local, std::nullopt))), ActivityReadError::unavailable);
    arm({{"kind", "refuse"}, {"status", 503}});
    EXPECT_EQ(failed(test::finish(reader(local, QString("a1")))), ActivityReadError::unavailable);
    EXPECT_EQ(activityReads().size(), 4);

    const Host unpaired{QUuid::createUuid(), "Unpaired", local.baseURL};
    EXPECT_EQ(failed(test::finish(reader(unpaired, std::nullopt))), ActivityReadError::unavailable);
    deskGone = true;
    EXPECT_EQ(failed(test::finish(reader(local, QString("a1")))), ActivityReadError::unavailable);
    EXPECT_EQ(activityReads().size(), 4);
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked.back(), local);
}

TEST(LeadActivityStoreErrorTest, OnlyTheCursorsRefusalIsToldApart)
{
    EXPECT_EQ(LeadActivityAPI::storeError(ActivityReadError::invalidCursor), ActivityReadError::invalidCursor);
    EXPECT_EQ(LeadActivityAPI::storeError(ActivityReadError::unavailable), ActivityReadError::unavailable);
    EXPECT_EQ(LeadActivityAPI::storeError(refusedBeforeSending()), ActivityReadError::unavailable);
    EXPECT_EQ(LeadActivityAPI::storeError(DecodeError{{}, "broken"}), ActivityReadError::unavailable);
}

} // namespace
} // namespace pelorin
