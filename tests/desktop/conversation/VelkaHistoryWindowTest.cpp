/*
 * Drives VelkaHistoryWindow::apply with small made-up pages and checks the merged history it
 * returns and the state it keeps between calls. A page is merged by turn id, either as the newest
 * page or, with the last argument true, as an older one. Message ordinals, the paging cursor,
 * pending approvals and the gap and truncation flags carry over, so the order of apply calls
 * inside a test matters. Builders at the top produce turns and pages whose ids and texts can be
 * predicted.
 */
#include "desktop/conversation/VelkaHistoryWindow.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Turn = VelkaHistoryPage::Turn;

// A turn of `count` messages, alternating user and assistant.
Turn velkaTurn(const QString& id, int count = 2)
{
    Turn turn{id, "completed", std::nullopt, {}};
    // The text, such as t1/0, differs from the message id velka|t1|0, so a mix-up of the two would
    // show.
    for (int i = 0; i < count; ++i)
        turn.messages.push_back({i % 2 ? "assistant" : "user", id + QStringLiteral("/%1").arg(i), false});
    return turn;
}

std::vector<Turn> velkaTurns(int first, int last, int count = 2)
{
    std::vector<Turn> turns;
    // Both ends are included: 1 to 3 gives t1, t2 and t3.
    for (int i = first; i <= last; ++i)
        turns.push_back(velkaTurn(QStringLiteral("t%1").arg(i), count));
    return turns;
}

// Pages share one thread and one generation, so in these tests a restart can come from the turns
// alone.
VelkaHistoryPage velkaPage(std::vector<Turn> turns, std::optional<QString> nextCursor = std::nullopt,
                           bool truncated = false)
{
    VelkaHistoryPage page;
    page.threadId = "thread-v";
    page.providerGeneration = "g1";
    page.turns = std::move(turns);
    page.nextCursor = std::move(nextCursor);
    page.truncated = truncated;
    return page;
}

VelkaHistoryPage::Approval approval(const QString& id)
{
    VelkaHistoryPage::Approval a;
    a.promptId = id;
    a.threadId = "thread-v";
    a.turnId = "t1";
    a.generation = "g1";
    a.method = "exec";
    a.command = "ls";
    return a;
}

// Keeps the list order beside the ordinals, as the two can differ once a turn has moved.
std::vector<std::pair<QString, qint64>> numbering(const LeadHistoryResponse& response)
{
    std::vector<std::pair<QString, qint64>> out;
    for (const auto& m : response.messages)
        out.emplace_back(m.id, m.ordinal);
    return out;
}

// Numbers run on across turns: the two messages in t1 take 1 and 2, the one in t2 takes 3. The
// first page also supplies the older cursor, both in the response and in the window.
TEST(VelkaHistoryWindowTest, TheFirstNewestPageNumbersFromOne)
{
    VelkaHistoryWindow window;
    VelkaHistoryPage page = velkaPage({velkaTurn("t1", 2), velkaTurn("t2", 1)}, "older-1");
    page.pendingApprovals = {approval("p1")};
    const LeadHistoryResponse response = window.apply(page, "acct", false);
    EXPECT_EQ(numbering(response), (std::vector<std::pair<QString, qint64>>{
                                       {"velka|t1|0", 1}, {"velka|t1|1", 2}, {"velka|t2|0", 3}}));
    EXPECT_EQ(response.source, "velka-main");
    EXPECT_EQ(response.threadId, "thread-v");
    EXPECT_EQ(response.account, "acct");
    EXPECT_EQ(response.olderCursor, "older-1");
    EXPECT_FALSE(response.partial);
    EXPECT_FALSE(response.cursorReset);
    EXPECT_TRUE(response.gaps.empty());
    EXPECT_EQ(response.messages[0], (LeadHistoryMessage{"velka|t1|0", 1, LeadMessageRole::user, "t1/0", std::nullopt,
                                                        false}));
    EXPECT_EQ(response.messages[1].role, LeadMessageRole::assistant);
    EXPECT_EQ(window.cursor, "older-1");
    EXPECT_EQ(window.approvals.size(), 1u);
    // The id is built from the turn and the message's index in it, so it is the same whenever that
    // turn is sent again. Ordinals are kept under this id.
    EXPECT_EQ(VelkaHistoryWindow::messageID("t9", 2), "velka|t9|2");
}

