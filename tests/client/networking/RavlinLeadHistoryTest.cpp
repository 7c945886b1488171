#include "client/networking/RavlinLeadHistory.h"

#include "client/models/LeadHistoryFailure.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

class RavlinLeadHistoryTest : public test::LocalGatewayTest {
protected:
    Expected<LeadHistoryResponse, GatewayFailure> read(qint64 limit, std::optional<QString> before)
    {
        RavlinLeadHistory history(api());
        return test::finish(history.leadHistory(limit, std::move(before), {}));
    }
};

TEST_F(RavlinLeadHistoryTest, APageIsReadWithItsLimitAndCursor)
{
    script("/v1/lead/history",
           {{"json", QJsonObject{{"threadId", "t1"},
                                 {"account", "main"},
                                 {"source", "local-rollout"},
                                 {"olderCursor", "c0"},
                                 {"messages", QJsonArray{QJsonObject{{"id", "m1"},
                                                                     {"ordinal", 7},
                                                                     {"role", "assistant"},
                                                                     {"text", "Done."}}}}}}});
    const auto page = read(250, QStringLiteral("c1"));
    ASSERT_TRUE(page) << page.error().description.toStdString();
    EXPECT_EQ(page->threadId, "t1");
    EXPECT_EQ(page->source, "local-rollout");
    EXPECT_EQ(page->olderCursor, "c0");
    ASSERT_EQ(page->messages.size(), 1u);
    EXPECT_EQ(page->messages[0], (LeadHistoryMessage{"m1", 7, LeadMessageRole::assistant, "Done.", std::nullopt, false}));
    EXPECT_EQ(onlyRequest().value("url").toString(), QStringLiteral("/v1/lead/history?limit=100&before=c1"));
}

struct RefusalCase {
    const char* name;
    QJsonObject reply;
    std::optional<qint64> status;
    std::optional<QString> code;
    QString sentence;
};

class RavlinLeadHistoryRefusalTest : public RavlinLeadHistoryTest,
                                     public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RavlinLeadHistoryRefusalTest, AFailedReadKeepsTheComputersAnswer)
{
    script("/v1/lead/history", GetParam().reply);
    const auto page = read(50, std::nullopt);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().httpStatus, GetParam().status);
    EXPECT_EQ(LeadHistoryFailure::code(page.error()), GetParam().code);
    EXPECT_EQ(LeadHistoryFailure::message(page.error()), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RavlinLeadHistoryRefusalTest,
    ::testing::Values(
        RefusalCase{"access_revoked", {{"status", 403}, {"json", QJsonObject{{"code", "caller_access_revoked"}}}}, 403,
                    QStringLiteral("caller_access_revoked"),
                    QStringLiteral("This device's access to that computer was withdrawn.")},
        RefusalCase{"plain_text_500", {{"status", 500}, {"text", "Internal Server Error"}}, 500, std::nullopt,
                    QStringLiteral("Pelorin Desk couldn’t read this conversation from that computer.")},
        // A page without its thread fails as a whole, and a decoding failure carries no code.
        RefusalCase{"not_a_page", {{"json", QJsonObject{{"account", "main"}, {"messages", QJsonArray{}}}}},
                    std::nullopt, std::nullopt,
                    QStringLiteral("Pelorin Desk couldn’t read this conversation from that computer.")}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin
