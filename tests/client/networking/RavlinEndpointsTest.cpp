/*
 * Checks the endpoint builders by comparing the path and query they produce with literal expected
 * values, without any network. An identifier placed in a path must come out percent-encoded as one
 * segment, while query values stay raw in the endpoint. The tables also pin down which inputs
 * yield no endpoint at all, and how page limits are clamped or passed through.
 */
#include "client/networking/RavlinEndpoints.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pelorin {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the same
// namespace as RavlinEndpoint; inside the unnamed namespace below, failures could print raw bytes
// instead.
inline void PrintTo(const RavlinEndpoint& e, std::ostream* out)
{
    *out << e.path.toStdString();
    for (const QueryItem& item : e.query)
        *out << " " << item.name.toStdString() << "=" << item.value.value_or("<none>").toStdString();
}

namespace {

// Letters, digits and "-", ".", "_", "~" pass through and other characters become percent-encoded
// UTF-8 bytes, so é turns into %C3%A9.
TEST(RavlinEndpointsTest, AnIdentifierIsExactlyOneSegmentOrNone)
{
    struct Case {
        QString id;
        std::optional<QString> segment;
    };
    // Text that already looks encoded is encoded again: %2E%2E becomes %252E%252E, so decoding
    // once gives back the identifier and not a parent-directory step. Dots are refused only when
    // "." or ".." is the whole identifier; "../a" is accepted because its slash becomes %2F and
    // the result is still one segment.
    const Case cases[] = {
        {"a/b c", "a%2Fb%20c"},
        {"q-1._~", "q-1._~"},
        {"a+b", "a%2Bb"},
        {"a?b#c&d=e", "a%3Fb%23c%26d%3De"},
        {"%2E%2E", "%252E%252E"},
        {"...", "..."},
        {"./a", ".%2Fa"},
        {"../a", "..%2Fa"},
        {QString::fromUtf8("caf\xc3\xa9"), "caf%C3%A9"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RavlinEndpoints::segment(c.id), c.segment) << c.id.toStdString();
}

// Always sets a value, so q("cursor", "") expects a cursor that is present and empty, not a
// missing one.
QueryItem q(const char* name, const char* value)
{
    return {QString::fromLatin1(name), QString::fromUtf8(value)};
}

TEST(RavlinEndpointsTest, PathsAndQueries)
{
    namespace E = RavlinEndpoints;
    // The space and the plus show whether query values are left raw: the expected items hold "n 1"
    // and "g+2" exactly as given here. The first two fields appear in none of the expected
    // endpoints.
    const RuntimeIdentity target{"h", "managed-zorevu", "n 1", "g+2"};
    struct Case {
        const char* name;
        std::optional<RavlinEndpoint> endpoint;
        std::optional<RavlinEndpoint> expected;
    };
    // An absent optional adds no query item, whereas an empty cursor is still sent. leadHistory
    // clamps its limit to 1 through 100, so -5 and 0 give 1, 37 stays and 250 gives 100;
    // ownerRequestPage does no such clamping and keeps -1 and 0.
    const Case cases[] = {
        {"attention without cursor", E::attention(std::nullopt), RavlinEndpoint{"attention", {q("limit", "200")}}},
        {"attention with an empty cursor", E::attention(QString()),
         RavlinEndpoint{"attention", {q("limit", "200"), q("cursor", "")}}},
        {"attention detail", E::attentionDetail(u"a/b c", "r1"),
         RavlinEndpoint{"attention/a%2Fb%20c", {q("revision", "r1")}}},
        {"attention answer", E::attentionAnswer(u"a/b"), RavlinEndpoint{"attention/a%2Fb/answer", {}}},
        {"advice read", E::decisionAdvice(u"q1", "req-1"),
         RavlinEndpoint{"attention/q1/recommendation", {q("requestId", "req-1")}}},
        {"advice request", E::decisionAdviceRequest(u"q1"), RavlinEndpoint{"attention/q1/recommendation", {}}},
        {"runs", E::driverRuntimeRuns(), RavlinEndpoint{"driver/runtime/runs", {q("limit", "100")}}},
        {"run output", E::driverRuntimeOutput(u"r/1"), RavlinEndpoint{"driver/runtime/runs/r%2F1/output", {}}},
        {"managed history", E::managedHistory(target, std::nullopt),
         RavlinEndpoint{"runtime/managed/history",
                        {q("nativeId", "n 1"), q("generation", "g+2"), q("limit", "100")}}},
        {"managed history before 42", E::managedHistory(target, 42),
         RavlinEndpoint{"runtime/managed/history",
                        {q("nativeId", "n 1"), q("generation", "g+2"), q("limit", "100"), q("before_seq", "42")}}},
        {"managed approval keeps one segment", E::managedApproval(target, u"a/b c"),
         RavlinEndpoint{"runtime/managed/approvals/a%2Fb%20c", {q("nativeId", "n 1"), q("generation", "g+2")}}},
        {"owner receipt keeps one segment", E::ownerRequestReceipt(u"a/b"), RavlinEndpoint{"chat/requests/a%2Fb", {}}},
        {"owner decision", E::ownerRequestDecision(u"a/b"), RavlinEndpoint{"chat/requests/a%2Fb/decision", {}}},
        {"owner page passes numbers unchanged", E::ownerRequestPage(-1, 0),
         RavlinEndpoint{"chat/requests", {q("after_seq", "-1"), q("limit", "0")}}},
        {"sessions", E::runtimeSessions(std::nullopt), RavlinEndpoint{"runtime/sessions", {q("limit", "500")}}},
        {"sessions after a cursor", E::runtimeSessions(QString("c+1")),
         RavlinEndpoint{"runtime/sessions", {q("limit", "500"), q("after", "c+1")}}},
        {"events", E::runtimeEvents(0), RavlinEndpoint{"runtime/events", {q("after_seq", "0"), q("limit", "1000")}}},
        {"receipt", E::runtimeReceipt(u"op/1"), RavlinEndpoint{"runtime/operations/op%2F1", {}}},
        {"history limit 0", E::leadHistory(0, std::nullopt), RavlinEndpoint{"lead/history", {q("limit", "1")}}},
        {"history limit -5", E::leadHistory(-5, std::nullopt), RavlinEndpoint{"lead/history", {q("limit", "1")}}},
        {"history limit 250 with a cursor", E::leadHistory(250, QString("c")),
         RavlinEndpoint{"lead/history", {q("limit", "100"), q("before", "c")}}},
        {"history limit 37", E::leadHistory(37, std::nullopt), RavlinEndpoint{"lead/history", {q("limit", "37")}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.endpoint, c.expected) << c.name;
}

// Each builder that puts an identifier into its path must pass on the refusal, returning an empty
// optional instead of a path with a missing or dot segment.
TEST(RavlinEndpointsTest, EveryIdentifierRefusesDotSegmentsAndEmptiness)
{
    namespace E = RavlinEndpoints;
    const RuntimeIdentity target{"h", "p", "n", "g"};
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_FALSE(E::attentionDetail(id, "r")) << id.toStdString();
        EXPECT_FALSE(E::attentionAnswer(id));
        EXPECT_FALSE(E::decisionAdvice(id, "r"));
        EXPECT_FALSE(E::decisionAdviceRequest(id));
        EXPECT_FALSE(E::driverRuntimeOutput(id));
        EXPECT_FALSE(E::managedApproval(target, id));
        EXPECT_FALSE(E::ownerRequestReceipt(id));
        EXPECT_FALSE(E::ownerRequestDecision(id));
        EXPECT_FALSE(E::runtimeReceipt(id));
    }
}

// Here the identifiers travel in the query under a fixed path, so "conv/2" keeps its slash. The
// limit is clamped as for leadHistory: 250 becomes 100 and 0 becomes 1.
TEST(RavlinEndpointsTest, AProviderHistoryReadNamesAPlainProviderAndItsConversation)
{
    namespace E = RavlinEndpoints;
    // Hides the namespace-level q inside this test and takes a QString value directly.
    const auto q = [](const char* name, QString value) { return QueryItem{QString::fromLatin1(name), value}; };
    EXPECT_EQ(E::providerHistory("ondrel-lead", "acct 1", "conv/2", 250, QString("older+3")),
              (RavlinEndpoint{"lead/provider-history",
                              {q("providerId", "ondrel-lead"), q("accountId", "acct 1"), q("conversationId", "conv/2"),
                               q("limit", "100"), q("before", "older+3")}}));
    EXPECT_EQ(E::providerHistory("o", "a", "c", 0, std::nullopt),
              (RavlinEndpoint{"lead/provider-history",
                              {q("providerId", "o"), q("accountId", "a"), q("conversationId", "c"), q("limit", "1")}}));

    struct Case {
        QString provider;
        bool usable;
    };
    // A usable provider starts with an ASCII letter or digit, may go on with ".", "_" and "-", and
    // has 1 to 64 characters; the two rows of repeated "p" sit on either side of that length
    // limit.
    const Case providers[] = {
        {"velka-main", true},     {"A.b_c-9", true},     {"9", true},
        {QString(64, 'p'), true}, {QString(65, 'p'), false}, {"", false},
        {"ondrel lead", false},   {"-lead", false},      {".lead", false},
        {"lead/..", false},       {"léad", false},  {"lead&x=1", false},
    };
    for (const Case& c : providers) {
        EXPECT_EQ(E::usableProviderID(c.provider), c.usable) << c.provider.toStdString();
        // The builder has to agree with usableProviderID on every row, so a caller checking the
        // provider first gets the same answer.
        EXPECT_EQ(E::providerHistory(c.provider, "a", "c", 50, std::nullopt).has_value(), c.usable)
            << c.provider.toStdString();
    }
    // Account and conversation only have to be non-empty, as "acct 1" and "conv/2" above show.
    EXPECT_FALSE(E::providerHistory("ondrel-lead", "", "c", 50, std::nullopt));
    EXPECT_FALSE(E::providerHistory("ondrel-lead", "a", "", 50, std::nullopt));
}

// With no agent the agentId item is left out altogether; when one is given it comes last.
TEST(RavlinEndpointsTest, AnApprovalInputReadNamesItsSessionTurnApprovalAndAgentInOrder)
{
    namespace E = RavlinEndpoints;
    const auto q = [](const char* name, QString value) { return QueryItem{QString::fromLatin1(name), value}; };
    const RuntimeIdentity target{"h", "ondrel-lead", "n/1", "g 2"};
    EXPECT_EQ(E::approvalInput(target, "turn-1", "ap&1", std::nullopt),
              (RavlinEndpoint{"lead/approval-input",
                              {q("nativeId", "n/1"), q("generation", "g 2"), q("turnId", "turn-1"),
                               q("approvalId", "ap&1")}}));
    EXPECT_EQ(E::approvalInput(target, "t", "a", QString("agent-7")),
              (RavlinEndpoint{"lead/approval-input",
                              {q("nativeId", "n/1"), q("generation", "g 2"), q("turnId", "t"), q("approvalId", "a"),
                               q("agentId", "agent-7")}}));

    struct Case {
        const char* name;
        RuntimeIdentity target;
        QString turn;
        QString approval;
        std::optional<QString> agent;
    };
    // An agent that is given but empty refuses the whole read, unlike an absent one. Dropping it
    // silently would turn the request into one that names no agent.
    const Case unusable[] = {
        {"no native id", {"h", "p", "", "g"}, "t", "a", std::nullopt},
        {"no generation", {"h", "p", "n", ""}, "t", "a", std::nullopt},
        {"no turn", target, "", "a", std::nullopt},
        {"no approval", target, "t", "", std::nullopt},
        {"an empty agent", target, "t", "a", QString()},
    };
    for (const Case& c : unusable)
        EXPECT_FALSE(E::approvalInput(c.target, c.turn, c.approval, c.agent)) << c.name;
}

} // namespace
} // namespace pelorin
