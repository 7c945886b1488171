/*
 * Feeds pages of numbered messages to a LeadTranscript and checks what stays in view, what is held
 * back or dropped, and how the resulting holes are worded. The helpers build a page that fits one
 * sample conversation, apply it as a newest or an older page, and reduce message lists to ordinals
 * for comparison. A transcript must be bound to a conversation before it accepts a page. The page
 * sizes sit just past the limits under test: 2000 messages in view, 500 held newer ones, 4000
 * remembered dropped ordinals, 16 listed places and 32 gaps.
 */
#include "client/models/LeadTranscript.h"

#include <gtest/gtest.h>

#include <numeric>

namespace pelorin {
namespace {

using Outcome = LeadTranscript::Outcome;

// The values are hostID, baseURL, account and threadID. A page repeats only the account and the
// thread, so a different host or address can show up only through the key handed to apply.
const LeadConversationKey sampleConversation{QUuid("{8a3e7b52-54c4-4a38-9e51-0c5f3b0b9d11}"), "https://mac.example:8443",
                                       "main", "thread-1"};

// The id is made from the ordinal, so ordinal 2 is "m2" each time. Building the same ordinal again
// therefore gives a message that replaces the earlier one on merging, not a second one beside it.
LeadHistoryMessage numberedMessage(qint64 ordinal, QString text = QStringLiteral("text"))
{
    return LeadHistoryMessage{QStringLiteral("m%1").arg(ordinal), ordinal, LeadMessageRole::assistant,
                              std::move(text), std::nullopt, false};
}

// Both ends are included and negative ordinals are fine: (-99, 0) gives 100 messages. A first
// above last gives an empty list.
std::vector<LeadHistoryMessage> numberedRange(qint64 first, qint64 last)
{
    std::vector<LeadHistoryMessage> out;
    for (qint64 ordinal = first; ordinal <= last; ++ordinal)
        out.push_back(numberedMessage(ordinal));
    return out;
}

// Thread and account come from sampleConversation, so the page is accepted by a transcript bound
// to it. A cursor means that older messages exist, and std::nullopt means the page reaches the
// start. Tests that need gaps, a cursor reset or a foreign thread change the returned page before
// applying it.
LeadHistoryResponse historyPage(std::vector<LeadHistoryMessage> messages, std::optional<QString> olderCursor = "older")
{
    return LeadHistoryResponse{"local-rollout", sampleConversation.threadID, sampleConversation.account, std::move(messages),
                               std::move(olderCursor), false, {}, false};
}

std::vector<qint64> ordinalsOf(const std::vector<LeadHistoryMessage>& messages)
{
    std::vector<qint64> out;
    for (const auto& m : messages)
        out.push_back(m.ordinal);
    return out;
}

// The expected counterpart of ordinalsOf, with both ends included. The size is computed before the
// fill, so last must not be lower than first - 1; a negative difference would turn into a huge
// size_t.
std::vector<qint64> ordinalSequence(qint64 first, qint64 last)
{
    std::vector<qint64> out(size_t(last - first + 1));
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Binding comes first because apply answers otherConversation on a transcript without a key.
LeadTranscript boundTranscript()
{
    LeadTranscript transcript;
    transcript.rebind(sampleConversation);
    return transcript;
}

// The false passed to apply marks a newest page. With following set, an overfull view lets its
// oldest messages go; without it the view stays put and the newer messages are held or dropped.
// ASSERT_EQ needs a void function and on failure leaves only this helper, not the test that called
// it.
void applyNewest(LeadTranscript& transcript, std::vector<LeadHistoryMessage> messages, bool following = true,
            std::optional<QString> cursor = "older")
{
    ASSERT_EQ(transcript.apply(historyPage(std::move(messages), std::move(cursor)), sampleConversation, false, following),
              Outcome::applied);
}

// The first true marks an older page. Following is true here as well, yet an older page makes room
// by letting the newest messages go, because the reader is moving towards the start.
void applyOlder(LeadTranscript& transcript, std::vector<LeadHistoryMessage> messages, std::optional<QString> cursor)
{
    ASSERT_EQ(transcript.apply(historyPage(std::move(messages), std::move(cursor)), sampleConversation, true, true),
              Outcome::applied);
}

TEST(LeadTranscriptTest, RebindKeepsTheSameConversationAndEmptiesForAnother)
{
    LeadTranscript transcript = boundTranscript();
    // 50 messages over the limit, so there are dropped ordinals that a rebind could lose.
    applyNewest(transcript, numberedRange(1, 2050));
    ASSERT_FALSE(transcript.droppedOrdinals.empty());
    // Both flags start out true. Turning them off by hand shows that a rebind to the same key
    // leaves them alone and that a rebind to another key restores them.
    transcript.compactedExact = false;
    transcript.unlistedLocalOmissionsExact = false;

    const LeadTranscript before = transcript;
    transcript.rebind(sampleConversation);
    EXPECT_EQ(transcript, before);

    LeadConversationKey other = sampleConversation;
    other.threadID = "thread-2";
    transcript.rebind(other);
    // A fresh transcript that differs only in its key is the whole expectation, so anything left
    // over from the first conversation that takes part in the comparison fails here.
    LeadTranscript expected;
    expected.key = other;
    EXPECT_EQ(transcript, expected);
    EXPECT_TRUE(transcript.compactedExact);
    EXPECT_TRUE(transcript.unlistedLocalOmissionsExact);

    // Rebinding to no conversation clears the key too, which leaves a default transcript.
    transcript.rebind(std::nullopt);
    EXPECT_EQ(transcript, LeadTranscript());
}

// A page is matched in two ways: its own thread and account, and the key passed along with it,
// must both fit the bound conversation. The key matters because a reply can arrive after the user
// has moved to another host.
TEST(LeadTranscriptTest, APageOfAnotherConversationChangesNothing)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 3));
    const LeadTranscript before = transcript;