TEST(VelkaHistoryWindowTest, NewestPagesRefreshWithoutRenumbering)
{
    VelkaHistoryWindow window;
    VelkaHistoryPage first = velkaPage(velkaTurns(1, 3), "c1");
    first.pendingApprovals = {approval("p1")};
    const auto once = window.apply(first, "acct", false);
    // Applying the same page again finds its ids already numbered, and its approval replaces the
    // old list instead of being added to it.
    const auto twice = window.apply(first, "acct", false);
    EXPECT_EQ(numbering(once), numbering(twice));
    EXPECT_EQ(window.approvals.size(), 1u);

    // The last turn again and one new turn: only the new messages get new ordinals.
    VelkaHistoryPage next = velkaPage({velkaTurn("t3"), velkaTurn("t4")}, "c-ignored");
    const auto grown = window.apply(next, "acct", false);
    EXPECT_EQ(grown.messages.size(), 8u);
    // Three turns of two messages used 1 to 6, so t4 starts at 7.
    EXPECT_EQ(grown.messages[6].ordinal, 7);
    EXPECT_EQ(grown.messages[7].ordinal, 8);
    // A newest page that joins leaves the cursor alone; the first page, a restart or an older page
    // sets it.
    EXPECT_EQ(grown.olderCursor, "c1");
    EXPECT_TRUE(window.approvals.empty());  // a newest page replaces them, an empty list included

    // A turn that grew a message moves to the page's place and keeps its ordinals.
    const auto moved = window.apply(velkaPage({velkaTurn("t2", 3)}), "acct", false);
    // t2 now stands last but keeps 3 and 4, and its third message takes 9, the next number above
    // 8. From here on, list order and ordinal order are no longer the same.
    EXPECT_EQ(numbering(moved), (std::vector<std::pair<QString, qint64>>{{"velka|t1|0", 1},
                                                                        {"velka|t1|1", 2},
                                                                        {"velka|t3|0", 5},
                                                                        {"velka|t3|1", 6},
                                                                        {"velka|t4|0", 7},
                                                                        {"velka|t4|1", 8},
                                                                        {"velka|t2|0", 3},
                                                                        {"velka|t2|1", 4},
                                                                        {"velka|t2|2", 9}}));

    // A newest page without turns never restarts the window, but its approvals count.
    VelkaHistoryPage empty = velkaPage({});
    empty.pendingApprovals = {approval("p2")};
    const auto unchanged = window.apply(empty, "acct", false);
    EXPECT_EQ(unchanged.messages.size(), 9u);
    EXPECT_FALSE(unchanged.cursorReset);
    ASSERT_EQ(window.approvals.size(), 1u);
    EXPECT_EQ(window.approvals[0].promptId, "p2");
}

// A newest page that shares no turn and no numbered message with the window may have skipped some
// history, so the old turns are dropped instead of being shown as continuous with it.
TEST(VelkaHistoryWindowTest, APageThatDoesNotJoinStartsOver)
{
    VelkaHistoryWindow window;
    window.apply(velkaPage(velkaTurns(1, 3), "c1"), "acct", false);
    const auto restarted = window.apply(velkaPage({velkaTurn("x1")}, "cx"), "acct", false);
    EXPECT_TRUE(restarted.cursorReset);
    EXPECT_TRUE(restarted.partial);
    // The ordinals 1 to 6 of the old turns are given up, and counting begins at 1 again.
    EXPECT_EQ(numbering(restarted), (std::vector<std::pair<QString, qint64>>{{"velka|x1|0", 1}, {"velka|x1|1", 2}}));
    EXPECT_EQ(restarted.olderCursor, "cx");
    EXPECT_TRUE(window.hasGap);

    // x1 joins this page to the window, so there is no second reset, but partial stays set because
    // the gap left by the restart remains.
    const auto later = window.apply(velkaPage({velkaTurn("x1"), velkaTurn("x2")}), "acct", false);
    EXPECT_FALSE(later.cursorReset);
    EXPECT_TRUE(later.partial);
}

