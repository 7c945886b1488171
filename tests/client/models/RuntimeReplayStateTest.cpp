/*
 * Checks how a replay state absorbs pages of events and gaps read from a gateway, and how it
 * lists, limits and stores them. The helpers build small states and pages, and a table pairs each
 * state with a page and the outcome expected from apply. An accepted page moves the cursor and
 * merges its contents; a refused one returns an error and leaves the state unchanged. The later
 * tests cover the item limit, ordering, filtering by session, the JSON form and the storage key.
 */
#include "client/models/RuntimeReplayState.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

using R = RuntimeEventGapReason;
// Above 2^53 a double can no longer represent every whole number, so neighbouring sequence numbers
// could become equal in JSON. The table expects 2^53 itself to be refused, both as a watermark and
// as the state's cursor.
constexpr qint64 twoTo53 = qint64(1) << 53;

const RuntimeIdentity sessionA{"H", "acp", "a", "1"};
const RuntimeIdentity sessionB{"H", "acp", "b", "1"};

// The event's host and its session's host are separate arguments so that a case can make either
// one disagree with the state. Time and payload are derived from the number, so events with
// different numbers also differ in content.
RuntimeEvent ev(qint64 seq, const QString& host = "H", const QString& sessionHost = "H")
{
    RuntimeEvent e;
    e.hostId = host;
    e.seq = seq;
    e.session = sessionA;
    e.session.hostId = sessionHost;
    e.kind = "managed.turn.completed";
    e.at = 1775000000000.0 + double(seq);
    e.payload = JSONValue(JSONValue::Object{{"n", JSONValue(double(seq))}});
    return e;
}

// Both ends are included: evs(9, 10) gives two events. A from above to gives an empty list.
std::vector<RuntimeEvent> evs(qint64 from, qint64 to)
{
    std::vector<RuntimeEvent> out;
    for (qint64 s = from; s <= to; ++s)
        out.push_back(ev(s));
    return out;
}

// Without the last three arguments this is an ordinary page: no gaps, no reset and 0 as the oldest
// number. The case table accepts that 0 on ordinary pages but refuses it on a reset that carries
// events.
RuntimeEventPage page(std::vector<RuntimeEvent> events, qint64 nextCursor, qint64 highWatermark, bool hasMore,
                      std::vector<RuntimeEventGap> gaps = {}, bool cursorReset = false, qint64 oldestSeq = 0)
{
    return {std::move(events), nextCursor, highWatermark, hasMore, std::move(gaps), cursorReset, oldestSeq};
}

// The host is fixed to "H", the default of ev as well, so events built without arguments for the
// host belong to this state.
RuntimeReplayState state(qint64 cursor, std::vector<RuntimeEvent> recent = {}, std::vector<GapMarker> markers = {})
{
    return {"H", cursor, std::move(recent), std::move(markers)};
}

// Comparing ids checks order, kind and range in one readable list, since a gap's id differs in
// form from an event's.
QStringList ids(const std::vector<RuntimeReplayItem>& items)
{
    QStringList out;
    for (const RuntimeReplayItem& item : items)
        out << item.id();
    return out;
}

// Spells the ids out by hand instead of calling id(), so a wrong id cannot appear on both sides of
// a comparison.
QStringList eventIds(qint64 from, qint64 to)
{
    QStringList out;
    for (qint64 s = from; s <= to; ++s)
        out << QStringLiteral("H:%1").arg(s);
    return out;
}

// One page applied to one state. For a refused page the cursor and items are not read, because the
// whole state is compared with before.
struct Case {
    const char* name;
    RuntimeReplayState before;
    RuntimeEventPage page;
    bool accepted;
    qint64 cursor = 0;  // after, when accepted
    QStringList items{};
};

