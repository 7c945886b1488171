/*
 * Runs the history and approval-input reads against a scripted local gateway and checks both
 * sides: the request URL that was sent and the value or failure that came back. A test scripts the
 * reply for a path first, then starts the read and waits for it through test::finish. Reads with
 * unusable identifiers must fail before any request leaves. The parameterized part at the end
 * checks how failed reads turn into a status, a code and a sentence for the user.
 */
#include "client/networking/RavlinLeadHistory.h"

#include "client/models/LeadHistoryFailure.h"
#include "client/models/MainApprovalInput.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

class RavlinLeadHistoryTest : public test::LocalGatewayTest {
protected:
    // Waits for the result inside the function, so the local history object outlives the read it
    // started.
    Expected<LeadHistoryResponse, GatewayFailure> read(qint64 limit, std::optional<QString> before)
    {
        RavlinLeadHistory history(api());
        return test::finish(history.leadHistory(limit, std::move(before), {}));
    }
};

TEST_F(RavlinLeadHistoryTest, APageIsReadWithItsLimitAndCursor)
{
    // The limit of 250 asked for below reaches the gateway as 100, the upper bound the endpoint
    // builder applies.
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
    // An assertion, not an expectation, because the lines after it dereference the page.
    ASSERT_TRUE(page) << page.error().description.toStdString();
    EXPECT_EQ(page->threadId, "t1");
    EXPECT_EQ(page->source, "local-rollout");
    EXPECT_EQ(page->olderCursor, "c0");
    ASSERT_EQ(page->messages.size(), 1u);
    // The scripted message has only four fields; the last two members fall back to no value and
    // false.
    EXPECT_EQ(page->messages[0], (LeadHistoryMessage{"m1", 7, LeadMessageRole::assistant, "Done.", std::nullopt, false}));
    EXPECT_EQ(onlyRequest().value("url").toString(), QStringLiteral("/v1/lead/history?limit=100&before=c1"));
}

// The reply leaves out "source" and "olderCursor"; the page is still accepted, and its source
// reads "unknown".
TEST_F(RavlinLeadHistoryTest, AProviderPageIsReadForItsConversation)
{
    script("/v1/lead/provider-history",
           {{"json", QJsonObject{{"threadId", "conv 1"},
                                 {"account", "acct"},
                                 {"messages", QJsonArray{QJsonObject{{"id", "m2"},
                                                                     {"ordinal", 2},
                                                                     {"role", "user"},
                                                                     {"text", "Hi"}}}}}}});
    RavlinLeadHistory history(api());
    const auto page = test::finish(history.providerHistory(QStringLiteral("ondrel-lead"), QStringLiteral("acct"),
                                                           QStringLiteral("conv 1"), 50, QStringLiteral("c+1"), {}));
    ASSERT_TRUE(page) << page.error().description.toStdString();
    EXPECT_EQ(page->threadId, "conv 1");
    EXPECT_EQ(page->source, "unknown");
    ASSERT_EQ(page->messages.size(), 1u);
    EXPECT_EQ(page->messages[0].role, LeadMessageRole::user);
    // Query values are encoded when the URL is built: the space becomes %20 and the plus becomes
    // %2B, since many servers read a bare plus in a query as a space.
    EXPECT_EQ(onlyRequest().value("url").toString(),
              QStringLiteral("/v1/lead/provider-history?providerId=ondrel-lead&accountId=acct&conversationId=conv%201"
                             "&limit=50&before=c%2B1"));
}

TEST_F(RavlinLeadHistoryTest, AnUnusableProviderOrConversationSendsNothing)
{
    RavlinLeadHistory history(api());
    const struct {
        const char* provider;
        const char* account;
        const char* conversation;
    } cases[] = {{"ondrel lead", "acct", "c"}, {"ondrel-lead", "", "c"}, {"ondrel-lead", "acct", ""}};
    // Each row spoils one identifier and keeps the other two usable. The failure has no HTTP
    // status because there was no reply to take one from.
    for (const auto& c : cases) {
        const auto page = test::finish(history.providerHistory(c.provider, c.account, c.conversation, 50,
                                                               std::nullopt, {}));
        ASSERT_FALSE(page) << c.provider;
        EXPECT_FALSE(page.error().httpStatus);
    }
    // Checked after the loop, so one look covers all the rows.
    EXPECT_TRUE(gateway->requests().isEmpty());
}