    LeadHistoryResponse otherThread = historyPage(numberedRange(4, 5));
    otherThread.threadId = "thread-2";
    LeadHistoryResponse otherAccount = historyPage(numberedRange(4, 5));
    otherAccount.account = "second";
    // These two leave the page itself correct and alter only the key given to apply, by host id
    // and by address. A different port is enough to make it another conversation.
    LeadConversationKey otherHost = sampleConversation;
    otherHost.hostID = QUuid("{00000000-0000-4000-8000-000000000001}");
    LeadConversationKey otherAddress = sampleConversation;
    otherAddress.baseURL = "https://mac.example:9443";

    EXPECT_EQ(transcript.apply(otherThread, sampleConversation, false, true), Outcome::otherConversation);
    EXPECT_EQ(transcript.apply(otherAccount, sampleConversation, false, true), Outcome::otherConversation);
    EXPECT_EQ(transcript.apply(historyPage(numberedRange(4, 5)), otherHost, false, true), Outcome::otherConversation);
    EXPECT_EQ(transcript.apply(historyPage(numberedRange(4, 5)), otherAddress, true, false), Outcome::otherConversation);
    // Compared after all four refusals, so none of them may have touched the messages, the cursor
    // or the page count.
    EXPECT_EQ(transcript, before);

    // The page's source is never compared.
    LeadHistoryResponse otherSource = historyPage(numberedRange(4, 5));
    otherSource.source = "elsewhere";
    EXPECT_EQ(transcript.apply(otherSource, sampleConversation, false, true), Outcome::applied);

    // Without a bound key even a well-formed page is refused, and the transcript stays equal to a
    // default one.
    LeadTranscript unbound;
    EXPECT_EQ(unbound.apply(historyPage(numberedRange(1, 2)), sampleConversation, false, true), Outcome::otherConversation);
    EXPECT_EQ(unbound, LeadTranscript());
}

TEST(LeadTranscriptTest, MessagesMergeByIdAndSortByOrdinalThenId)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, {numberedMessage(1), numberedMessage(2, "first draft"), numberedMessage(3)});
    // "m2" is already present, so its text is replaced in place and the count stays at 3.
    applyNewest(transcript, {numberedMessage(2, "grown text")});
    ASSERT_EQ(transcript.messages.size(), 3u);
    EXPECT_EQ(transcript.messages[1].text, "grown text");

    // Two ids share ordinal 5 and are handed over in the wrong order. Both are kept, since only
    // the id identifies a message, and the id breaks the tie: "a" lands at index 3 and "b" at
    // index 4.
    LeadHistoryMessage b{"b", 5, LeadMessageRole::user, "b", std::nullopt, false};
    LeadHistoryMessage a{"a", 5, LeadMessageRole::user, "a", std::nullopt, false};
    applyNewest(transcript, {b, a});
    EXPECT_EQ(transcript.messages[3].id, "a");
    EXPECT_EQ(transcript.messages[4].id, "b");
    // Each applied page counts, including the one that only replaced a text.
    EXPECT_EQ(transcript.pagesApplied, 3);
    EXPECT_EQ(transcript.source, "local-rollout");
}