// The accepted pages come first, then the refused ones. On an ordinary page, events and gaps
// together must cover each number after the cursor exactly once, up to nextCursor. From cursor 10,
// the gap 11 to 14 and event 15 reach nextCursor 15; event 12 alone leaves 11 unexplained and is
// refused. hasMore must agree with the watermark: true at 15 of 20, false at 15 of 15. An empty
// page at cursor 10 that promises more is refused, since repeating the read would get no further.
std::vector<Case> cases()
{
    // A reset restarts the numbering, so its watermark must lie below the old cursor: 30 is
    // accepted after 500 but refused after 30 or 10. A reset with events must begin at the page's
    // oldest number, 20 here, and what was kept before is dropped. A reset to an empty log has
    // cursor and watermark 0 and carries neither events nor gaps. The oldest number may be one
    // past the watermark when the page has no events, as with 10 after 9, but not two past it.
    return {
        {"continues the stream", state(10, evs(9, 10)), page(evs(11, 12), 12, 12, false), true, 12, eventIds(9, 12)},
        {"evicted range before the oldest event", state(10), page({ev(15)}, 15, 20, true, {{11, 14, R::evicted}}, false, 15),
         true, 15, {"H:gap:11:14", "H:15"}},
        {"empty page at the cursor", state(10, evs(9, 10)), page({}, 10, 10, false), true, 10, eventIds(9, 10)},
        {"reset drops what was kept", state(500, evs(490, 500)), page(evs(20, 30), 30, 30, false, {}, true, 20), true,
         30, eventIds(20, 30)},
        {"reset to an empty log", state(500, evs(490, 500), {{"H", {1, 489, R::evicted}}}),
         page({}, 0, 0, false, {}, true, 0), true, 0, {}},
        {"adjacent gaps", state(10), page({ev(15)}, 15, 15, false, {{11, 12, R::evicted}, {13, 14, R::unknown}}), true,
         15, {"H:gap:11:12", "H:gap:13:14", "H:15"}},
        {"gap between events", state(10), page({ev(11), ev(14)}, 14, 14, false, {{12, 13, R::unknown}}), true, 14,
         {"H:11", "H:gap:12:13", "H:14"}},
        {"trailing gap", state(10), page({ev(11)}, 15, 15, false, {{12, 15, R::evicted}}), true, 15,
         {"H:11", "H:gap:12:15"}},
        {"gaps only", state(10), page({}, 20, 25, true, {{11, 20, R::evicted}}), true, 20, {"H:gap:11:20"}},
        {"first page of a new state", state(0), page(evs(1, 3), 3, 9, true), true, 3, eventIds(1, 3)},
        // A gateway that holds no number may name the next one it will give as its oldest.
        {"reset to an empty log that names its next number", state(9, evs(7, 9)), page({}, 0, 0, false, {}, true, 1),
         true, 0, {}},
        {"an empty log read from the start", state(0), page({}, 0, 0, false, {}, false, 1), true, 0, {}},
        {"every number evicted", state(0), page({}, 9, 9, false, {{1, 9, R::evicted}}, false, 10), true, 9,
         {"H:gap:1:9"}},

        {"skips a number", state(10), page({ev(12)}, 12, 12, false), false},
        {"repeats a number", state(10), page({ev(11), ev(11)}, 11, 11, false), false},
        {"out of order", state(10), page({ev(12), ev(11)}, 12, 12, false), false},
        {"starts behind the cursor", state(10, evs(9, 10)), page(evs(10, 11), 11, 11, false), false},
        {"next cursor above the watermark", state(10), page({ev(11)}, 12, 11, false), false},
        {"next cursor negative", state(0), page({}, -1, 5, true), false},
        {"watermark of 2^53", state(10), page({ev(11)}, 11, twoTo53, true), false},
        {"negative oldest number", state(10), page({ev(11)}, 11, 11, false, {}, false, -1), false},
        {"oldest number above the watermark", state(10), page({ev(11)}, 11, 11, false, {}, false, 12), false},
        {"negative state cursor", state(-1), page({}, 0, 0, false), false},
        {"state cursor of 2^53", state(twoTo53), page({}, 5, 5, false, {}, true, 0), false},
        {"reset with the watermark at the cursor", state(30), page(evs(20, 30), 30, 30, false, {}, true, 20), false},
        {"reset with the watermark above the cursor", state(10), page(evs(20, 30), 30, 30, false, {}, true, 20), false},
        {"reset to an empty log carrying an event", state(10), page({ev(1)}, 0, 0, false, {}, true, 0), false},
        {"reset to an empty log carrying a gap", state(10), page({}, 0, 0, false, {{1, 1, R::unknown}}, true, 0), false},
        {"reset whose first event is not the oldest", state(500), page(evs(21, 30), 30, 30, false, {}, true, 20), false},
        {"reset without an oldest number", state(500), page(evs(1, 30), 30, 30, false, {}, true, 0), false},
        {"reset without events", state(500), page({}, 30, 30, false, {}, true, 20), false},
        {"overlapping gaps", state(10), page({ev(15)}, 15, 15, false, {{11, 12, R::evicted}, {12, 14, R::evicted}}), false},
        {"gap reaching the next event", state(10), page({ev(15)}, 15, 15, false, {{11, 15, R::evicted}}), false},
        {"gap ending before it starts", state(10), page({}, 11, 11, false, {{11, 10, R::evicted}}), false},
        {"gap beyond the next cursor", state(10), page({}, 12, 20, true, {{11, 13, R::evicted}}), false},
        {"gaps out of order", state(10), page({ev(14)}, 14, 14, false, {{12, 13, R::unknown}, {11, 11, R::unknown}}),
         false},
        {"event of another gateway", state(10), page({ev(11, "G", "H")}, 11, 11, false), false},
        {"event whose session is of another gateway", state(10), page({ev(11, "H", "G")}, 11, 11, false), false},
        {"event below the oldest number", state(10), page({ev(11)}, 11, 20, true, {}, false, 12), false},
        {"oldest two past the watermark", state(0), page({}, 0, 0, false, {}, false, 2), false},
        {"reset to an empty log whose oldest is past its next number", state(9), page({}, 0, 0, false, {}, true, 2),
         false},
        {"events under an oldest past the watermark", state(10), page({ev(11)}, 11, 11, false, {}, false, 12), false},
        {"event above the next cursor", state(10), page({ev(11)}, 10, 20, true), false},
        {"page ends short of its next cursor", state(10), page({ev(11)}, 12, 12, false), false},
        {"promises more at the watermark", state(10), page({ev(11)}, 11, 11, true), false},
        {"promises nothing below the watermark", state(10), page({ev(11)}, 11, 12, false), false},
        {"promises more without progress", state(10), page({}, 10, 20, true), false},
    };
}