TEST(VelkaHistoryWindowTest, AMessageNumberedBeforeJoinsEvenAfterItsTurnLeft)
{
    VelkaHistoryWindow window;
    window.apply(velkaPage(velkaTurns(1, 400, 1)), "acct", false);
    // t400 is in both pages, which makes them join. The window would then hold 401 turns, so the
    // oldest is dropped while its ordinal stays in the map.
    window.apply(velkaPage(velkaTurns(400, 401, 1)), "acct", false);  // t1 leaves the window
    // The test proves something only if t1 has left the turns by now; otherwise the join below
    // could come from the turn itself.
    ASSERT_EQ(window.turns.front().id, "t2");
    const auto rejoined = window.apply(velkaPage({velkaTurn("t1", 1)}), "acct", false);
    EXPECT_FALSE(rejoined.cursorReset);
    EXPECT_EQ(rejoined.messages.back().id, "velka|t1|0");
    EXPECT_EQ(rejoined.messages.back().ordinal, 1);
}

// Older messages count down from -1, and 0 is not used. The three new ones are numbered as a
// block, -3 to -1, so ordinals still rise through the page and on to the 1 of t4. An older page
// needs no turn in common with the window.
TEST(VelkaHistoryWindowTest, OlderPagesNumberDownwardsAndMoveTheCursor)
{
    VelkaHistoryWindow window;
    window.apply(velkaPage({velkaTurn("t4", 2), velkaTurn("t5", 3)}, "c1"), "acct", false);
    const auto older = window.apply(velkaPage({velkaTurn("t2", 1), velkaTurn("t3", 2)}, "c0"), "acct", true);
    EXPECT_EQ(numbering(older), (std::vector<std::pair<QString, qint64>>{{"velka|t2|0", -3},
                                                                        {"velka|t3|0", -2},
                                                                        {"velka|t3|1", -1},
                                                                        {"velka|t4|0", 1},
                                                                        {"velka|t4|1", 2},
                                                                        {"velka|t5|0", 3},
                                                                        {"velka|t5|1", 4},
                                                                        {"velka|t5|2", 5}}));
    EXPECT_EQ(older.olderCursor, "c0");
    EXPECT_FALSE(older.cursorReset);

    // An older page repeating a turn keeps one copy at the page's place, with its ordinals.
    const auto repeated = window.apply(velkaPage({velkaTurn("t1", 1), velkaTurn("t4", 2)}), "acct", true);
    // t1 is new and takes -4, the next below -3. t4 moves up behind it with 1 and 2, so here too
    // the place changes and the number does not.
    EXPECT_EQ(numbering(repeated), (std::vector<std::pair<QString, qint64>>{{"velka|t1|0", -4},
                                                                           {"velka|t4|0", 1},
                                                                           {"velka|t4|1", 2},
                                                                           {"velka|t2|0", -3},
                                                                           {"velka|t3|0", -2},
                                                                           {"velka|t3|1", -1},
                                                                           {"velka|t5|0", 3},
                                                                           {"velka|t5|1", 4},
                                                                           {"velka|t5|2", 5}}));
    // The older page had no nextCursor, and that absence is taken over as well, replacing c0.
    EXPECT_EQ(repeated.olderCursor, std::nullopt);
    EXPECT_EQ(window.cursor, std::nullopt);

    // Newest pages now leave the cursor where older paging brought it.
    window.apply(velkaPage({velkaTurn("t5", 3)}, "newest"), "acct", false);
    // An empty cursor after older paging is a state to keep, not one waiting to be filled;
    // otherwise paging would begin again at newest.
    EXPECT_EQ(window.cursor, std::nullopt);
}

// The end that loses turns depends on the direction: a newest page pushes them out at the front,
// an older page at the back. Here t401 leaves when t0 arrives, so the page just fetched stays.
TEST(VelkaHistoryWindowTest, FourHundredTurnsAtMost)
{
    VelkaHistoryWindow window;
    window.apply(velkaPage(velkaTurns(1, 400, 1)), "acct", false);
    window.apply(velkaPage({velkaTurn("t400", 1), velkaTurn("t401", 1)}), "acct", false);
    EXPECT_EQ(window.turns.size(), 400u);
    EXPECT_EQ(window.turns.front().id, "t2");
    window.apply(velkaPage({velkaTurn("t0", 1)}), "acct", true);
    EXPECT_EQ(window.turns.size(), 400u);
    EXPECT_EQ(window.turns.front().id, "t0");
    EXPECT_EQ(window.turns.back().id, "t400");
}

