/*
 * Checks that saved decision advice survives reading and writing, that broken records are refused,
 * and how its mode is read. One complete JSON record serves the round trip, while the refusal
 * table spoils one thing per row in a shorter record. The mode has its own coder, which the last
 * test passes in directly.
 */
#include "client/models/SavedDecisionAdvice.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

const char* const full = R"({"hostID":"aaaaaaaa-0000-4000-8000-000000000001","baseURL":"https://a.example","itemID":"i1",
 "request":{"revision":"r1","questionId":"q1","requestId":"R1"},
 "receipt":{"requestId":"R1","itemId":"i1","revision":"r1","questionId":"q1","state":"completed",
  "recommendation":{"choiceId":"suggestion-0","reason":"why","source":"velka"},"createdAt":1.5,"updatedAt":2,
  "summary":"s","suggestedAnswers":[{"id":"suggestion-0","label":"L","text":"T","description":"D"}]},
 "message":"m","retryAllowed":false,"mode":{"suggestedAnswers":{},"extra":1},"unknown":true})";

TEST(SavedDecisionAdviceTest, ReadsAndWritesEveryField)
{
    const auto advice = decodeJson<SavedDecisionAdvice>(QByteArray(full));
    ASSERT_TRUE(advice) << advice.error().message().toStdString();
    // The stored text is in lower case and the expected one in upper case; QUuid compares the
    // value, not the spelling.
    EXPECT_EQ(advice->hostID, QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001")));
    EXPECT_EQ(advice->id(), QStringLiteral("R1"));
    EXPECT_EQ(advice->retryAllowed, false) << "a stored false reads back as false";
    // The stored mode also has a key named extra, which is ignored like the top-level key unknown.
    // The one known key still decides the mode.
    EXPECT_EQ(advice->mode, DecisionAdviceMode::suggestedAnswers());
    ASSERT_TRUE(advice->receipt);
    EXPECT_EQ(advice->receipt->updatedAt, 2.0);
    EXPECT_EQ(*decode<SavedDecisionAdvice>(*encode(*advice)), *advice);
}

TEST(SavedDecisionAdviceTest, RefusesWhatBreaksTheRecord)
{
    // In order: no hostID, a hostID that is no UUID, a number as baseURL, a request without
    // requestId, a mode with no case, and a mode with two cases at once.
    const char* const bad[] = {
        R"({"baseURL":"b","itemID":"i","request":{"revision":"r","questionId":"q","requestId":"x"}})",
        R"({"hostID":"nope","baseURL":"b","itemID":"i","request":{"revision":"r","questionId":"q","requestId":"x"}})",
        R"({"hostID":"aaaaaaaa-0000-4000-8000-000000000001","baseURL":1,"itemID":"i","request":{"revision":"r","questionId":"q","requestId":"x"}})",
        R"({"hostID":"aaaaaaaa-0000-4000-8000-000000000001","baseURL":"b","itemID":"i","request":{"revision":"r","questionId":"q"}})",
        R"({"hostID":"aaaaaaaa-0000-4000-8000-000000000001","baseURL":"b","itemID":"i","request":{"revision":"r","questionId":"q","requestId":"x"},"mode":{}})",
        R"({"hostID":"aaaaaaaa-0000-4000-8000-000000000001","baseURL":"b","itemID":"i","request":{"revision":"r","questionId":"q","requestId":"x"},"mode":{"existingChoices":{"_0":[]},"suggestedAnswers":{}}})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(decodeJson<SavedDecisionAdvice>(QByteArray(text))) << text;
}

TEST(SavedDecisionAdviceTest, ChoiceIdsCollapseAndCompareAsASet)
{
    // Three ids with choice-1 given twice must end as two, and equal the same ids listed in
    // another order.
    const auto a = decodeJson<DecisionAdviceMode>(QByteArray(R"({"existingChoices":{"_0":["choice-1","choice-0","choice-1"]}})"),
                                                  DecisionAdviceModeCoder{});
    const auto b = decodeJson<DecisionAdviceMode>(QByteArray(R"({"existingChoices":{"_0":["choice-0","choice-1"]}})"),
                                                  DecisionAdviceModeCoder{});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->choiceIds.size(), 2u);
    // An object without a case key is an error, not a default mode.
    const auto empty = decodeJson<DecisionAdviceMode>(QByteArray("{}"), DecisionAdviceModeCoder{});
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().message().contains(QStringLiteral("Invalid number of keys found, expected one.")));
}

} // namespace
} // namespace pelorin
