/*
 * Checks which parts of a replayed event stream turn into notices, first as plain data and then as
 * rows on screen. The free helpers build markers, events and gaps, and the first tests pass these
 * straight to ReplayNotice::from. The view tests save the same pieces in a replay buffer, load it
 * into a RuntimeStore through a recording persistence and build the widget on that store. Their
 * last step drops the buffer from the store and expects the widget to empty and hide without being
 * told by the test.
 */
#include "client/core/async/VirtualClock.h"
#include "client/models/RuntimeReplayState.h"
#include "client/models/RuntimeEventCopy.h"
#include "client/store/RuntimeStore.h"
#include "desktop/sessions/views/MacRedactedValueChip.h"
#include "desktop/sessions/views/MacRuntimeReplayNotices.h"
#include "tests/client/store/RecordingPersistence.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// The JSON shape of a withheld value inside a payload. Its default length has to stay equal to the
// one in redacted() below, because tests pair the two without naming a length.
JSONValue marker(const char* kind, int length = 40)
{
    return JSONValue::objectOf({{u"redacted"_s, true}, {u"kinds"_s, JSONValue::Array{JSONValue(kind)}},
                                {u"length"_s, length}});
}

// The parsed counterpart of marker(): marker("token") in a payload is expected back as
// redacted(RedactedKind::token), both with length 40.
RedactedValue redacted(RedactedKind kind, qint64 length = 40) { return RedactedValue{true, {kind}, length}; }

const RuntimeIdentity session{u"gw-1"_s, u"managed-zorevu"_s, u"s-1"_s, u"g1"_s};
// Differs from `session` in its third field alone, so a test that mixes the two shows whether
// events are told apart by that field.
const RuntimeIdentity otherSession{u"gw-1"_s, u"managed-zorevu"_s, u"s-2"_s, u"g1"_s};

RuntimeEvent event(qint64 seq, const QString& kind, JSONValue payload, const RuntimeIdentity& of = session)
{
    RuntimeEvent e;
    e.hostId = u"gw-1"_s;
    e.seq = seq;
    e.session = of;
    e.kind = kind;
    // Times rise with the sequence number, so event 3 is stamped 1797501600003 and replay order
    // agrees with time order.
    e.at = 1'797'501'600'000.0 + double(seq);
    e.payload = std::move(payload);
    return e;
}

// Ranges in these tests count both ends: gap(1, 2) is followed by event 3, and gap(4, 4) stands
// for a single number.
GapMarker gap(qint64 from, qint64 to, RuntimeEventGapReason reason = RuntimeEventGapReason::evicted)
{
    return GapMarker{u"gw-1"_s, RuntimeEventGap{from, to, reason}};
}

// The two overloads let one braced list mix events and gaps, as a replay does.
RuntimeReplayItem item(RuntimeEvent e) { return RuntimeReplayItem{std::move(e)}; }
RuntimeReplayItem item(GapMarker g) { return RuntimeReplayItem{std::move(g)}; }

TEST(ReplayNoticeTest, KeepsGapsAndRedactedEventsInReplayOrder)
{
    // Four items go in and three notices come out: event 2 holds just a plain note, so it drops
    // out while the order of the others stays.
    const auto notices = ReplayNotice::from({
        item(gap(1, 1, RuntimeEventGapReason::unknown)),
        item(event(2, u"managed.turn.started"_s, JSONValue::objectOf({{u"note"_s, "plain"}}))),
        item(event(3, u"ondrel.output"_s, JSONValue::objectOf({{u"token"_s, marker("token")}}))),
        item(gap(4, 7)),
    });
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].kind, ReplayNotice::Kind::gap);
    // Compared with the label of an equal marker built afresh, so the wording may change without
    // breaking this test.
    EXPECT_EQ(notices[0].title, gap(1, 1, RuntimeEventGapReason::unknown).label());
    EXPECT_EQ(notices[1].kind, ReplayNotice::Kind::redactedEvent);
    EXPECT_EQ(notices[1].title, u"Assistant output"_s);
    EXPECT_EQ(notices[1].redactions, std::vector{redacted(RedactedKind::token)});
    EXPECT_EQ(notices[2].title, gap(4, 7).label());
    EXPECT_TRUE(notices[2].redactions.empty());
}

TEST(ReplayNoticeTest, EventsWithoutWithheldValuesNeverShowEvenBetweenGaps)
{
    // The event between the gaps has an array payload with a number and a string, so the search
    // goes through it and still finds no marker.
    const auto notices = ReplayNotice::from({
        item(gap(1, 2)),
        item(event(3, u"managed.turn.started"_s, JSONValue::objectOf({{u"a"_s, JSONValue::Array{1, "x"}}}))),
        item(gap(4, 4)),
    });
    ASSERT_EQ(notices.size(), 2u);
    // The expected id comes from a second, equal item, so an id has to follow from the content and
    // not from the instance.
    EXPECT_EQ(notices[0].id, item(gap(1, 2)).id());
    EXPECT_EQ(notices[1].id, item(gap(4, 4)).id());
}

TEST(ReplayNoticeTest, NothingToSayGivesNoNotices)
{
    EXPECT_TRUE(ReplayNotice::from({}).empty());
    // The payload is a bare string rather than an object or array, which has to be accepted and
    // yield nothing.
    EXPECT_TRUE(ReplayNotice::from({item(event(1, u"managed.turn.started"_s, JSONValue("text")))}).empty());
}