TEST(RuntimeReplayStateTest, ApplyMergesOnlyPagesThatContinueTheStream)
{
    for (const Case& c : cases()) {
        // Works on a copy, because c.before is needed unchanged for the comparison after a
        // refusal.
        RuntimeReplayState s = c.before;
        // apply returns an optional error, so an empty result means that the page was accepted.
        const auto refusal = s.apply(c.page);
        if (!c.accepted) {
            ASSERT_TRUE(refusal.has_value()) << c.name;
            EXPECT_EQ(*refusal, RuntimeClientError::invalidReplay()) << c.name;
            // All four fields as they were: the next read resumes from the same cursor.
            EXPECT_EQ(s, c.before) << c.name;
            continue;
        }
        ASSERT_FALSE(refusal.has_value()) << c.name;
        EXPECT_EQ(s.cursor, c.cursor) << c.name;
        // Items are compared after the merge, so the expected list includes events that were kept
        // from before the page: 9 and 10 as well as 11 and 12 in the first case.
        EXPECT_EQ(ids(s.items()), c.items) << c.name;
        EXPECT_EQ(s.hostId, "H") << c.name;
    }
}

TEST(RuntimeReplayStateTest, KeepsTheNewestItemsMarkersAndEventsAlike)
{
    // Events 6 to 1994 are 1989 items, and the marker makes 1990. Twenty more give 2010, ten above
    // the limit of 2000. The ten lowest positions go: the marker at 1 and events 6 to 14, which
    // leaves 15 to 2014. A limit counted for events alone would have kept the marker.
    RuntimeReplayState s = state(1994, evs(6, 1994), {{"H", {1, 5, R::evicted}}});
    ASSERT_EQ(s.items().size(), 1990u);
    ASSERT_FALSE(s.apply(page(evs(1995, 2014), 2014, 2014, false)));
    EXPECT_EQ(s.items().size(), RuntimeReplayState::itemLimit);
    EXPECT_TRUE(s.gapMarkers.empty());
    EXPECT_EQ(s.recent.front().seq, 15);
    EXPECT_EQ(s.recent.back().seq, 2014);
    EXPECT_EQ(s.cursor, 2014);
}

