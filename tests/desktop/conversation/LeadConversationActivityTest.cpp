/*
 * Drives the lead's activity feed on a virtual clock with scripted pages and checks which tool
 * steps become rows, which notice is shown and when history is read. The tests queue answers,
 * start a refresh or a follow, settle or advance the clock, and then look at the store and at the
 * cursors the reader was asked with. Those cursors show where a read went on from and whether one
 * took place. ActivityTest works through the whole store, ActivityPlaceTest adds a reader scrolled
 * back among the rows, and ActivityAloneTest runs the feed against a fake site. A change of epoch
 * stands for a new binding, which ends or voids work begun under the old one.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"
#include "tests/desktop/conversation/LeadConversationViewportFixture.h"

#include "desktop/conversation/LeadConversationActivity.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/LeadConversationViewport.h"

namespace pelorin {

// What the viewport writes and the activity refresh reads.
struct LeadConversationActivitySeam {
    // Assigns the two fields directly, so no measurement is needed and the switch itself asks for
    // no scroll.
    static void setViewing(LeadConversationStore& store, bool showsActivity, bool follows)
    {
        store.viewport_.showsActivity_ = showsActivity;
        store.viewport_.state_.follows = follows;
    }
    // Refers to the viewport's own request, which a later refresh may replace. A test that
    // compares two requests has to copy the first.
    static const std::optional<ConversationScrollRequest>& scrollRequest(const LeadConversationStore& store)
    {
        return store.viewport_.scrollRequest();
    }
};

namespace test {

// Named, so that no helper meets another test file's in a unity batch.
namespace activityfeed {

using Seam = LeadConversationActivitySeam;

using namespace std::chrono_literals;
using ReadResult = Expected<LeadActivityPage, LeadActivityReadError>;

// The lead's activity feed as a test scripts it: each read takes the next answer, after a wait on
// the virtual clock when one is set, and records the cursor it was asked with ("-" for none).
class ScriptedActivity {
public:
    explicit ScriptedActivity(ContinuousClock& clock) : clock_(clock) {}

    // The parameters are taken by value because a coroutine keeps them in its frame, where
    // references to the caller's temporaries could dangle after the wait.
    QCoro::Task<ReadResult> read(Host host, std::optional<QString> cursor)
    {
        // Recorded before the wait, so a test can see that a read has begun while its answer is
        // still outstanding.
        hosts.push_back(host);
        cursors.push_back(cursor.value_or(QStringLiteral("-")));
        // The answer is fixed before the wait, so two overlapping reads keep their own pages
        // whichever ends first. With nothing queued the read fails as unavailable, which several
        // tests use as their failure.
        ReadResult answer = answers.empty() ? ReadResult(Unexpected{LeadActivityReadError::unavailable})
                                            : answers.front();
        if (!answers.empty())
            answers.pop_front();
        // Looked at when the read begins. Changing the delay later affects the next read and not
        // one already waiting, and a delay of zero answers without suspending.
        if (delay.count() > 0)
            co_await clock_.sleepFor(delay, {});
        co_return answer;
    }

    std::vector<Host> hosts;
    QStringList cursors;
    // Taken from the front, one for each read, so tests queue pages in the order they will be
    // asked for.
    std::deque<ReadResult> answers;
    std::chrono::milliseconds delay{0};

private:
    ContinuousClock& clock_;
};

// A null phase leaves the field unset, and std::nullopt leaves out the tool name. An empty name is
// a different input from a missing one, and the first test tries both.
LeadActivityEvent toolEvent(const QString& id, const char* phase = "started", std::optional<QString> tool = QStringLiteral("Bash"))
{
    LeadActivityEvent event;
    event.kind = QStringLiteral("tool");
    event.id = id;
    event.tool = std::move(tool);
    if (phase)
        event.phase = QString::fromUtf8(phase);
    return event;
}

// Without a message the event has the right kind but nothing in it, which must not count as news
// of a message.
LeadActivityEvent messageEvent(const QString& id, bool withMessage = true)
{
    LeadActivityEvent event;
    event.kind = QStringLiteral("message");
    event.id = id;
    if (withMessage)
        event.message = historyMessage(7);
    return event;
}

// Source, thread and account are those of the lead that bindLead() binds by default, so the page
// is accepted as it stands. Tests change one of them to make it foreign, and set hasMore, partial,
// gaps or cursorReset on the result.
LeadActivityPage activityPage(std::vector<LeadActivityEvent> events, const char* cursor)
{
    LeadActivityPage page;
    page.source = LeadActivityPage::localSource;
    page.threadId = QStringLiteral("t1");
    page.account = QStringLiteral("acct");
    page.events = std::move(events);
    // Copies the characters, so callers may pass the data of a temporary QByteArray.
    page.cursor = QString::fromUtf8(cursor);
    return page;
}

LeadHistoryGap gapOf(LeadHistoryGap::Kind kind)
{
    return LeadHistoryGap{kind, 0};
}

QStringList idsOf(const std::vector<LeadActivityEvent>& events)
{
    QStringList ids;
    for (const LeadActivityEvent& event : events)
        ids << event.id;
    return ids;
}

// The sentences are spelled out here, so a change of wording has to be made in both places. The
// first five tell of gaps or of more to read and can be joined with a space; the last three belong
// to a read that gave no usable page.
const QString omitted = QStringLiteral("Some activity records were omitted from this view.");
const QString unlisted = QStringLiteral("Some activity omissions could not be listed.");
const QString dropped = QStringLiteral("Earlier activity was dropped from this device's live window.");
const QString stillWriting = QStringLiteral("The latest activity record is still being written.");
const QString moreActivity = QStringLiteral("More activity is available; reading continues.");
const QString foreign = QStringLiteral("Activity belonged to a different conversation and was not shown.");
const QString expired = QStringLiteral("Activity cursor expired. Reading the current tail again.");
const QString stale = QStringLiteral("Activity could not be refreshed. Shown records may be stale.");

class ActivityTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        bindLead();
    }

    // Binds the lead given by the metadata. Calling it again with another thread makes a new
    // binding with a new epoch, which the rebind tests depend on.
    void bindLead(const char* metadata = leadMetadata)
    {
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", metadata))});
        store->setMonotonicClock(clock.monotonic());
        // Captures a copy of the shared pointer and not the fixture, so the scripted feed lives as
        // long as the reader that may still be suspended inside it.
        store->setActivityReader([feed = feed](Host host, std::optional<QString> cursor) {
            return feed->read(std::move(host), std::move(cursor));
        });
        // Comes last, so that the rows, the clock and the reader are in place when the store
        // binds.
        store->synchronize();
    }

    // One refresh to its end; what it returned.
    bool refreshActivity()
    {
        const auto done = started(store->refreshActivity());
        clock.settle();
        EXPECT_TRUE(done->done);
        // An unfinished task has no value and would read as false here. The expectation before it
        // keeps that from passing for a real false.
        return done->value.value_or(false);
    }

    std::shared_ptr<ScriptedActivity> feed = std::make_shared<ScriptedActivity>(clock.continuous());
};

// A step is shown when its phase is started or completed, its tool name is present and at most 64
// bytes long, and its id has at most 128 bytes.
TEST_F(ActivityTest, ToolStepsBecomeRowsOnceAndOnlyWhenShownEventsQualify)
{
    const QString id128(128, u'i');
    const QString tool64(64, u't');
    // "é" is two UTF-8 bytes: 64 characters of it are 128 bytes of name.
    const QString tool65Bytes = QString(63, u't') + QStringLiteral("é");
    // 127 + 2 = 129 bytes in 128 characters, and the name before it has 63 + 2 = 65 bytes in 64
    // characters. Limits counted in characters would let both through.
    const QString id129Bytes = QString(127, u'i') + QStringLiteral("é");
    feed->answers.push_back(activityPage(
        {
            toolEvent("s1", "started"),
            toolEvent("s1c", "completed"),
            toolEvent("s1", "completed"),  // repeated inside the page: taken once
            toolEvent("run", "running"),
            toolEvent("nophase", nullptr),
            toolEvent("noname", "started", std::nullopt),
            toolEvent("emptyname", "started", QString()),
            toolEvent("long-name", "started", tool65Bytes),
            toolEvent(id129Bytes, "started"),
            toolEvent(id128, "started"),
            toolEvent("name64", "completed", tool64),
            messageEvent("m-without", false),
            LeadActivityEvent{QStringLiteral("note"), QStringLiteral("other-kind"), {}, {}, QStringLiteral("Bash"),
                              QStringLiteral("started"), {}},
        },
        "c1"));
    // False although a message event is in the page, since that event carries no message.
    EXPECT_FALSE(refreshActivity());
    EXPECT_EQ(idsOf(store->leadActivity()), (QStringList{"s1", "s1c", id128, "name64"}));
    // The repeated s1 came with the phase completed. The first sighting stands, and a repeat does
    // not update the row.
    EXPECT_EQ(store->leadActivity()[0].phase, QStringLiteral("started"));

    // s1c was shown by the page before. It is neither added again nor moved, so s2 alone goes to
    // the end.
    feed->answers.push_back(activityPage({toolEvent("s1c", "completed"), toolEvent("s2")}, "c2"));
    EXPECT_FALSE(refreshActivity());
    EXPECT_EQ(idsOf(store->leadActivity()), (QStringList{"s1", "s1c", id128, "name64", "s2"}));
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1"}));
    EXPECT_FALSE(store->activityStale());
    EXPECT_FALSE(store->activityNotice());
}

TEST_F(ActivityTest, FiveHundredRowsAreKeptAndTheDropIsToldUntilTheFeedResets)
{
    std::vector<LeadActivityEvent> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(toolEvent(QStringLiteral("e%1").arg(i)));
    // 600 rows against a limit of 500: e0 to e99 go and e100 to e599 stay, which is enough to
    // raise the notice.
    feed->answers.push_back(activityPage(many, "c1"));
    refreshActivity();
    ASSERT_EQ(store->leadActivity().size(), 500u);
    EXPECT_EQ(store->leadActivity().front().id, "e100");
    EXPECT_EQ(store->leadActivity().back().id, "e599");
    EXPECT_EQ(store->activityNotice(), dropped);

    // A later page with nothing new still tells of the drop; the oldest goes for each new row.
    feed->answers.push_back(activityPage({toolEvent("e599"), toolEvent("e600")}, "c2"));
    refreshActivity();
    ASSERT_EQ(store->leadActivity().size(), 500u);
    EXPECT_EQ(store->leadActivity().front().id, "e101");
    EXPECT_EQ(store->activityNotice(), dropped);

    // A feed reset empties the rows and the sentence before its own events are taken.
    auto reset = activityPage({toolEvent("e5")}, "c3");
    // Without the reset e5 would be added behind the 500 rows; with it, e5 is the single row left.
    reset.cursorReset = true;
    feed->answers.push_back(reset);
    refreshActivity();
    EXPECT_EQ(idsOf(store->leadActivity()), QStringList{"e5"});
    EXPECT_FALSE(store->activityNotice());
}

TEST_F(ActivityTest, NoticesFollowTheGapsAndStayUntilTheFeedResets)
{
    using K = LeadHistoryGap::Kind;
    // One page and the notice expected after it. The steps run in order against one store, so a
    // later notice also depends on the gaps of earlier pages.
    struct Step {
        const char* name;
        std::vector<LeadHistoryGap> gaps;
        bool gapsTruncated = false;
        bool partial = false;
        bool cursorReset = false;
        std::optional<QString> notice;
    };
    // An omission is remembered from page to page, while an incomplete record and partial are told
    // for their own page alone. Thus the large record of the third step is still named in the
    // fourth, joined by the sentence for partial. A truncated gap list replaces the listed
    // omission, and a further listed gap does not bring the milder sentence back.
    const std::vector<Step> steps{
        {"only a record still being written", {gapOf(K::incompleteRecord)}, false, false, false, stillWriting},
        {"a quiet page", {}, false, false, false, std::nullopt},
        {"a record too large", {gapOf(K::recordTooLarge), gapOf(K::incompleteRecord)}, false, false, false,
         omitted + u' ' + stillWriting},
        {"the omission stays", {}, false, true, false, omitted + u' ' + moreActivity},
        {"an unlisted omission takes its place", {}, true, false, false, unlisted},
        {"and stays", {gapOf(K::sourceReplaced)}, false, false, false, unlisted},
        {"a reset clears both", {}, false, false, true, std::nullopt},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ++n;
        // A fresh event and a fresh cursor for each step keep repeats out of the picture, so the
        // gap fields alone explain the notice.
        auto page = activityPage({toolEvent(QStringLiteral("e%1").arg(n))}, QByteArray::number(n).constData());
        page.gaps = step.gaps;
        page.gapsTruncated = step.gapsTruncated;
        page.partial = step.partial;
        page.cursorReset = step.cursorReset;
        feed->answers.push_back(page);
        refreshActivity();
        EXPECT_EQ(store->activityNotice(), step.notice);
    }
    // `partial` alone asks for no further page.
    EXPECT_EQ(feed->cursors.size(), steps.size());
}

TEST_F(ActivityTest, OneRefreshReadsAtMostFourPagesAndStopsOnARepeatedCursor)
{
    // Six pages that each promise more are queued and four are read, so the limit ends the refresh
    // and not a lack of answers.
    for (int i = 1; i <= 6; ++i) {
        auto page = activityPage({toolEvent(QStringLiteral("e%1").arg(i))}, QByteArray("c").append(QByteArray::number(i)));
        page.hasMore = true;
        feed->answers.push_back(page);
    }
    refreshActivity();
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1", "c2", "c3"}));
    EXPECT_EQ(idsOf(store->leadActivity()), (QStringList{"e1", "e2", "e3", "e4"}));
    // The fourth page said that more was left, so the reader is told that the list is not complete
    // yet.
    EXPECT_EQ(store->activityNotice(), moreActivity);

    // The next refresh goes on from the last page; a page that gives back the cursor it was
    // asked with ends the refresh however much it says is left.
    feed->answers.clear();
    auto same = activityPage({toolEvent("e5")}, "c4");
    same.hasMore = true;
    feed->answers.push_back(same);
    refreshActivity();
    // A single new entry, c4. Had the refresh gone on, the empty queue would have failed a second
    // read and c4 would be listed twice.
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1", "c2", "c3", "c4"}));
}

TEST_F(ActivityTest, APageOfAnotherConversationChangesOnlyTheNotice)
{
    struct Case {
        const char* name;
        std::function<void(LeadActivityPage&)> change;
    };
    const std::vector<Case> cases{
        {"another thread", [](LeadActivityPage& p) { p.threadId = QStringLiteral("t2"); }},
        {"another account", [](LeadActivityPage& p) { p.account = QStringLiteral("other"); }},
        {"another source", [](LeadActivityPage& p) { p.source = QStringLiteral("remote"); }},
        {"no cursor", [](LeadActivityPage& p) { p.cursor.clear(); }},
    };
    // Gives the store a row and the cursor c1, both of which the refused pages below must leave
    // untouched.
    feed->answers.push_back(activityPage({toolEvent("kept"), messageEvent("m")}, "c1"));
    refreshActivity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = activityPage({toolEvent("foreign"), messageEvent("m2")}, "c9");
        // A refused page must not clear the rows through its reset flag either, nor report its
        // message m2 as new.
        page.cursorReset = true;
        c.change(page);
        feed->answers.push_back(page);
        EXPECT_FALSE(refreshActivity());
        EXPECT_EQ(idsOf(store->leadActivity()), QStringList{"kept"});
        EXPECT_TRUE(store->activityStale());
        EXPECT_EQ(store->activityNotice(), foreign);
        // The next read asks from the same place.
        EXPECT_EQ(feed->cursors.back(), "c1");
    }
    // The first proper page after the refusals is read from c1 and adds its row behind the kept
    // one, so no activity in between is skipped.
    feed->answers.push_back(activityPage({toolEvent("next")}, "c2"));
    refreshActivity();
    EXPECT_EQ(feed->cursors.back(), "c1");
    EXPECT_FALSE(store->activityStale());
    EXPECT_EQ(idsOf(store->leadActivity()), (QStringList{"kept", "next"}));
}

TEST_F(ActivityTest, AnExpiredCursorDropsTheRowsAndReadsTheTailAgain)
{
    auto first = activityPage({toolEvent("e1")}, "c1");
    // A lasting omission is set up first, so that its absence after the second read shows that the
    // old position took it along.
    first.gaps = {gapOf(LeadHistoryGap::Kind::windowExhausted)};
    feed->answers.push_back(first);
    refreshActivity();
    feed->answers.push_back(ReadResult(Unexpected{LeadActivityReadError::invalidCursor}));
    // The refresh ends at the expired cursor. The tail is read by the next refresh, which asks
    // with no cursor.
    EXPECT_FALSE(refreshActivity());
    EXPECT_TRUE(store->leadActivity().empty());
    EXPECT_TRUE(store->activityStale());
    EXPECT_EQ(store->activityNotice(), expired);

    feed->answers.push_back(activityPage({toolEvent("e2")}, "c7"));
    refreshActivity();
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1", "-"}));
    EXPECT_EQ(idsOf(store->leadActivity()), QStringList{"e2"});
    // The omission of the old position was given up with it.
    EXPECT_FALSE(store->activityNotice());
    EXPECT_FALSE(store->activityStale());
}

TEST_F(ActivityTest, AFailedReadKeepsWhatIsShownAndTheMessagesAlreadySeen)
{
    auto first = activityPage({toolEvent("e1"), messageEvent("m1")}, "c1");
    // Makes the refresh go on to a second read, for which nothing is queued, so that read fails as
    // unavailable.
    first.hasMore = true;
    feed->answers.push_back(first);
    // The second page fails: the message of the first still counts.
    EXPECT_TRUE(refreshActivity());
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1"}));
    EXPECT_EQ(idsOf(store->leadActivity()), QStringList{"e1"});
    EXPECT_TRUE(store->activityStale());
    EXPECT_EQ(store->activityNotice(), stale);

    // A refused page after a message page gives false.
    auto again = activityPage({messageEvent("m2")}, "c2");
    again.hasMore = true;
    feed->answers.push_back(again);
    auto refused = activityPage({}, "c3");
    // The account alone makes the second page foreign. Unlike a failed read, it takes back the
    // true that m2 had earned.
    refused.account = QStringLiteral("other");
    feed->answers.push_back(refused);
    EXPECT_FALSE(refreshActivity());
    EXPECT_EQ(store->activityNotice(), foreign);
}

TEST_F(ActivityTest, APageThatArrivesAfterARebindChangesNothing)
{
    // Holds the first read for a second, so that the binding can change while it waits.
    feed->delay = 1s;
    feed->answers.push_back(activityPage({toolEvent("old"), messageEvent("m")}, "c1"));
    const auto late = started(store->refreshActivity());
    clock.settle();
    ASSERT_FALSE(late->done);
    // Kept as a copy: a reference would show the new epoch after the rebind and the comparison
    // would mean nothing.
    const QUuid before = store->epoch();

    // Another thread of the lead: a new binding, whose own read may start at once.
    bindLead(R"({"account":"acct","threadId":"t2","state":"running","actions":["lead.send"]})");
    ASSERT_NE(store->epoch(), before);
    auto other = activityPage({toolEvent("new")}, "n1");
    // The page has to name the new thread, or it would be refused as foreign and the test would
    // show the wrong reason for the missing rows.
    other.threadId = QStringLiteral("t2");
    feed->answers.push_back(other);
    // The first read keeps its one second. The new one ends at two seconds, so at one second the
    // late answer arrives while the new read is still waiting.
    feed->delay = 2s;
    const auto current = started(store->refreshActivity());

    clock.advance(1s);
    ASSERT_TRUE(late->done);
    EXPECT_EQ(late->value, false);
    // The old page was valid for thread t1, but its row and its message belong to a binding that
    // is gone, so neither is taken.
    EXPECT_TRUE(store->leadActivity().empty());
    EXPECT_FALSE(store->activityNotice());
    // The late read left the newer read's ticket alone: a third read waits its turn.
    ASSERT_FALSE(current->done);
    // Would start a read of its own if the late one had released the newer read's claim. It ends
    // at once, and the cursors still count two reads.
    const auto third = started(store->refreshActivity());
    clock.settle();
    ASSERT_TRUE(third->done);
    EXPECT_EQ(feed->cursors, (QStringList{"-", "-"}));

    clock.advance(1s);
    ASSERT_TRUE(current->done);
    EXPECT_EQ(idsOf(store->leadActivity()), QStringList{"new"});
    feed->delay = 0ms;
    auto next = activityPage({toolEvent("newer")}, "n2");
    next.threadId = QStringLiteral("t2");
    feed->answers.push_back(next);
    // Goes on from n1, the cursor of the new binding. The late page's c1 was never stored.
    refreshActivity();
    EXPECT_EQ(feed->cursors, (QStringList{"-", "-", "n1"}));
}

// Reads of one binding do not overlap. The second call neither waits for the first nor shares its
// result: it gives false at once, while the first later gives true.
TEST_F(ActivityTest, ASecondRefreshWhileOneReadsReturnsAtOnce)
{
    feed->delay = 1s;
    feed->answers.push_back(activityPage({messageEvent("m")}, "c1"));
    const auto first = started(store->refreshActivity());
    const auto second = started(store->refreshActivity());
    clock.settle();
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->value, false);
    clock.advance(1s);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, true);
    EXPECT_EQ(feed->cursors.size(), 1);
}

TEST_F(ActivityTest, FollowingReadsEveryThreeSecondsAndHistoryOnANewMessage)
{
    feed->answers.push_back(activityPage({messageEvent("m1")}, "c1"));
    // Queued for the history read that the message event should set off. Its seven messages in the
    // transcript show that the answer was taken in.
    history->answers.push_back(historyPage("acct", "t1", 7, 7));
    CancellationSource view;
    const auto following = started(store->followActivity(view.token()));
    // The first read is made at once and not after a first pause.
    clock.settle();
    EXPECT_EQ(feed->cursors, QStringList{"-"});
    ASSERT_EQ(history->reads.size(), 1u);
    EXPECT_EQ(store->transcript().messages.size(), 7u);

    feed->answers.push_back(activityPage({toolEvent("e1")}, "c2"));
    // One millisecond short of the three seconds, to pin the pause from both sides together with
    // the step after it.
    clock.advance(2999ms);
    EXPECT_EQ(feed->cursors.size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1"}));
    // No message this time: no history read.
    EXPECT_EQ(history->reads.size(), 1u);

    // A failed read does not end the following.
    clock.advance(3s);
    EXPECT_EQ(feed->cursors.size(), 3);
    EXPECT_TRUE(store->activityStale());

    // Cancels during the pause. The ten seconds advanced below would hold three more reads if the
    // loop were still running.
    view.cancel();
    clock.settle();
    EXPECT_TRUE(following->done);
    clock.advance(10s);
    EXPECT_EQ(feed->cursors.size(), 3);
}

TEST_F(ActivityTest, FollowingEndsWithTheBinding)
{
    const auto following = started(store->followActivity());
    clock.settle();
    EXPECT_FALSE(following->done);
    ASSERT_EQ(feed->cursors.size(), 1);
    store->setHostSelection(tower.id);  // nothing of the lead there: another binding
    // The following looks at its binding again after the pause and ends without another read, so
    // the cursors stay at one.
    clock.advance(3s);
    EXPECT_TRUE(following->done);
    EXPECT_EQ(feed->cursors.size(), 1);
}

TEST_F(ActivityTest, NothingIsFollowedWithoutAReaderOrALeadConversation)
{
    // What is taken away in a round: the reader, a usable thread id in the metadata, or the lead
    // as the conversation shown.
    enum class Without { reader, thread, leadTarget };
    const std::vector<std::pair<const char*, Without>> cases{
        {"no reader", Without::reader}, {"no thread", Without::thread}, {"a main conversation", Without::leadTarget}};
    for (const auto& [name, without] : cases) {
        SCOPED_TRACE(name);
        // Puts back the reader and the ordinary lead, undoing what the round before took away.
        bindLead();
        switch (without) {
        case Without::reader:
            store->setActivityReader({});
            break;
        case Without::thread:
            // A thread id of blanks counts as none, so the lead has no key to read activity by.
            bindLead(R"({"account":"acct","threadId":"  "})");
            break;
        case Without::leadTarget:
            setRows({hosted(studio, runtimeSession("velka-main", "v1", R"({"account":"acct","threadId":"t1"})"))});
            store->setMainChoice(MainChoice{QStringLiteral("velka-main"), {}, {}, {}, {}, {}});
            break;
        }
        feed->cursors.clear();
        CancellationSource view;
        const auto following = started(store->followActivity(view.token()));
        clock.settle();
        // Without a key the lead is still followed, in case it reports one, but never read.
        EXPECT_EQ(following->done, without != Without::thread);
        clock.advance(3s);
        // Asking directly must not get round the missing part either: the refresh gives false and
        // no cursor is recorded.
        EXPECT_FALSE(refreshActivity());
        EXPECT_TRUE(feed->cursors.isEmpty());
        // Needed for the case without a thread, whose following is still waiting. For the other
        // two it has already ended.
        view.cancel();
        clock.settle();
        EXPECT_TRUE(following->done);
        // Undone here because bindLead() does not touch the choice, and the next round would still
        // show the main conversation.
        store->setMainChoice(std::nullopt);
    }
}

TEST_F(ActivityTest, ARebindClearsTheFeed)
{
    auto page = activityPage({toolEvent("e1")}, "c1");
    // Leaves a lasting notice, so there is something besides the row for the rebind to clear.
    page.gaps = {gapOf(LeadHistoryGap::Kind::unparsableRecord)};
    feed->answers.push_back(page);
    refreshActivity();
    ASSERT_TRUE(store->activityNotice());
    bindLead(R"({"account":"acct","threadId":"t2"})");
    EXPECT_TRUE(store->leadActivity().empty());
    EXPECT_FALSE(store->activityNotice());
    EXPECT_FALSE(store->activityStale());
    // Back to the first thread, which is a new binding all the same: the read starts from no
    // cursor and not from the c1 of before.
    bindLead();
    auto quiet = activityPage({toolEvent("e2")}, "c2");
    feed->answers.push_back(quiet);
    refreshActivity();
    // The old position and its omission were forgotten with the binding.
    EXPECT_EQ(feed->cursors.back(), "-");
    EXPECT_FALSE(store->activityNotice());
}

TEST_F(ActivityTest, ChangedRowsRaiseTheLayoutAndFollowTheNewestRowOnlyWhenShown)
{
    // Hidden: the history read since the rows were recorded changes them, but nothing scrolls.
    history->answers.push_back(historyPage("acct", "t1", 3, 3));
    refresh();
    // Taken after the history read, so the counts below hold just the raises caused by activity.
    qint64 generation = store->layoutGeneration();
    feed->answers.push_back(activityPage({toolEvent("e1")}, "c1"));
    refreshActivity();
    EXPECT_EQ(store->layoutGeneration(), generation + 1);
    EXPECT_FALSE(Seam::scrollRequest(*store));

    // Hidden, and the same rows: the layout stands.
    feed->answers.push_back(activityPage({toolEvent("e2")}, "c2"));
    refreshActivity();
    EXPECT_EQ(store->layoutGeneration(), generation + 1);

    // Shown while following: the new tool rows ask for the newest row, each time anew.
    Seam::setViewing(*store, true, true);
    feed->answers.push_back(activityPage({toolEvent("e3")}, "c3"));
    refreshActivity();
    EXPECT_EQ(store->layoutGeneration(), generation + 2);
    // A copy, because the next refresh replaces the request and the ids are then compared.
    const auto first = Seam::scrollRequest(*store);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->target, ConversationScrollTarget::latest());
    feed->answers.push_back(activityPage({toolEvent("e4")}, "c4"));
    refreshActivity();
    ASSERT_TRUE(Seam::scrollRequest(*store));
    // The target is the same as before, so a new id is what lets a repeated request be told from
    // one already carried out.
    EXPECT_NE(Seam::scrollRequest(*store)->id, first->id);

    // A page of steps already shown changes nothing of the layout.
    feed->answers.push_back(activityPage({toolEvent("e4")}, "c5"));
    refreshActivity();
    // Three raises in all: e1, e3 and e4. The hidden e2 and the repeated e4 add none.
    EXPECT_EQ(store->layoutGeneration(), generation + 3);
}

// The reader scrolled back with activity rows shown: messages at 10:00, 10:02 and 10:04, and a
// tool step at 10:03 at the top of the visible area, 50 points into it.
class ActivityPlaceTest : public ViewportFixture {
protected:
    void SetUp() override
    {
        ViewportFixture::SetUp();
        store->setActivityReader([feed = feed](Host host, std::optional<QString> cursor) {
            return feed->read(std::move(host), std::move(cursor));
        });
        showTimedMessages({"2026-03-10T10:00:00Z", "2026-03-10T10:02:00Z", "2026-03-10T10:04:00Z"});
        auto page = activityPage({timedTool("t1", "2026-03-10T10:03:00Z")}, "c1");
        feed->answers.push_back(page);
        // Recorded while activity is still hidden, so that showing it places the step among the
        // messages before the reader's position is set.
        refreshActivity();
        store->setShowsActivity(true);
        // Offset 450 lies 50 points into t1, which starts at 400. That gives the reading anchor
        // the tests begin with.
        readBack(rows, 2000, 450);
    }

    static LeadActivityEvent timedTool(const char* id, const char* at)
    {
        LeadActivityEvent event = toolEvent(QString::fromUtf8(id));
        event.at = QString::fromUtf8(at);
        return event;
    }

    bool refreshActivity()
    {
        const auto done = started(store->refreshActivity());
        clock.settle();
        EXPECT_TRUE(done->done);
        return done->value.value_or(false);
    }

    std::vector<QString> timelineIDs() const
    {
        std::vector<QString> ids;
        for (const ConversationTimelineRow& row : store->timeline())
            ids.push_back(row.id());
        return ids;
    }

    // Id, top and height. The order follows the times, with t1 of 10:03 between m2 of 10:02 and m3
    // of 10:04.
    const std::vector<Row> rows{{"m1", 0, 200}, {"m2", 200, 200}, {"t1", 400, 100}, {"m3", 500, 200}};
    std::shared_ptr<ScriptedActivity> feed = std::make_shared<ScriptedActivity>(clock.continuous());
};

TEST_F(ActivityPlaceTest, NewRowsKeepTheReadersPlace)
{
    ASSERT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"t1", 50}));
    struct Case {
        const char* name;
        std::optional<LeadActivityPage> page;  // none: the cursor expired
        ConversationReadingAnchor expected;
    };
    // 09:59 is earlier than the first message, so this row lands above the reader and would push
    // the visible part down if the anchor were not restored.
    auto earlier = activityPage({timedTool("t0", "2026-03-10T09:59:00Z")}, "c2");
    auto reset = activityPage({timedTool("t2", "2026-03-10T10:05:00Z")}, "c2");
    // The reset removes t1, the row the reader's place hangs on. It happened at 10:03, and the
    // newest message before that is m2 of 10:02.
    reset.cursorReset = true;
    const std::vector<Case> cases{
        {"a row above it: the anchored row stays where it was", earlier, {"t1", 50}},
        {"the anchored row gone: the newest message from before its time", reset, {"m2", 0}},
        {"an expired cursor: the newest message", std::nullopt, {"m3", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the set-up again so that a case starts from the same place. The feed object stays,
        // so a round has to use up what it queues: one answer in SetUp and one here.
        SetUp();
        const qint64 generation = store->layoutGeneration();
        if (c.page)
            feed->answers.push_back(*c.page);
        else
            feed->answers.push_back(ReadResult(Unexpected{LeadActivityReadError::invalidCursor}));
        refreshActivity();
        EXPECT_EQ(store->layoutGeneration(), generation + 1);
        EXPECT_EQ(store->pendingRestore(), c.expected);
        // A request for the newest row would pull the reader away from the place being restored.
        EXPECT_FALSE(store->scrollRequest() &&
                     store->scrollRequest()->target.kind == ConversationScrollTarget::Kind::latest);
        // The ids the store keeps for its activity view must agree with the timeline after the
        // rows have changed, the expired case included.
        EXPECT_EQ(store->activityIDs(), timelineIDs());
    }
}

TEST_F(ActivityPlaceTest, AnExpiredCursorKeepsAMessageAnchor)
{
    // Offset 250 is 50 points into m2, which starts at 200. The anchor is now a message, and
    // dropping the tool rows does not remove it.
    measure(2000, 250, rows);
    ASSERT_EQ(store->readingAnchor(), (ConversationReadingAnchor{"m2", 50}));
    feed->answers.push_back(ReadResult(Unexpected{LeadActivityReadError::invalidCursor}));
    refreshActivity();
    EXPECT_EQ(store->pendingRestore(), (ConversationReadingAnchor{"m2", 50}));
    EXPECT_EQ(store->activityNotice(), expired);
}

// ---- The feed alone ------------------------------------------------------------------------------

// The conversation the feed follows, as a test plays it: one lead target, an epoch the test can
// move, the viewport's view of an empty transcript, and a count of what the feed told it.
class FakeActivitySite final : public LeadConversationActivitySite, public LeadConversationViewportSite {
public:
    explicit FakeActivitySite(MonotonicClock& clock) : clock_(clock)
    {
        target = LeadTarget{studio, runtimeSession("ravlin-lead", "lead", leadMetadata), false, {}};
    }

    // Has nothing to bind, since the target is fixed. It gives the same answer as the plain
    // resolution.
    LeadTargetResolution bindForActivity() override { return activityResolution(); }
    LeadTargetResolution activityResolution() const override
    {
        return LeadTargetResolution{LeadTargetResolution::Resolved{target}};
    }
    std::optional<LeadConversationKey> activityKey() const override { return LeadConversationText::key(target); }
    // Hands out the open field itself, so a test plays a rebind by assigning a new id. The
    // viewport sees the same epoch, and the two parts cannot disagree on the binding.
    const QUuid& activityEpoch() const override { return epoch; }
    MonotonicClock& activityClock() const override { return clock_; }
    QCoro::Task<> readLatestAfterActivity(CancellationToken) override
    {
        // Counts the request and reads nothing, which is enough to tell whether a message event
        // led to a history read.
        ++latestReads;
        co_return;
    }
    void activityChanged() override { ++changes; }

    const std::vector<ConversationTimelineRow>& viewportRows() const override { return rows; }
    const LeadTranscript& viewportTranscript() const override { return transcript; }
    bool viewportActivityRow(const QString&) const override { return false; }
    const QUuid& viewportEpoch() const override { return epoch; }
    MonotonicClock::time_point viewportNow() const override { return clock_.now(); }
    QDateTime viewportWallTime() const override { return {}; }
    void viewportChanged() override {}

    LeadTarget target;
    QUuid epoch = QUuid::createUuid();
    int latestReads = 0;
    int changes = 0;
    std::vector<ConversationTimelineRow> rows;
    LeadTranscript transcript;

private:
    MonotonicClock& clock_;
};

class ActivityAloneTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        // The reader is set on the feed itself. The store of the base fixture takes no part in
        // these tests.
        feedPart.setReader([feed = feed](Host host, std::optional<QString> cursor) {
            return feed->read(std::move(host), std::move(cursor));
        });
    }

    bool refresh()
    {
        const auto done = started(feedPart.refresh({}));
        clock.settle();
        EXPECT_TRUE(done->done);
        return done->value.value_or(false);
    }

    std::shared_ptr<ScriptedActivity> feed = std::make_shared<ScriptedActivity>(clock.continuous());
    // The order of these members matters: the viewport refers to the site and the feed to both, so
    // they are built in this order and destroyed in the reverse.
    FakeActivitySite site{clock.monotonic()};
    LeadConversationViewport viewport{site};
    LeadConversationActivity feedPart{site, viewport};
};

TEST_F(ActivityAloneTest, PagesAreReadOnFromTheirCursorsAndKeepTheToolRecords)
{
    LeadActivityPage first = activityPage({toolEvent("a"), messageEvent("m")}, "c1");
    first.hasMore = true;
    feed->answers.push_back(first);
    feed->answers.push_back(activityPage({toolEvent("b"), toolEvent("a", "finished")}, "c2"));
    // The first page alone brings the message. The second page has none and does not turn the
    // result back to false.
    EXPECT_TRUE(refresh());  // the page told of a new message
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1"}));
    // The second a, from another page and with another phase, adds no row and leaves the order as
    // it was.
    EXPECT_EQ(idsOf(feedPart.events()), (QStringList{"a", "b"}));
    EXPECT_FALSE(feedPart.notice());
    EXPECT_FALSE(feedPart.stale());
    // A lower bound, so that the feed may report changes more often than the two pages require.
    EXPECT_GE(site.changes, 2);
    feed->answers.push_back(activityPage({}, "c3"));
    EXPECT_FALSE(refresh());
    EXPECT_EQ(feed->cursors.last(), "c2");
}

TEST_F(ActivityAloneTest, AFailedOrForeignReadSaysSoAndKeepsNothingOfIt)
{
    LeadActivityPage other = activityPage({toolEvent("x")}, "c9");
    // The thread alone makes this page foreign; its source and account are those of the bound
    // lead.
    other.threadId = QStringLiteral("another");
    struct Case {
        const char* name;
        ReadResult answer;
        QString notice;
    } cases[] = {
        {"the cursor expired", ReadResult(Unexpected{LeadActivityReadError::invalidCursor}), expired},
        {"the computer did not answer", ReadResult(Unexpected{LeadActivityReadError::unavailable}), stale},
        {"another conversation's page", ReadResult(other), foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind. A stale mark still standing could otherwise
        // satisfy the check without the new answer having set it.
        feedPart.reset();
        feed->answers.push_back(c.answer);
        EXPECT_FALSE(refresh());
        EXPECT_EQ(feedPart.notice(), c.notice);
        EXPECT_TRUE(feedPart.stale());
        EXPECT_TRUE(feedPart.events().empty());
    }
}

TEST_F(ActivityAloneTest, APageReadForAnEarlierBindingIsDropped)
{
    feed->delay = 1s;
    feed->answers.push_back(activityPage({toolEvent("a"), messageEvent("m")}, "c1"));
    const auto done = started(feedPart.refresh({}));
    // The read has its page already and is waiting. The epoch it started under no longer holds
    // when it wakes.
    site.epoch = QUuid::createUuid();
    ASSERT_TRUE(clock.advance(1s));
    ASSERT_TRUE(done->done);
    // Falls back to true, so that a task without a value fails the check and does not pass for
    // false.
    EXPECT_FALSE(done->value.value_or(true));
    EXPECT_TRUE(feedPart.events().empty());
    // A dropped page is not reported as a change either, so the site has no reason to lay out its
    // rows again.
    EXPECT_EQ(site.changes, 0);
}

TEST_F(ActivityAloneTest, FollowingReadsTheNewestHistoryOnAMessageAndEndsWithTheBinding)
{
    feed->answers.push_back(activityPage({messageEvent("m")}, "c1"));
    feed->answers.push_back(activityPage({}, "c2"));
    // An empty token is passed, so it is the change of epoch below that has to end the loop.
    const auto following = started(feedPart.follow({}));
    clock.settle();
    EXPECT_EQ(site.latestReads, 1);
    EXPECT_FALSE(following->done);
    // Uses the feed's own constant, so this test holds if the pause changes. The three seconds
    // themselves are pinned through the store above.
    ASSERT_TRUE(clock.advance(LeadConversationActivity::pause));
    EXPECT_EQ(feed->cursors, (QStringList{"-", "c1"}));
    EXPECT_EQ(site.latestReads, 1);  // the second page told of nothing new
    // Changed during the pause. The loop notices when it wakes and ends before asking again, so
    // the cursors stay at two.
    site.epoch = QUuid::createUuid();
    ASSERT_TRUE(clock.advance(LeadConversationActivity::pause));
    EXPECT_TRUE(following->done);
    EXPECT_EQ(feed->cursors.size(), 2);
}

} // namespace activityfeed

} // namespace test
} // namespace pelorin