// 2050 messages against a limit of 2000 lets 1 to 50 go and leaves 51 to 2050.
TEST(LeadTranscriptTest, FollowingLetsTheOldestGoAt2050)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2050), true, std::nullopt);
    EXPECT_EQ(ordinalsOf(transcript.messages), ordinalSequence(51, 2050));
    EXPECT_FALSE(transcript.reachedStart);  // the start was in the page, but no longer in view
    // A place reads as the ordinal it follows, the last missing ordinal, the number missing and
    // whether that number is exact. No preceding ordinal means that nothing visible comes before
    // it, which also gives it the id "start".
    EXPECT_EQ(transcript.localOmissions, (std::vector<LeadLocalOmission>{{std::nullopt, 50, 50, true}}));
    EXPECT_EQ(transcript.localOmissions[0].id(), "start");
    EXPECT_EQ(transcript.localOmissions[0].explanation(),
              "This device dropped 50 messages it had loaded, up to message 50, to stay within its reading limit.");
}

// With the reader away from the latest message, the view keeps its oldest 2000. Of the 600 left
// over, the newest 500 (2101 to 2600) are held and the 100 between them and the view (2001 to
// 2100) are dropped.
TEST(LeadTranscriptTest, ReadingBackHoldsTheNewestAndDropsTheMiddleAt2600)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2600), false);
    EXPECT_EQ(ordinalsOf(transcript.messages), ordinalSequence(1, 2000));
    EXPECT_EQ(ordinalsOf(transcript.pendingLatest), ordinalSequence(2101, 2600));
    const std::vector<qint64> middle = ordinalSequence(2001, 2100);
    EXPECT_EQ(transcript.droppedOrdinals, (std::set<qint64>(middle.begin(), middle.end())));
    // Marks that the held messages do not join up with the view, which adds the sentence about a
    // gap to the notice.
    EXPECT_TRUE(transcript.pendingTruncated);
    EXPECT_EQ(transcript.localOmissions, (std::vector<LeadLocalOmission>{{2000, 2100, 100, true}}));
    EXPECT_EQ(transcript.localOmissions[0].id(), "after:2000");
    EXPECT_EQ(transcript.pendingLatestNotice(),
              "500 newer messages are being held out of view so the messages you are reading stay loaded. More "
              "arrived than this device holds, so there is a gap between what you are reading and the newest "
              "messages. Jump to the latest to read them.");

    // A later page while still reading back never clears the truncation.
    applyNewest(transcript, {numberedMessage(2600)}, false);
    EXPECT_TRUE(transcript.pendingTruncated);

    // Jumping to the latest brings all 500 into view and lets the oldest go.
    EXPECT_TRUE(transcript.adoptPendingLatest());
    EXPECT_TRUE(transcript.pendingLatest.empty());
    EXPECT_FALSE(transcript.pendingTruncated);
    EXPECT_FALSE(transcript.reachedStart);
    EXPECT_EQ(transcript.messages.size(), 2000u);
    EXPECT_EQ(transcript.messages.front().ordinal, 501);
    EXPECT_EQ(transcript.localOmissions,
              (std::vector<LeadLocalOmission>{{std::nullopt, 500, 500, true}, {2000, 2100, 100, true}}));
    EXPECT_EQ(transcript.pendingLatestNotice(), std::nullopt);
}

// The view is filled to exactly 2000 first, so each newer message goes straight to the held ones
// and nothing is dropped. That keeps the gap sentence out of the notice and leaves only the
// singular and plural forms to check.
TEST(LeadTranscriptTest, TheHeldNoticeCountsMessages)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2000), false);
    applyNewest(transcript, numberedRange(2001, 2001), false);
    EXPECT_EQ(transcript.pendingLatestNotice(),
              "1 newer message is being held out of view so the messages you are reading stay loaded. Jump to the "
              "latest to read them.");
    applyNewest(transcript, numberedRange(2002, 2003), false);
    EXPECT_EQ(transcript.pendingLatestNotice(),
              "3 newer messages are being held out of view so the messages you are reading stay loaded. Jump to the "
              "latest to read them.");
    // A newest page while following brings them into view.
    applyNewest(transcript, {}, true);
    EXPECT_TRUE(transcript.pendingLatest.empty());
    EXPECT_EQ(transcript.messages.size(), 2000u);
    EXPECT_EQ(transcript.messages.back().ordinal, 2003);
}

