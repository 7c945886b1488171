/*
 * Checks the plain values that the viewport's decisions rest on: the starting state, the signature
 * that tells one set of messages from another, the position arithmetic and the scroll targets.
 * Nothing here runs over time; values are built and compared. The signature and token tests share
 * twoMessages as their reference and alter copies of it.
 */
#include "desktop/conversation/ConversationViewport.h"
#include "desktop/conversation/ConversationViewportState.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

LeadHistoryMessage said(const char* id, qint64 ordinal, const char* text = "hello",
                        LeadMessageRole role = LeadMessageRole::assistant)
{
    return LeadHistoryMessage{QString::fromUtf8(id), ordinal, role, QString::fromUtf8(text), std::nullopt, false};
}

// The ordinals start at 4 so that the count (2), the oldest (4) and the newest (5) are three
// different numbers and cannot be mixed up unnoticed.
const std::vector<LeadHistoryMessage> twoMessages{said("a", 4), said("b", 5)};

TEST(ConversationViewportTest, AStoreStartsFollowingWithNothingMeasured)
{
    const ConversationViewportState initial;
    // observe() names a measurement initialLayout when none came before, so a new state has to
    // start without metrics.
    EXPECT_FALSE(initial.metrics);
    EXPECT_EQ(initial.signature, ConversationContentSignature::empty());
    EXPECT_TRUE(initial.follows);
    EXPECT_FALSE(initial.settlingUntil);
    EXPECT_FALSE(initial.restoring);
    EXPECT_FALSE(initial.readerInputSinceMeasurement);
}

TEST(ConversationViewportTest, TheEmptySignatureIsThatOfNoMessagesAndNoSource)
{
    const auto& empty = ConversationContentSignature::empty();
    EXPECT_EQ(empty.count, 0);
    EXPECT_FALSE(empty.oldestOrdinal);
    EXPECT_FALSE(empty.newestOrdinal);
    EXPECT_EQ(empty, ConversationContentSignature({}, std::nullopt));
    EXPECT_NE(empty, ConversationContentSignature({}, QString()));  // an empty source is still a source
}

TEST(ConversationViewportTest, ASignatureCountsAndBracketsTheMessages)
{
    const ConversationContentSignature signature(twoMessages, QStringLiteral("local-rollout"));
    EXPECT_EQ(signature.count, 2);
    EXPECT_EQ(signature.oldestOrdinal, 4);
    EXPECT_EQ(signature.newestOrdinal, 5);
    // Compared with a second computation and not with a literal, so the way the token is built may
    // change without touching this test.
    EXPECT_EQ(signature.contentToken, ConversationContentSignature::contentTokenOf(twoMessages));
    EXPECT_EQ(signature, ConversationContentSignature(twoMessages, QStringLiteral("local-rollout")));
    // The messages and their token are the same here. The source alone makes the signatures
    // differ, since contentTokenOf() is given just the messages.
    EXPECT_NE(signature, ConversationContentSignature(twoMessages, QStringLiteral("velka-main")));
}

struct TokenCase {
    const char* name;
    std::vector<LeadHistoryMessage> messages;
    bool sameToken;
};

class ContentTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ContentTokenTest, EverythingButTheTimeTakesPart)
{
    // Comparing the result of == with the expected flag lets one test body cover both the changes
    // that must show and the one that must not.
    EXPECT_EQ(ConversationContentSignature::contentTokenOf(GetParam().messages)
                  == ConversationContentSignature::contentTokenOf(twoMessages),
              GetParam().sameToken);
}

std::vector<LeadHistoryMessage> changed(auto change)
{
    // Works on a copy, because twoMessages stays the reference that the altered lists are compared
    // with.
    auto messages = twoMessages;
    change(messages);
    return messages;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ContentTokenTest,
    ::testing::Values(
        TokenCase{"unchanged", twoMessages, true},
        TokenCase{"time", changed([](auto& m) { m[1].at = QStringLiteral("2026-03-10T12:00:00Z"); }), true},
        TokenCase{"text", changed([](auto& m) { m[1].text = QStringLiteral("hellO"); }), false},
        TokenCase{"id", changed([](auto& m) { m[0].id = QStringLiteral("z"); }), false},
        TokenCase{"ordinal", changed([](auto& m) { m[0].ordinal = 3; }), false},
        TokenCase{"role", changed([](auto& m) { m[0].role = LeadMessageRole::user; }), false},
        TokenCase{"truncated", changed([](auto& m) { m[1].truncated = true; }), false},
        TokenCase{"order", changed([](auto& m) { std::swap(m[0], m[1]); }), false},
        TokenCase{"one_less", changed([](auto& m) { m.pop_back(); }), false},
        // Characters moved from one field to its neighbour still change the token.
        TokenCase{"text_moved_into_id", changed([](auto& m) {
                      // The id and text "a" and "hello" become "ah" and "ello". Joined without a
                      // boundary both read "ahello", so a token of the bare joined fields would
                      // miss the change.
                      m[0].id = QStringLiteral("ah");
                      m[0].text = QStringLiteral("ello");
                  }),
                  false}),
    [](const auto& c) { return std::string(c.param.name); });

struct PositionCase {
    const char* name;
    ConversationViewportMetrics metrics;
    bool fits;
    bool atLatest;
};

class ViewportPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ViewportPositionTest, TheEndIsWithin24PointsOrTheContentFits)
{
    EXPECT_EQ(GetParam().metrics.fits(), GetParam().fits);
    EXPECT_EQ(GetParam().metrics.atLatest(), GetParam().atLatest);
}

// The distance to the end is content less viewport less offset: 1000 - 500 - 476 = 24 still counts
// as the end, 475.9 leaves 24.1 and does not. Content of 500.6 no longer fits but is 0.6 from its
// end at offset 0, hence false and true. An offset of 530 gives -30, and lying past the end counts
// as being there.
INSTANTIATE_TEST_SUITE_P(
    Positions, ViewportPositionTest,
    ::testing::Values(PositionCase{"fits_within_half_a_point", {500.5, 500, 0}, true, true},
                      PositionCase{"just_taller", {500.6, 500, 0}, false, true},
                      PositionCase{"exactly_24_from_the_end", {1000, 500, 476}, false, true},
                      PositionCase{"more_than_24_from_the_end", {1000, 500, 475.9}, false, false},
                      PositionCase{"past_the_end", {1000, 500, 530}, false, true},
                      PositionCase{"at_the_top", {1000, 500, 0}, false, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ConversationViewportTest, ScrollTargetsCarryOnlyTheirOwnPayload)
{
    EXPECT_EQ(ConversationScrollTarget::message(QStringLiteral("runtime:h:7")).rowID, QStringLiteral("runtime:h:7"));
    EXPECT_EQ(ConversationScrollTarget::shiftBy(-12.5).shift, -12.5);
    EXPECT_EQ(ConversationScrollTarget::latest().kind, ConversationScrollTarget::Kind::latest);
    // A shift by nothing is still a shift: the two differ in kind even though neither would move
    // by an amount.
    EXPECT_NE(ConversationScrollTarget::latest(), ConversationScrollTarget::shiftBy(0));
}

} // namespace
} // namespace pelorin
