/*
 * Builds timelines from scripted messages, tool events and replay records, then compares the row
 * ids, record types and times with expected values. A test binds the main conversation through
 * bindMain, writes messages and activity into the store through the seam, and reads the result
 * back from the store. The binding comes first because it rebuilds with the saved replay state,
 * and the seam writes then go into the store that is being read. The last test uses the same
 * binding to check when messages count as unseen, from the reader's position and the held back
 * messages.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "client/models/RuntimeReplayState.h"
#include "tests/desktop/conversation/LeadConversationTimelineSeam.h"

namespace pelorin::test {
namespace {

using Seam = LeadConversationTimelineSeam;

const char* timelineMetadata = R"({"state":"running","account":"oa","conversationId":"oc","actions":["turn.send"]})";

// The text is derived from the id, so "m" carries "text of m", which lets a test tell that a row
// holds the right record. In the order cases the messages share the default ordinal 1, so their
// expected order cannot come from ordinals.
LeadHistoryMessage datedMessage(const char* id, std::optional<const char*> at, qint64 ordinal = 1)
{
    LeadHistoryMessage m;
    m.id = QString::fromUtf8(id);
    m.ordinal = ordinal;
    m.role = LeadMessageRole::assistant;
    m.text = QStringLiteral("text of ") + m.id;
    // The time stays text and is not checked here, so a case can pass a malformed one. Without a
    // value, m.at keeps its default and the message counts as undated.
    if (at)
        m.at = QString::fromUtf8(*at);
    return m;
}

// The kind can be replaced so that a case can offer events that must not become rows, such as
// "message", or "Tool" with a capital.
LeadActivityEvent toolEvent(const char* id, std::optional<const char*> at, const char* kind = "tool")
{
    LeadActivityEvent e;
    e.kind = QString::fromUtf8(kind);
    e.id = QString::fromUtf8(id);
    if (at)
        e.at = QString::fromUtf8(*at);
    e.tool = QStringLiteral("read");
    e.phase = QStringLiteral("started");
    return e;
}

struct ReplayEvent {
    qint64 seq;
    double at;  // epoch milliseconds
};

// One timeline to build, with the row ids it must give. Replay events and gaps go in through the
// saved state, messages and tools through the seam.
struct OrderCase {
    const char* name;
    // Whether activity shows. When false, the expected ids are those of the messages alone, in
    // transcript order, even if tools, events and gaps are supplied.
    bool shows;
    std::vector<LeadHistoryMessage> messages;
    std::vector<LeadActivityEvent> tools;
    std::vector<ReplayEvent> events;
    std::vector<RuntimeEventGap> gaps;
    std::vector<QString> expected;  // row ids, top to bottom
};

class TimelineTest : public LeadConversationFixture {
protected:
    // An "ondrel-lead" main conversation whose replay buffer holds these events and gaps.
    void bindMain(const std::vector<ReplayEvent>& events, const std::vector<RuntimeEventGap>& gaps)
    {
        // The replay buffer is filled completely before rebuild receives it; the row and the
        // choice that bind the conversation come after that.
        RuntimeSavedState saved;
        const RuntimeSession session = runtimeSession("ondrel-lead", "s1", timelineMetadata);
        RuntimeReplayState replay = RuntimeReplayState::started(session.identity.hostId);
        for (const ReplayEvent& e : events) {
            RuntimeEvent event;
            event.hostId = session.identity.hostId;
            event.seq = e.seq;
            event.session = session.identity;
            event.kind = QStringLiteral("ondrel.turn.bound");
            event.at = e.at;
            event.payload = jsonOf("{}");
            replay.recent.push_back(event);
            // Events may be listed out of sequence, so the cursor takes the maximum: sequence 4
            // followed by 1 leaves it at 4 or above, where plain assignment would leave it at 1.
            replay.cursor = std::max(replay.cursor, e.seq);
        }
        for (const RuntimeEventGap& gap : gaps)
            replay.gapMarkers.push_back(GapMarker{session.identity.hostId, gap});
        // The key is made from the studio and host that the hosted row below also carries, so the
        // saved replay belongs to the session being bound.
        saved.replay.insert(RuntimeReplayState::key(studio.id, studio.baseURL, session.identity.hostId), replay);
        rebuild(saved);
        setRows({hosted(studio, session)});
        store->setMainChoice(MainChoice{QStringLiteral("ondrel-lead"), {}, {}, {}, {}, {}});
    }

    // Reduces the rows to their ids from top to bottom, so one vector comparison checks both which
    // rows exist and their order.
    std::vector<QString> rowIDs() const
    {
        std::vector<QString> ids;
        for (const ConversationTimelineRow& row : store->timeline())
            ids.push_back(row.id());
        return ids;
    }
};

TEST_F(TimelineTest, RowsAreOrderedByTimeOnlyWhileActivityShows)
{
    const RuntimeEventGap gap{3, 5, RuntimeEventGapReason::evicted};
    // In the replay case, 1'700'000'000'000 milliseconds is 22:13:20Z. The message, the tool event
    // and replay event 1 share that instant and come in that order, event 4 follows half a second
    // later, and 23:13:21+01:00 is 22:13:21Z. The undated message and then the gap close the list.
    // In the date-time case "no-zone" would come first, at 10:00:01, if its text were accepted;
    // instead it stays among the undated rows, after the message and in the order given.
    const std::vector<OrderCase> cases{
        {"hidden activity keeps the transcript's order, undated and out of order included",
         false,
         {datedMessage("late", "2026-01-01T10:05:00Z"), datedMessage("undated", std::nullopt),
          datedMessage("early", "2026-01-01T10:00:00Z")},
         {toolEvent("t1", "2026-01-01T09:00:00Z")},
         {{1, 1'700'000'000'000}},
         {gap},
         {"late", "undated", "early"}},
        {"shown without activity sorts messages, an undated one below the dated",
         true,
         {datedMessage("undated", std::nullopt), datedMessage("late", "2026-01-01T10:05:00Z"),
          datedMessage("early", "2026-01-01T10:00:00Z")},
         {},
         {},
         {},
         {"early", "late", "undated"}},
        {"a message and a tool event at the same instant: the message first",
         true,
         {datedMessage("m", "2026-01-01T10:00:00Z")},
         {toolEvent("t", "2026-01-01T10:00:00.000Z")},
         {},
         {},
         {"m", "t"}},
        {"a quarter second sorts after the whole second; a text that is no internet date-time is undated",
         true,
         {datedMessage("m-undated", "2026-01-01 10:00:09")},
         {toolEvent("quarter", "2026-01-01T10:00:05.25Z"), toolEvent("whole", "2026-01-01T10:00:05Z"),
          toolEvent("no-zone", "2026-01-01T10:00:01"), toolEvent("slashes", "2026/01/01T10:00:00Z")},
         {},
         {},
         {"whole", "quarter", "m-undated", "no-zone", "slashes"}},
        {"a replay event's milliseconds are seconds since 1970; a gap marker sinks to the end",
         true,
         {datedMessage("m-same", "2023-11-14T22:13:20Z"), datedMessage("m-offset", "2023-11-14T23:13:21+01:00"),
          datedMessage("m-undated", std::nullopt)},
         {toolEvent("t-same", "2023-11-14T22:13:20Z")},
         {{4, 1'700'000'000'500}, {1, 1'700'000'000'000}},
         {gap},
         {"m-same", "t-same", "runtime:gateway-host:1", "runtime:gateway-host:4", "m-offset", "m-undated",
          "runtime:gateway-host:gap:3:5"}},
        {"only tool events join: other kinds are never rows",
         true,
         {datedMessage("m", "2026-01-01T10:00:00Z")},
         {toolEvent("message-event", "2026-01-01T09:00:00Z", "message"), toolEvent("t", "2026-01-01T09:30:00Z"),
          toolEvent("upper", "2026-01-01T09:00:00Z", "Tool"), toolEvent("other", "2026-01-01T09:00:00Z", "note")},
         {},
         {},
         {"t", "m"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Binding again for each case replaces the replay state of the previous one. The two seam
        // writes then replace the messages and the activity, so a case does not inherit rows.
        bindMain(c.events, c.gaps);
        Seam::setMessages(*store, c.messages);
        Seam::setActivity(*store, c.shows, c.tools);
        EXPECT_EQ(rowIDs(), c.expected);
    }
}

// Four records, one of each sort, a second or less apart: the tool event at 19, the replay event
// at 20 and the message at 20.25 seconds past 22:13. The gap has no time and is last.
TEST_F(TimelineTest, RowsCarryTheirRecordsAndTimes)
{
    bindMain({{7, 1'700'000'000'000}}, {{9, 9, RuntimeEventGapReason::unknown}});
    Seam::setMessages(*store, {datedMessage("m", "2023-11-14T22:13:20.250Z")});
    Seam::setActivity(*store, true, {toolEvent("t", "2023-11-14T22:13:19Z")});
    const auto rows = store->timeline();
    // The size is asserted, not just expected, because the checks below index rows 0 to 3.
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_TRUE(rows[0].asLeadTool());
    // Row times are seconds, not milliseconds: 22:13:19Z is one second before 1'700'000'000.
    EXPECT_EQ(rows[0].time(), 1'699'999'999.0);
    ASSERT_TRUE(rows[1].asRuntime());
    EXPECT_EQ(rows[1].time(), 1'700'000'000.0);
    ASSERT_TRUE(rows[2].asMessage());
    EXPECT_EQ(rows[2].asMessage()->text, "text of m");
    EXPECT_EQ(rows[2].time(), 1'700'000'000.25);
    // A gap is reported as a runtime row whose gap() is set, so asRuntime() alone does not tell it
    // from a replay event.
    ASSERT_TRUE(rows[3].asRuntime() && rows[3].asRuntime()->gap());
    EXPECT_EQ(rows[3].time(), std::nullopt);
    EXPECT_EQ(rows[3].id(), "runtime:gateway-host:gap:9:9");
}

// The replay event stays in the saved state throughout. Dropping both the choice and the rows
// leaves no target to read it for, so the list becomes empty.
TEST_F(TimelineTest, ActivityItemsNeedABoundTarget)
{
    bindMain({{1, 1'700'000'000'000}}, {});
    EXPECT_EQ(store->activityItems().size(), 1u);
    store->setMainChoice(std::nullopt);
    setRows({});
    EXPECT_TRUE(store->activityItems().empty());
}

// A reading position and the answer hasUnseenMessages() must give for it.
struct UnseenCase {
    const char* name;
    std::vector<qint64> shown;  // ordinals in view
    bool held;                  // newer messages held back
    bool follows;
    // The highest ordinal the reader has seen. Without one, nothing is reported unseen unless
    // messages are held back.
    std::optional<qint64> seen;
    bool expected;
};

// Held back messages decide first and give true even while following. Otherwise following gives
// false, and a reader who scrolled back has unseen messages when the newest ordinal exceeds the
// seen one: 44 against 41 is true, 44 against 44 is false.
TEST_F(TimelineTest, UnseenMessagesFollowTheReader)
{
    const std::vector<UnseenCase> cases{
        {"held back while following", {40, 41}, true, true, 41, true},
        {"held back with nothing in view", {}, true, false, std::nullopt, true},
        {"following, nothing held back", {40, 44}, false, true, 41, false},
        {"scrolled back, seen 41, newest 44", {41, 44}, false, false, 41, true},
        {"scrolled back after seeing the newest", {41, 44}, false, false, 44, false},
        {"nothing seen yet", {41, 44}, false, false, std::nullopt, false},
        {"no messages at all", {}, false, false, 3, false},
    };
    // One binding serves all the cases, since the messages, the held back ones and the reading
    // position are overwritten in each round.
    bindMain({}, {});
    for (const UnseenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LeadHistoryMessage> shown;
        // qPrintable points into a temporary that lives until the end of the full expression. That
        // is long enough, because datedMessage copies the id into a QString.
        for (qint64 ordinal : c.shown)
            shown.push_back(datedMessage(qPrintable(QStringLiteral("m%1").arg(ordinal)), std::nullopt, ordinal));
        std::vector<LeadHistoryMessage> held;
        if (c.held)
            held.push_back(datedMessage("m99", std::nullopt, 99));
        Seam::setMessages(*store, shown, held);
        Seam::setReading(*store, c.follows, c.seen);
        EXPECT_EQ(store->hasUnseenMessages(), c.expected);
        // The newest ordinal is that of the messages in view. In the first case it is 41, although
        // a message with ordinal 99 is held back.
        EXPECT_EQ(store->newestOrdinal(), c.shown.empty() ? std::nullopt : std::optional<qint64>(c.shown.back()));
    }
}

} // namespace
} // namespace pelorin::test