// 100 older messages push 1901 to 2000 out of the view, which then runs from -99 to 1900. The ten
// held messages would no longer follow on from it, so they are dropped as well: 100 + 10 = 110
// missing in one place after 1900.
TEST(LeadTranscriptTest, AnOlderPageLetsTheNewestGoAndEmptiesTheHeldMessages)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2000), false);
    applyNewest(transcript, numberedRange(2001, 2010), false);
    applyOlder(transcript, numberedRange(-99, 0), "c-older");
    EXPECT_EQ(ordinalsOf(transcript.messages), ordinalSequence(-99, 1900));
    EXPECT_TRUE(transcript.pendingLatest.empty());
    EXPECT_FALSE(transcript.pendingTruncated);
    EXPECT_EQ(transcript.localOmissions, (std::vector<LeadLocalOmission>{{1900, 2010, 110, true}}));
    EXPECT_EQ(transcript.localOmissions[0].explanation(),
              "110 messages after message 1900, up to message 2010, are no longer held on this device.");
}

// Until an older page is read, each newest page replaces the cursor. Afterwards the cursor belongs
// to the oldest page read; taking "c3" from a newest page would send the reader back through
// messages already loaded.
TEST(LeadTranscriptTest, OnceOlderPagesAreReadTheCursorFollowsThem)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(10, 12), true, "c1");
    EXPECT_EQ(transcript.olderCursor, "c1");
    EXPECT_FALSE(transcript.reachedStart);
    applyNewest(transcript, numberedRange(13, 13), true, "c2");
    EXPECT_EQ(transcript.olderCursor, "c2");

    applyOlder(transcript, numberedRange(1, 9), std::nullopt);
    EXPECT_TRUE(transcript.pagedBack);
    EXPECT_EQ(transcript.olderCursor, std::nullopt);
    EXPECT_TRUE(transcript.reachedStart);

    applyNewest(transcript, numberedRange(14, 14), true, "c3");
    EXPECT_EQ(transcript.olderCursor, std::nullopt);
    EXPECT_TRUE(transcript.reachedStart);
}

// The first two pages leave held messages, dropped ordinals and places behind, so the reset has
// something to clear. The reset page then replaces all of it, and only its own messages, gaps and
// cursor remain.
TEST(LeadTranscriptTest, ACursorResetStartsOverFromThePage)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2600), false);
    applyOlder(transcript, numberedRange(-3, 0), "c0");
    LeadHistoryResponse reset = historyPage(numberedRange(7, 9), "fresh");
    reset.cursorReset = true;
    reset.gaps = {{LeadHistoryGap::Kind::sourceReplaced, 1}};
    // Applied as an older page on purpose, since that is the kind that would otherwise set
    // pagedBack.
    ASSERT_EQ(transcript.apply(reset, sampleConversation, true, true), Outcome::applied);

    EXPECT_EQ(ordinalsOf(transcript.messages), ordinalSequence(7, 9));
    EXPECT_TRUE(transcript.pendingLatest.empty());
    EXPECT_TRUE(transcript.droppedOrdinals.empty());
    EXPECT_TRUE(transcript.localOmissions.empty());
    EXPECT_EQ(transcript.gaps, reset.gaps);
    EXPECT_TRUE(transcript.sourceReset);
    // A reset page is not counted as having paged back, so the cursor is the page's.
    EXPECT_FALSE(transcript.pagedBack);
    EXPECT_EQ(transcript.olderCursor, "fresh");
    // The count carries on across the reset: two pages before it and the reset page itself. The
    // key survives too.
    EXPECT_EQ(transcript.pagesApplied, 3);
    EXPECT_EQ(transcript.key, sampleConversation);

    applyNewest(transcript, numberedRange(10, 10));
    EXPECT_TRUE(transcript.sourceReset);  // until a rebind to another conversation
}

// The return value tells whether messages were moved into view. The flag is cleared even when it
// is false, so a truncation notice cannot outlive the held messages it speaks of.
TEST(LeadTranscriptTest, AdoptingNothingClearsTheTruncation)
{
    LeadTranscript transcript = boundTranscript();
    transcript.pendingTruncated = true;
    EXPECT_FALSE(transcript.adoptPendingLatest());
    EXPECT_FALSE(transcript.pendingTruncated);
}

