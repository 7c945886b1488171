/*
 * Checks when an attention item may be answered and how the answer is written as JSON. A fixture
 * builds a detail that is accepted at a fixed time; the parameterized test changes a fresh copy of
 * it and expects a refusal. A separate test drops the item's expiry and adds secrets, and expects
 * acceptance. The last one encodes an answer, compares the parsed documents, and decodes single
 * answers with members left out.
 */
#include "client/models/AttentionAnswer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin {
namespace {

constexpr double now = 1775000000000;

// A detail that can be answered at `now`; each case below breaks one rule.
AttentionDetail answerable()
{
    AttentionDetail d;
    d.item.id = QStringLiteral("item-1");
    d.item.revision = QStringLiteral("r3");
    d.item.hostId = QStringLiteral("gw");
    d.item.kind = QStringLiteral("question");
    d.item.status = QStringLiteral("waiting");
    // The item expires 60 s ahead and the reply 30 s ahead, so moving either one to `now` tests
    // that expiry alone.
    d.item.expiresAt = now + 60000;
    d.transient = true;
    d.reply.kind = QStringLiteral("attention");
    d.reply.action = QStringLiteral("attention.answer");
    // The target repeats the item's host, id and revision as hostId, nativeId and generation; the
    // target cases break these one at a time.
    d.reply.target = RuntimeIdentity{QStringLiteral("gw"), QStringLiteral("attention"), QStringLiteral("item-1"),
                                     QStringLiteral("r3")};
    d.reply.revision = QStringLiteral("r3");
    d.reply.transientRequired = true;
    d.reply.expiresAt = now + 30000;
    AttentionQuestion q;
    q.id = QStringLiteral("q1");
    q.choices = {AttentionChoice{QStringLiteral("c1"), {}, {}, {}}, AttentionChoice{QStringLiteral("c2"), {}, {}, {}}};
    d.questions = {q};
    return d;
}

struct BreakCase {
    const char* name;
    std::function<void(AttentionDetail&)> change;
};

class CanAnswerTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CanAnswerTest, AnyBrokenRuleRefuses)
{
    // Guards the table: if the fixture itself were refused, the cases would pass without testing
    // their rules.
    ASSERT_TRUE(canAnswer(answerable(), now));
    AttentionDetail d = answerable();
    GetParam().change(d);
    EXPECT_FALSE(canAnswer(d, now));
}

// An expiry equal to `now` counts as expired, for the item and for the reply. Infinity lies after
// `now` and would pass a plain comparison, and NaN makes ordered comparisons false, so both need
// cases of their own. The case names become part of the test names, where GoogleTest accepts only
// letters, digits and underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Rules, CanAnswerTest,
    ::testing::Values(
        BreakCase{"not_waiting", [](auto& d) { d.item.status = QStringLiteral("answered"); }},
        BreakCase{"notice", [](auto& d) { d.item.kind = QStringLiteral("notice"); }},
        BreakCase{"item_expired", [](auto& d) { d.item.expiresAt = now; }},
        BreakCase{"truncated", [](auto& d) { d.truncated = true; }},
        BreakCase{"not_transient", [](auto& d) { d.transient = false; }},
        BreakCase{"reply_kind", [](auto& d) { d.reply.kind = QStringLiteral("chat"); }},
        BreakCase{"no_action", [](auto& d) { d.reply.action.reset(); }},
        BreakCase{"no_target", [](auto& d) { d.reply.target.reset(); }},
        BreakCase{"target_host", [](auto& d) { d.reply.target->hostId = QStringLiteral("other"); }},
        BreakCase{"target_provider", [](auto& d) { d.reply.target->provider = QStringLiteral("acp"); }},
        BreakCase{"target_item", [](auto& d) { d.reply.target->nativeId = QStringLiteral("item-2"); }},
        BreakCase{"target_revision", [](auto& d) { d.reply.target->generation = QStringLiteral("r2"); }},
        BreakCase{"reply_revision", [](auto& d) { d.reply.revision = QStringLiteral("r2"); }},
        BreakCase{"transient_not_required", [](auto& d) { d.reply.transientRequired.reset(); }},
        BreakCase{"reply_no_expiry", [](auto& d) { d.reply.expiresAt.reset(); }},
        BreakCase{"reply_expired", [](auto& d) { d.reply.expiresAt = now; }},
        BreakCase{"reply_expiry_infinite",
                  [](auto& d) { d.reply.expiresAt = std::numeric_limits<double>::infinity(); }},
        BreakCase{"reply_expiry_nan", [](auto& d) { d.reply.expiresAt = std::nan(""); }},
        BreakCase{"no_questions", [](auto& d) { d.questions.clear(); }},
        BreakCase{"repeated_question", [](auto& d) { d.questions.push_back(d.questions.front()); }},
        BreakCase{"repeated_choice",
                  [](auto& d) { d.questions.front().choices.push_back(d.questions.front().choices.front()); }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(CanAnswerTest, AnItemWithoutItsOwnExpiryAndWithSecretsCanBeAnswered)
{
    AttentionDetail d = answerable();
    // The item's expiry is optional, unlike the reply's, whose absence is refused in the table
    // above.
    d.item.expiresAt.reset();
    // Secrets, whether flagged on the detail or on the question, do not stop an answer.
    d.containsSecret = true;
    d.questions.front().isSecret = true;
    EXPECT_TRUE(canAnswer(d, now));
}

TEST(AttentionAnswerTest, WritesEveryMemberAndAnExplicitNullForAChoiceAnswer)
{
    const AttentionAnswer answer{QStringLiteral("OP"), QStringLiteral("gw"), QStringLiteral("r3"), 1775000030000,
                                 {{QStringLiteral("q1"), {QStringLiteral("c2")}, std::nullopt},
                                  {QStringLiteral("q2"), {}, QStringLiteral("typed")}}};
    const auto json = encodeJson(answer);
    ASSERT_TRUE(json);
    // Parsing both sides makes member order and spacing irrelevant, while a "text" that is null
    // still differs from one that is missing.
    EXPECT_EQ(QJsonDocument::fromJson(*json),
              QJsonDocument::fromJson(R"({"operationId":"OP","hostId":"gw","revision":"r3","expiresAt":1775000030000,
                 "answers":[{"questionId":"q1","choiceIds":["c2"],"text":null},
                            {"questionId":"q2","choiceIds":[],"text":"typed"}]})"));
    // An answer reads with "text" missing or null as a choice answer, and not without its choices.
    EXPECT_EQ(decodeJson<AttentionAnswer::Answer>(R"({"questionId":"q","choiceIds":["a"]})").value().text, std::nullopt);
    EXPECT_EQ(decodeJson<AttentionAnswer::Answer>(R"({"questionId":"q","choiceIds":[],"text":null})").value().text,
              std::nullopt);
    // "choiceIds" is required even beside typed text; a typed answer carries an empty array, as q2
    // does above.
    EXPECT_FALSE(decodeJson<AttentionAnswer::Answer>(R"({"questionId":"q","text":"t"})"));
}

} // namespace
} // namespace pelorin