// The input comes back as nested JSON with its types kept, the number 2 included, and the
// truncation flag is carried along with it.
TEST_F(RavlinLeadHistoryTest, AnApprovalsWholeInputIsReadForItsSessionAndTurn)
{
    script("/v1/lead/approval-input",
           {{"json", QJsonObject{{"approvalId", "ap 1"},
                                 {"input", QJsonObject{{"command", "make"}, {"args", QJsonArray{"-j", 2}}}},
                                 {"inputTruncated", true}}}});
    RavlinLeadHistory history(api());
    const RuntimeIdentity target{"gw", "ondrel-lead", "ondrel-lead-1", "3"};
    const auto read = test::finish(history.readApprovalInput(target, QStringLiteral("turn-1"), QStringLiteral("ap 1"),
                                                             QStringLiteral("agent/2"), {}));
    ASSERT_TRUE(read) << read.error().description.toStdString();
    EXPECT_EQ(*read, (MainApprovalInput{"ap 1",
                                        JSONValue::objectOf({{"command", "make"},
                                                             {"args", JSONValue(JSONValue::Array{"-j", 2})}}),
                                        true}));
    const QJsonObject sent = onlyRequest();
    EXPECT_EQ(sent.value("method").toString(), QStringLiteral("GET"));
    // Only the native id and generation of the target appear in the URL; the slash in "agent/2" is
    // sent as %2F.
    EXPECT_EQ(sent.value("url").toString(),
              QStringLiteral("/v1/lead/approval-input?nativeId=ondrel-lead-1&generation=3&turnId=turn-1"
                             "&approvalId=ap%201&agentId=agent%2F2"));
}

TEST_F(RavlinLeadHistoryTest, AnApprovalInputReadWithAnEmptyIdentifierSendsNothing)
{
    RavlinLeadHistory history(api());
    const RuntimeIdentity target{"gw", "ondrel-lead", "n", "1"};
    // The last row holds an optional that contains an empty string, which is refused, whereas
    // std::nullopt is a valid way to name no agent.
    const struct {
        RuntimeIdentity target;
        QString turn;
        QString approval;
        std::optional<QString> agent;
    } cases[] = {{RuntimeIdentity{"gw", "ondrel-lead", "", "1"}, "t", "a", std::nullopt},
                 {target, "", "a", std::nullopt},
                 {target, "t", "", std::nullopt},
                 {target, "t", "a", QString()}};
    for (const auto& c : cases) {
        const auto read = test::finish(history.readApprovalInput(c.target, c.turn, c.approval, c.agent, {}));
        ASSERT_FALSE(read);
        EXPECT_FALSE(read.error().httpStatus);
    }
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(RavlinLeadHistoryTest, AnApprovalInputReadFollowsNoRedirectAndRefusesAWrongShape)
{
    RavlinLeadHistory history(api());
    const RuntimeIdentity target{"gw", "ondrel-lead", "n", "1"};
    // The redirect points at a second listener. The read must end with the 307 itself as its
    // failure, and that listener must see no request, so the identifiers in the query never reach
    // another host.
    script("/v1/lead/approval-input",
           {{"status", 307}, {"redirect", QJsonObject{{"to", "foreign"}, {"path", "/v1/lead/approval-input"}}}});
    const auto redirected = test::finish(history.readApprovalInput(target, "t", "a", std::nullopt, {}));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().httpStatus, 307);
    EXPECT_TRUE(gateway->requestsAt(test::GatewayDouble::Listener::foreign).isEmpty());

    // Scripts the same path again for the second read. This reply arrives, but its input is a
    // string and not an object, and the resulting failure carries no HTTP status.
    script("/v1/lead/approval-input", {{"json", QJsonObject{{"approvalId", "a"}, {"input", "x"}}}});
    const auto shapeless = test::finish(history.readApprovalInput(target, "t", "a", std::nullopt, {}));
    ASSERT_FALSE(shapeless);
    EXPECT_FALSE(shapeless.error().httpStatus);
}

// An empty status or code means the failure must have none, not that the check is skipped.
struct RefusalCase {
    const char* name;
    QJsonObject reply;
    std::optional<qint64> status;
    std::optional<QString> code;
    QString sentence;
};

class RavlinLeadHistoryRefusalTest : public RavlinLeadHistoryTest,
                                     public ::testing::WithParamInterface<RefusalCase> {};

// Compares the status kept in the failure, the code taken from it and the sentence shown for it,
// so a change to any one of them is caught separately.
TEST_P(RavlinLeadHistoryRefusalTest, AFailedReadKeepsTheComputersAnswer)
{
    script("/v1/lead/history", GetParam().reply);
    const auto page = read(50, std::nullopt);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().httpStatus, GetParam().status);
    EXPECT_EQ(LeadHistoryFailure::code(page.error()), GetParam().code);
    EXPECT_EQ(LeadHistoryFailure::message(page.error()), GetParam().sentence);
}

// A known code selects its own sentence, while a 500 with a plain text body has no code and gets
// the general one. The case names become part of the test names, where GoogleTest allows only
// letters, digits and underscores and requires them to be unique.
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