TEST(RuntimeReplayStateTest, ItemsOrderByPositionWithEventsFirst)
{
    // Stored out of order, as a hand-edited file might hold them.
    const RuntimeReplayState s = state(20, {ev(12), ev(3)}, {{"H", {12, 12, R::unknown}}, {"H", {4, 11, R::evicted}}});
    // items() sorts by position itself and does not rely on the stored order. The event and the
    // marker both sit at 12, and the tie goes to the event.
    EXPECT_EQ(ids(s.items()), (QStringList{"H:3", "H:gap:4:11", "H:12", "H:gap:12:12"}));
}

TEST(RuntimeReplayStateTest, SessionTimelineKeepsMarkersAndOnlyThatSessionsEvents)
{
    RuntimeReplayState s = state(0);
    RuntimeEvent other = ev(2);
    other.session = sessionB;
    // This event differs from sessionA in its generation alone, which is enough to keep it out of
    // that session's timeline.
    RuntimeEvent otherGeneration = ev(3);
    otherGeneration.session.generation = "2";
    // The page has to cover 1 to 5 without a hole to be accepted, so the gap stands in for number
    // 4. A marker names a host and a range but no session. The missing event could have belonged
    // to either session, so the marker shows up in both timelines.
    ASSERT_FALSE(s.apply(page({ev(1), other, otherGeneration, ev(5)}, 5, 5, false, {{4, 4, R::evicted}})));
    EXPECT_EQ(ids(s.items(sessionA)), (QStringList{"H:1", "H:gap:4:4", "H:5"}));
    EXPECT_EQ(ids(s.items(sessionB)), (QStringList{"H:2", "H:gap:4:4"}));
}

TEST(RuntimeReplayStateTest, CodingWritesAllFourKeysAndReadsOlderFilesWithoutMarkers)
{
    RuntimeReplayState s = RuntimeReplayState::started("H");
    EXPECT_EQ(s, state(0));
    // Puts both an event and a marker into the state, so that the round trip below compares filled
    // lists and not just empty ones.
    ASSERT_FALSE(s.apply(page({ev(2)}, 2, 2, false, {{1, 1, R::evicted}})));
    const auto encoded = encode(s);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->toObject().keys(), (QStringList{"cursor", "gapMarkers", "hostId", "recent"}));
    EXPECT_EQ(decode<RuntimeReplayState>(*encoded).value(), s);

    // Missing gapMarkers are read as an empty list, but the cursor is required: without it there
    // would be no position to resume from, so the last literal fails.
    const auto older = decodeJson<RuntimeReplayState>(R"({"hostId":"H","cursor":7,"recent":[]})");
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->gapMarkers.empty());
    EXPECT_EQ(older->cursor, 7);
    EXPECT_FALSE(decodeJson<RuntimeReplayState>(R"({"hostId":"H","recent":[]})"));
}

TEST(RuntimeReplayStateTest, KeyJoinsComputerAddressAndGatewayHost)
{
    // The key writes the id in upper case and without braces, unlike QUuid's default text form.
    // The exact spelling matters because a key in another form would not equal one made earlier
    // for the same computer. Address and gateway host follow unchanged, separated by "|".
    const QUuid id = QUuid::fromString(QStringLiteral("8d3f2a10-4b7c-4e21-9a55-0c1d2e3f4a5b"));
    EXPECT_EQ(RuntimeReplayState::key(id, "https://studio.example", "gw-1"),
              "8D3F2A10-4B7C-4E21-9A55-0C1D2E3F4A5B|https://studio.example|gw-1");
}

} // namespace
} // namespace pelorin