// What the chips of one event are, and in what order.
TEST(ReplayNoticeTest, ChipsFollowThePayloadsRedactionOrder)
{
    struct Case {
        const char* name;
        JSONValue payload;
        std::vector<RedactedValue> chips;
    };
    // The second row lists b first, yet the token under a is expected before the key under b, so
    // order follows the sorted keys. The third row shows that equal values are not merged: two
    // bearer markers give two chips.
    const std::vector<Case> cases{
        {"payload itself a marker", marker("secret", 12), {redacted(RedactedKind::secret, 12)}},
        {"key a sorts before key b",
         JSONValue::objectOf({{u"b"_s, marker("key")}, {u"a"_s, JSONValue::Array{marker("token")}}}),
         {redacted(RedactedKind::token), redacted(RedactedKind::key)}},
        {"two equal values give two chips", JSONValue::Array{marker("bearer"), marker("bearer")},
         {redacted(RedactedKind::bearer), redacted(RedactedKind::bearer)}},
        {"deep inside", JSONValue::objectOf({{u"x"_s, JSONValue::objectOf({{u"y"_s, JSONValue::Array{marker("key")}}})}}),
         {redacted(RedactedKind::key)}},
    };
    for (const Case& c : cases) {
        const auto notices = ReplayNotice::from({item(event(9, u"managed.tool.called"_s, c.payload))});
        ASSERT_EQ(notices.size(), 1u) << c.name;
        // Vector equality covers the number and order of chips as well as their kinds and lengths.
        EXPECT_EQ(notices[0].redactions, c.chips) << c.name;
        EXPECT_EQ(notices[0].title, RuntimeEventCopy::describe(u"managed.tool.called"_s)) << c.name;
    }
}

class ReplayNoticesViewTest : public ::testing::Test {
protected:
    RuntimeSavedState savedWith(std::vector<RuntimeEvent> events, std::vector<GapMarker> markers)
    {
        RuntimeSavedState state;
        RuntimeReplayState buffer = RuntimeReplayState::started(u"gw-1"_s);
        // Lies beyond the sequence numbers the view tests save, which go up to 4, so the saved
        // items are already behind the cursor.
        buffer.cursor = 20;
        buffer.recent = std::move(events);
        buffer.gapMarkers = std::move(markers);
        // The host id is random for each test, so the key has to be computed from the same `host`
        // that the widget later receives.
        state.replay.insert(RuntimeReplayState::key(host.id, host.baseURL, u"gw-1"_s), buffer);
        return state;
    }

    std::unique_ptr<RuntimeStore> storeWith(RuntimeSavedState state)
    {
        auto persistence = std::make_shared<test::RecordingPersistence>();
        // Set before the store is constructed, so the state is there whenever the store loads it.
        persistence->loaded = std::move(state);
        // The factory hands out a null connection, so what the widget shows comes from the saved
        // state and not from a live computer.
        return std::make_unique<RuntimeStore>(
            persistence, [](const Host&) { return std::shared_ptr<RuntimeServing>(); }, time.monotonic());
    }

    VirtualClock time;
    const Host host{QUuid::createUuid(), u"Studio"_s, u"https://studio.example:7443"_s};
};

TEST_F(ReplayNoticesViewTest, ShowsOneRowPerNoticeAndOneChipPerWithheldValue)
{
    // The event of the other session carries a marker too. If events were not filtered by session,
    // a third chip would appear. `runtime` is declared before `parent`, so it outlives the widget
    // that refers to it.
    auto runtime = storeWith(savedWith(
        {event(3, u"ondrel.output"_s, JSONValue::Array{marker("token"), marker("token")}),
         event(4, u"ondrel.output"_s, marker("key"), otherSession)},
        {gap(1, 2)}));
    QWidget parent;
    auto* column = new QVBoxLayout(&parent);
    auto* notices = new MacRuntimeReplayNotices(host, session, *runtime);
    column->addWidget(notices);
    // isVisible() is false while an ancestor is hidden, so the parent must be shown before
    // visibility means anything.
    parent.show();

    EXPECT_TRUE(notices->isVisible());
    // Rows and chips are looked up by object name, so renaming those objects in the widget breaks
    // these lookups.
    EXPECT_EQ(notices->findChildren<QWidget*>(u"runtime.gap"_s).size(), 1);
    const auto chips = notices->findChildren<MacRedactedValueChip*>(u"runtime.redaction"_s);
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), redacted(RedactedKind::token).label());
}

TEST_F(ReplayNoticesViewTest, TakesNoRoomWhenNothingIsWorthSaying)
{
    auto runtime = storeWith(savedWith({event(3, u"managed.turn.started"_s, JSONValue("plain"))}, {}));
    QWidget parent;
    auto* column = new QVBoxLayout(&parent);
    auto* notices = new MacRuntimeReplayNotices(host, session, *runtime);
    column->addWidget(notices);
    parent.show();

    // The parent is shown, so the widget must have hidden itself.
    EXPECT_FALSE(notices->isVisible());
    EXPECT_TRUE(notices->notices().empty());
}

TEST_F(ReplayNoticesViewTest, DisappearsWhenTheStoreDropsTheReplay)
{
    auto runtime = storeWith(savedWith({}, {gap(1, 4)}));
    QWidget parent;
    auto* column = new QVBoxLayout(&parent);
    auto* notices = new MacRuntimeReplayNotices(host, session, *runtime);
    column->addWidget(notices);
    parent.show();
    // Without this check the test would also pass for a widget that had not appeared in the first
    // place.
    ASSERT_TRUE(notices->isVisible());

    // Following no computer drops every saved replay buffer.
    QCoro::waitFor(runtime->refresh(std::vector<Host>{}));

    EXPECT_TRUE(notices->notices().empty());
    EXPECT_FALSE(notices->isVisible());
    // The deferred write of the dropped replay finishes before the store goes.
    QCoro::waitFor(runtime->flushPersistence());
    // Virtual time moves when told to, so work due on this clock within two seconds gets its turn
    // while the store still exists.
    time.advance(std::chrono::seconds(2));
}

} // namespace
} // namespace pelorin