// The places follow from the ordinals still missing, so a returning message shrinks its place or
// removes it.
TEST(LeadTranscriptTest, AMessageThatComesBackIsNoLongerMissing)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2050));  // 1…50 let go
    // 40…50 come back in an older page; the 11 newest go to make room.
    applyOlder(transcript, numberedRange(40, 50), "c");
    EXPECT_EQ(transcript.droppedOrdinals.count(45), 0u);
    EXPECT_EQ(transcript.messages.front().ordinal, 40);
    EXPECT_EQ(transcript.messages.back().ordinal, 2039);
    EXPECT_EQ(transcript.localOmissions,
              (std::vector<LeadLocalOmission>{{std::nullopt, 39, 39, true}, {2039, 2050, 11, true}}));
    // The rest come back too: the oldest place disappears.
    applyOlder(transcript, numberedRange(1, 39), std::nullopt);
    EXPECT_EQ(transcript.messages.front().ordinal, 1);
    ASSERT_EQ(transcript.localOmissions.size(), 1u);
    EXPECT_EQ(transcript.localOmissions[0].afterOrdinal, 2000);
}

// A visible message between two missing ones divides their place in two. The odd ordinals
// returning here cut the single run 1 to 40 into many, which takes the list past its limit of 16.
TEST(LeadTranscriptTest, ReturningMessagesSplitAndShrinkThePlaces)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2040));  // 1…40 let go
    // 3, 5, …, 31 come back in an older page; the 15 newest go to make room.
    std::vector<LeadHistoryMessage> returning;
    for (qint64 ordinal = 3; ordinal <= 31; ordinal += 2)
        returning.push_back(numberedMessage(ordinal));
    applyOlder(transcript, returning, "c");

    // Places: 1–2 before everything, each even ordinal 4…30 alone, 32–40 after 31, 2026–2040 after
    // 2025: seventeen in all, so the oldest is counted but not listed.
    ASSERT_EQ(transcript.localOmissions.size(), 16u);
    // The list keeps the newest places, so it opens with ordinal 4 alone after 3. Indexes 0 to 13
    // are the even ordinals 4 to 30, and index 14 is 32 to 40.
    EXPECT_EQ(transcript.localOmissions.front(), (LeadLocalOmission{3, 4, 1, true}));
    EXPECT_EQ(transcript.localOmissions[14], (LeadLocalOmission{31, 40, 9, true}));
    EXPECT_EQ(transcript.localOmissions.back(), (LeadLocalOmission{2025, 2040, 15, true}));
    // The unlisted place is 1 to 2, hence one place with two messages.
    EXPECT_EQ(transcript.unlistedLocalOmissions, 1);
    EXPECT_EQ(transcript.unlistedLocalOmissionMessages, 2);
    EXPECT_TRUE(transcript.unlistedLocalOmissionsExact);
    EXPECT_EQ(transcript.unlistedLocalOmissionNotice(),
              "1 further place earlier in this conversation is missing 2 messages this device dropped.");
}

// The three pages drop 0, then 2000, then 2001 messages, 4001 in all. One more than the limit
// means that ordinal 1 leaves the set and survives only in the compacted count.
TEST(LeadTranscriptTest, BeyondFourThousandDroppedOrdinalsTheOldestAreOnlyCounted)
{
    LeadTranscript transcript = boundTranscript();
    applyNewest(transcript, numberedRange(1, 2000));
    applyNewest(transcript, numberedRange(2001, 4000));
    applyNewest(transcript, numberedRange(4001, 6001));
    EXPECT_EQ(transcript.droppedOrdinals.size(), 4000u);
    EXPECT_EQ(*transcript.droppedOrdinals.begin(), 2);
    EXPECT_EQ(transcript.compactedOmissions, 1);
    EXPECT_EQ(transcript.compactedThrough, 1);
    EXPECT_TRUE(transcript.compactedExact);
    // The place still reports 4001 missing, the 4000 remembered ordinals plus the compacted one.
    EXPECT_EQ(transcript.localOmissions, (std::vector<LeadLocalOmission>{{std::nullopt, 4001, 4001, true}}));

    // A message at or below the compacted ordinal that comes back makes the count uncertain.
    applyOlder(transcript, {numberedMessage(1)}, "c");
    EXPECT_FALSE(transcript.compactedExact);
    ASSERT_FALSE(transcript.localOmissions.empty());
    EXPECT_FALSE(transcript.localOmissions.front().exact);
    // The ordinal is read back from the place, so this checks the wording for an uncertain count
    // and not where the place ends.
    EXPECT_EQ(transcript.localOmissions.front().explanation(),
              "Some messages up to message " + QString::number(transcript.localOmissions.front().throughOrdinal) +
                  " may no longer be held here. The missing count is unknown.");
}