TEST(VelkaHistoryWindowTest, TruncationSticksAndRolesOtherThanUserAreTheAssistants)
{
    VelkaHistoryWindow window;
    Turn odd = velkaTurn("t1", 1);
    // Roles are compared exactly, so the capital letter is enough to make this message the
    // assistant's.
    odd.messages[0].role = "User";
    odd.messages[0].truncated = true;
    const auto cut = window.apply(velkaPage({odd}, std::nullopt, true), "acct", false);
    EXPECT_TRUE(cut.partial);
    EXPECT_EQ(cut.messages[0].role, LeadMessageRole::assistant);
    EXPECT_TRUE(cut.messages[0].truncated);
    // The same turn in a page that is not cut. Its message is still marked truncated, but that
    // mark alone does not make the response partial.
    const auto whole = window.apply(velkaPage({odd}), "acct", false);
    EXPECT_TRUE(window.truncated);
    EXPECT_FALSE(whole.partial);  // partial is this page's cut, or a restart
}

// The map of ordinals outlives the turns so that a returning message gets its old number; the
// bound of 16,000 limits how many such leftovers are kept.
TEST(VelkaHistoryWindowTest, OrdinalsOfMessagesOutsideTheWindowArePrunedLowestFirst)
{
    VelkaHistoryWindow window;
    // 400 turns of 40 messages: 16,000 numbered, all in the window.
    window.apply(velkaPage(velkaTurns(1, 400, 40)), "acct", false);
    ASSERT_EQ(window.ordinals.size(), 16000);
    // One more turn pushes t1 out: 16,001 numbered, pruned back to 16,000 from t1's, lowest first.
    window.apply(velkaPage({velkaTurn("t400", 40), velkaTurn("t401", 1)}), "acct", false);
    EXPECT_EQ(window.turns.size(), 400u);
    EXPECT_EQ(window.ordinals.size(), 16000);
    // One entry is over the bound, so only ordinal 1 goes; velka|t1|39, with ordinal 40, stays
    // although its turn has left.
    EXPECT_FALSE(window.ordinals.contains("velka|t1|0"));
    EXPECT_TRUE(window.ordinals.contains("velka|t1|39"));

    // Messages in the window are never pruned, so the map may stay above the bound.
    VelkaHistoryWindow full;
    full.apply(velkaPage(velkaTurns(1, 400, 41)), "acct", false);
    // 400 turns of 41 messages are all in the window, which leaves the map 400 entries above the
    // bound.
    EXPECT_EQ(full.ordinals.size(), 16400);
}

// When a page names t2 twice, the later copy with three messages is ignored, not merged into the
// first, so velka|t2|2 gets no number.
TEST(VelkaHistoryWindowTest, ATurnNamedTwiceInOnePageKeepsItsFirstCopyAndItsNumbers)
{
    VelkaHistoryWindow window;
    const std::vector<std::pair<QString, qint64>> expected{
        {"velka|t1|0", 1}, {"velka|t1|1", 2}, {"velka|t2|0", 3}, {"velka|t2|1", 4}};
    // The three passes share one window. The older pass in the middle must neither hand out
    // negative numbers nor move anything, since all four ids are known by then.
    for (const bool older : {false, true, false}) {
        SCOPED_TRACE(older);
        const auto response =
            window.apply(velkaPage({velkaTurn("t1"), velkaTurn("t2"), velkaTurn("t2", 3)}), "acct", older);
        EXPECT_EQ(numbering(response), expected);
        ASSERT_EQ(window.turns.size(), 2u);
        EXPECT_EQ(window.turns.back().messages.size(), 2u);
        // A fifth entry would mean that the second copy had been numbered before it was discarded.
        EXPECT_EQ(window.ordinals.size(), 4);
    }
}

} // namespace
} // namespace pelorin
