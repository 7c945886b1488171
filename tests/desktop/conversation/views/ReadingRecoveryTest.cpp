// The reading-recovery sentence and the gaps listed beside it.

#include "desktop/conversation/views/ReadingRecovery.h"

#include "client/models/LeadTranscript.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using K = LeadHistoryGapKind;

// Sets only what the two tests vary and leaves the transcript's other members at their defaults.
// Each gap's kind and number are passed through untouched, so the results can be compared with the
// same values.
LeadTranscript transcriptWith(std::vector<LeadHistoryGap> gaps, bool partial, bool olderCursor, qsizetype messages)
{
    LeadTranscript t;
    t.gaps = std::move(gaps);
    t.partial = partial;
    // Without the flag the cursor keeps its default state, which stands for a page that names
    // nothing earlier.
    if (olderCursor)
        t.olderCursor = QStringLiteral("older-1");
    // Ids and positions both count from 0, so the messages stay distinct: 2000 of them run from
    // "0" to "1999".
    for (qsizetype i = 0; i < messages; ++i)
        t.messages.push_back(LeadHistoryMessage{QString::number(i), qint64(i), LeadMessageRole::user, "m", {}, false});
    return t;
}

// The message is one of the first two sentences followed by one of the last three. The last three
// begin with a space, so the two parts join without a separator.
constexpr const char* budgetSentence = "Reading stopped at its budget before earlier content.";
constexpr const char* incompleteSentence = "This history page is incomplete.";
constexpr const char* noEarlierSentence = " No earlier page is available here.";
constexpr const char* limitSentence = " This device's loaded-message limit prevents reading further back here.";
constexpr const char* loadEarlierSentence = " Load earlier messages to continue.";

TEST(ConversationReadingRecovery, SentenceByBudgetPartialCursorAndLoadedCount)
{
    struct Case {
        bool budgetGap;
        bool partial;
        bool cursor;
        qsizetype messages;
        std::optional<QString> message;
    };
    auto both = [](const char* a, const char* b) { return std::optional(QString::fromUtf8(a) + QString::fromUtf8(b)); };
    // The budget sentence wins when the page is also partial. Without a cursor the ending is "no
    // earlier page", even at 2000 messages. With one, 2000 loaded messages meet the device limit,
    // while 1999 still allow loading more. With neither a budget gap nor a partial page there is
    // no message, even at the limit.
    const Case cases[] = {
        {true, false, false, 0, both(budgetSentence, noEarlierSentence)},
        {true, true, false, 2000, both(budgetSentence, noEarlierSentence)},
        {true, false, true, 2000, both(budgetSentence, limitSentence)},
        {true, true, true, 1999, both(budgetSentence, loadEarlierSentence)},
        {true, false, true, 0, both(budgetSentence, loadEarlierSentence)},
        {false, true, false, 0, both(incompleteSentence, noEarlierSentence)},
        {false, true, false, 2000, both(incompleteSentence, noEarlierSentence)},
        {false, true, true, 2000, both(incompleteSentence, limitSentence)},
        {false, true, true, 1999, both(incompleteSentence, loadEarlierSentence)},
        {false, false, true, 2000, std::nullopt},
        {false, false, false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows share one test body, so the trace is what tells which row failed.
        SCOPED_TRACE(testing::Message() << "budget " << c.budgetGap << " partial " << c.partial << " cursor "
                                        << c.cursor << " messages " << c.messages);
        std::vector<LeadHistoryGap> gaps;
        if (c.budgetGap)
            gaps.push_back({K::windowExhausted, 3});
        const ConversationReadingRecovery recovery(transcriptWith(gaps, c.partial, c.cursor, c.messages));
        // Both sides are optionals, so a row with no message fails on an empty string as well as
        // on a sentence.
        EXPECT_EQ(recovery.message, c.message);
        // The only gap a row can add is the budget one, which must not appear in the list.
        EXPECT_TRUE(recovery.gaps.empty());
    }
}

// Budget gaps are covered by the sentence; every other gap is listed in order, with or without it.
TEST(ConversationReadingRecovery, ListsEveryGapButTheBudgetsInOrder)
{
    // The budget kind comes twice, at 2 and 4, between other kinds. Dropping just the first, or
    // reordering the rest, would not give 1, 3, 5, 6.
    const std::vector<LeadHistoryGap> gaps{{K::recordTooLarge, 1},   {K::windowExhausted, 2}, {K::sourceReplaced, 3},
                                           {K::windowExhausted, 4}, {K::unknown, 5},         {K::localBoundReached, 6}};
    const std::vector<LeadHistoryGap> listed{
        {K::recordTooLarge, 1}, {K::sourceReplaced, 3}, {K::unknown, 5}, {K::localBoundReached, 6}};

    // Ten messages and a cursor are well under the limit, so the sentence ends by offering earlier
    // messages.
    const ConversationReadingRecovery withBudget(transcriptWith(gaps, false, true, 10));
    EXPECT_EQ(withBudget.gaps, listed);
    EXPECT_EQ(withBudget.message, QString::fromUtf8(budgetSentence) + QString::fromUtf8(loadEarlierSentence));

    // Other gaps alone, on a page that is not partial: listed, and no sentence.
    const ConversationReadingRecovery without(transcriptWith(listed, false, true, 10));
    EXPECT_EQ(without.gaps, listed);
    EXPECT_FALSE(without.message);
}

} // namespace
} // namespace pelorin