// A gap is identified by kind and offset together. The repeat inside the page and the second
// applying of the same page add nothing, while two kinds at offset 5 both stay.
TEST(LeadTranscriptTest, ReportedGapsAreRecordedOnceAndAtMostThirtyTwo)
{
    using Kind = LeadHistoryGap::Kind;
    LeadTranscript transcript = boundTranscript();
    LeadHistoryResponse first = historyPage({});
    first.gaps = {{Kind::windowExhausted, 5}, {Kind::windowExhausted, 5}, {Kind::recordTooLarge, 5}};
    ASSERT_EQ(transcript.apply(first, sampleConversation, false, true), Outcome::applied);
    ASSERT_EQ(transcript.apply(first, sampleConversation, false, true), Outcome::applied);
    // Equal offsets are ordered by the kind's raw value.
    EXPECT_EQ(transcript.gaps, (std::vector<LeadHistoryGap>{{Kind::recordTooLarge, 5}, {Kind::windowExhausted, 5}}));

    LeadTranscript many = boundTranscript();
    LeadHistoryResponse thirtyThree = historyPage({});
    // Added from 33 down to 1 to show that the gaps are sorted. The lowest 32 offsets are kept,
    // and offset 33 appears only as one unlisted gap.
    for (int i = 33; i >= 1; --i)
        thirtyThree.gaps.push_back({Kind::unparsableRecord, double(i)});
    ASSERT_EQ(many.apply(thirtyThree, sampleConversation, false, true), Outcome::applied);
    ASSERT_EQ(many.gaps.size(), 32u);
    EXPECT_EQ(many.gaps.front().atOffset, 1);
    EXPECT_EQ(many.gaps.back().atOffset, 32);
    EXPECT_EQ(many.unlistedGaps, 1);
}

TEST(LeadTranscriptTest, ExplanationsAndNotices)
{
    struct Case {
        LeadLocalOmission omission;
        const char* sentence;
    };
    // The wording turns on two things: whether a message precedes the place, and whether the count
    // is exact. An inexact place leaves its count out, so the 3 in the last two cases is not
    // printed. The case with -4 shows that a negative ordinal is still a real message, and that
    // only an absent one means the start.
    const std::vector<Case> cases{
        {{std::nullopt, 57, 3, true},
         "This device dropped 3 messages it had loaded, up to message 57, to stay within its reading limit."},
        {{std::nullopt, 57, 1, true},
         "This device dropped 1 message it had loaded, up to message 57, to stay within its reading limit."},
        {{12, 14, 1, true}, "1 message after message 12, up to message 14, are no longer held on this device."},
        {{-4, 14, 9, true}, "9 messages after message -4, up to message 14, are no longer held on this device."},
        {{std::nullopt, 57, 3, false},
         "Some messages up to message 57 may no longer be held here. The missing count is unknown."},
        {{12, 57, 3, false},
         "Some messages after message 12, up to message 57, may no longer be held here. The missing count is "
         "unknown."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.omission.explanation(), QString::fromUtf8(c.sentence));

    // The notice is worked out from the counters alone, so they can be set by hand on an unbound
    // transcript. With no unlisted place there is no notice.
    LeadTranscript transcript;
    EXPECT_EQ(transcript.unlistedLocalOmissionNotice(), std::nullopt);
    transcript.unlistedLocalOmissions = 3;
    transcript.unlistedLocalOmissionMessages = 7;
    EXPECT_EQ(transcript.unlistedLocalOmissionNotice(),
              "3 further places earlier in this conversation are missing 7 messages this device dropped.");
    // Places and messages take their singular or plural separately: 3 places can miss 1 message.
    transcript.unlistedLocalOmissionMessages = 1;
    EXPECT_EQ(transcript.unlistedLocalOmissionNotice(),
              "3 further places earlier in this conversation are missing 1 message this device dropped.");
    // Once the count is uncertain the number of messages disappears from the sentence, while the
    // number of places stays.
    transcript.unlistedLocalOmissionsExact = false;
    EXPECT_EQ(transcript.unlistedLocalOmissionNotice(),
              "3 further places earlier in this conversation may have missing messages. The missing count is "
              "unknown.");
    transcript.unlistedLocalOmissions = 1;
    EXPECT_EQ(transcript.unlistedLocalOmissionNotice(),
              "1 further place earlier in this conversation may have missing messages. The missing count is "
              "unknown.");
}

} // namespace
} // namespace pelorin
