/*
 * Checks two pieces of a session window that need no widgets. State::make turns facts about the
 * session into titles, notices, details and enabled flags; its tests start from windowFacts, a
 * fresh and idle session, and change what they are about. ManagedTranscriptFollow keeps state
 * between calls and decides whether a new message scrolls the transcript, so its test is one
 * sequence whose steps must stay in order.
 */
#include "desktop/sessions/views/MacManagedSessionViewState.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using State = MacManagedSessionViewState;

// The identity uses the same native id and generation as windowFacts, so that record and facts
// describe the same run. Metadata is all that a test varies.
RuntimeSession windowRecord(JSONValue::Object metadata = {})
{
    RuntimeSession record;
    record.identity = {QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("native-1"),
                       QStringLiteral("gen-1")};
    record.turnId = QStringLiteral("turn-1");
    record.metadata = JSONValue(std::move(metadata));
    return record;
}

MacManagedSessionFacts windowFacts()
{
    MacManagedSessionFacts facts;
    facts.nativeId = QStringLiteral("native-1");
    facts.generation = QStringLiteral("gen-1");
    facts.fresh = true;
    facts.idle = true;
    // These two copy constants mark a value as absent. The details test relies on them: of the six
    // activity values set here, it expects only the other four to be listed.
    facts.activity.requestedModel = SessionActivityCopy::notRecorded;
    facts.activity.provider = QStringLiteral("Zorevu");
    facts.activity.account = SessionActivityCopy::notReported;
    facts.activity.project = QStringLiteral("site");
    facts.activity.host = QStringLiteral("Studio");
    facts.activity.activity = QStringLiteral("Not confirmed");
    return facts;
}

SavedRuntimeOperation windowOperation(int n, const QString& action = QStringLiteral("turn.send"))
{
    SavedRuntimeOperation operation;
    // The number goes into the id, so a test can tell from the text which operations were kept.
    operation.request.id = QStringLiteral("OP-%1").arg(n);
    operation.request.action = action;
    return operation;
}

// A failure is told in one place only. If nothing has been read yet it takes the placeholder; once
// there are messages or a finished read, it moves to the footer and the placeholder keeps what is
// known.
TEST(MacManagedSessionViewStateTest, TheTranscriptPlaceholderSaysLoadingEmptyOrWhyAndTheNoticeShowsOnce)
{
    struct Case {
        const char* name;
        bool messages;
        bool historyLoaded;
        std::optional<QString> notice;
        State::Placeholder placeholder;
        bool footerNotice;
    };
    const QString why = QStringLiteral("This computer did not answer.");
    // Messages win over everything and give none, even with historyLoaded false. Without them a
    // finished read gives empty, then a notice gives failed, and loading is what remains.
    const Case cases[] = {
        {"nothing read yet", false, false, std::nullopt, State::Placeholder::loading, false},
        {"first read failed", false, false, why, State::Placeholder::failed, false},
        {"read and empty", false, true, std::nullopt, State::Placeholder::empty, false},
        {"empty, then a read failed", false, true, why, State::Placeholder::empty, true},
        {"messages", true, false, std::nullopt, State::Placeholder::none, false},
        {"messages, then a read failed", true, true, why, State::Placeholder::none, true},
    };
    for (const Case& c : cases) {
        MacManagedSessionFacts facts = windowFacts();
        facts.hasMessages = c.messages;
        facts.historyLoaded = c.historyLoaded;
        facts.notice = c.notice;
        const State state = State::make(facts);
        EXPECT_EQ(state.placeholder, c.placeholder) << c.name;
        EXPECT_EQ(state.placeholderMessage, c.placeholder == State::Placeholder::failed ? why : QString()) << c.name;
        // Searches all notices for the text, since its position in the footer is not what is
        // tested here.
        const bool footer = std::any_of(state.notices.begin(), state.notices.end(),
                                        [&](const State::Notice& notice) { return notice.text == why; });
        EXPECT_EQ(footer, c.footerNotice) << c.name;
    }
}

TEST(MacManagedSessionViewStateTest, AnUnsavableStateAndAnExpiredApprovalAreSaidInTheFooter)
{
    MacManagedSessionFacts facts = windowFacts();
    facts.persistenceError = QStringLiteral("The disk is full.");
    // An empty object is enough: the shape of the value makes it a report, not its content.
    facts.record = windowRecord({{QStringLiteral("approvalExpired"), JSONValue(JSONValue::Object{})}});
    State state = State::make(facts);
    ASSERT_EQ(state.notices.size(), 2u);
    // The fixed sentence comes first and the stored error is added to its end. This notice goes
    // before the expired approval, which is why the indexes are 0 and 1.
    EXPECT_EQ(state.notices[0].text,
              QStringLiteral("This computer cannot save session state, so sending is paused. The disk is full."));
    EXPECT_EQ(state.notices[1].identifier, QStringLiteral("managed.approval.expired"));
    EXPECT_EQ(state.notices[1].text, QStringLiteral("Zorevu was told no because this wasn\u2019t answered in time. "
                                                    "Send a message if you want it to try again."));

    // Only while nothing else waits, and only for a report the record shapes as one.
    facts.persistenceError.reset();
    // The expired report is still in the record, so it is the waiting approval alone that silences
    // it.
    facts.hasApprovals = true;
    EXPECT_TRUE(State::make(facts).notices.empty());
    facts.hasApprovals = false;
    // A plain true is not an object, so it is not taken for a report.
    facts.record = windowRecord({{QStringLiteral("approvalExpired"), JSONValue(true)}});
    EXPECT_TRUE(State::make(facts).notices.empty());
}

// The rows show which flag rules which control. Cards need both idle and fresh. The check is held
// only by acting or checking, so it works on a retired or stale session. Sending follows
// canSendDraft, and the composer is locked only when retired, so a user can go on typing during a
// send.
TEST(MacManagedSessionViewStateTest, ControlsFollowTheStoresFlags)
{
    struct Case {
        const char* name;
        bool idle, fresh, acting, checking, canSend, retired;
        bool cards, check, checkingShown, send, sendingShown, composer;
    };
    const Case cases[] = {
        {"idle", true, true, false, false, true, false, true, true, false, true, false, true},
        {"not fresh", true, false, false, false, false, false, false, true, false, false, false, true},
        {"sending", false, true, true, false, false, false, false, false, false, false, true, true},
        {"checking", false, true, false, true, false, false, false, false, true, false, false, true},
        {"retired", false, true, false, false, false, true, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        MacManagedSessionFacts facts = windowFacts();
        facts.idle = c.idle;
        facts.fresh = c.fresh;
        facts.acting = c.acting;
        facts.checking = c.checking;
        facts.canSendDraft = c.canSend;
        facts.retired = c.retired;
        const State state = State::make(facts);
        EXPECT_EQ(state.cardsEnabled, c.cards) << c.name;
        EXPECT_EQ(state.checkEnabled, c.check) << c.name;
        EXPECT_EQ(state.checkingShown, c.checkingShown) << c.name;
        EXPECT_EQ(state.sendEnabled, c.send) << c.name;
        EXPECT_EQ(state.sendingShown, c.sendingShown) << c.name;
        EXPECT_EQ(state.composerEnabled, c.composer) << c.name;
    }
}

TEST(MacManagedSessionViewStateTest, DetailsLeaveOutWhatNobodyReportedButAlwaysSayTheActivity)
{
    MacManagedSessionFacts facts = windowFacts();
    State state = State::make(facts);
    const std::vector<State::Fact> expected{{QStringLiteral("Provider"), QStringLiteral("Zorevu")},
                                            {QStringLiteral("Project"), QStringLiteral("site")},
                                            {QStringLiteral("Computer"), QStringLiteral("Studio")},
                                            {QStringLiteral("Activity"), QStringLiteral("Not confirmed")}};
    // The order is part of the contract, so the whole list is compared. The activity is listed
    // even when it only says that nothing is confirmed.
    EXPECT_EQ(state.facts, expected);
    EXPECT_FALSE(state.modelMismatch);

    facts.activity.servedModel = QStringLiteral("opus-4");
    facts.activity.requestedModel = QStringLiteral("sonnet-4");
    // The two activity texts fill the detail rows, but the mismatch sentence depends on this lane,
    // which has to say that its model is known and differs from the one asked for.
    AgentRow lane;
    lane.kind = AgentKind::lane;
    lane.modelKnown = true;
    lane.requestedModel = QStringLiteral("sonnet-4");
    lane.observedModel = QStringLiteral("opus-4");
    facts.row.agents = {lane};
    state = State::make(facts);
    ASSERT_GE(state.facts.size(), 2u);
    EXPECT_EQ(state.facts[0], (State::Fact{QStringLiteral("Model in use"), QStringLiteral("opus-4")}));
    EXPECT_EQ(state.facts[1], (State::Fact{QStringLiteral("Model you asked for"), QStringLiteral("sonnet-4")}));
    EXPECT_EQ(state.modelMismatch, QStringLiteral("The model that ran is different from the one you asked for."));

    // Not known to have run: no claim that it differs.
    facts.row.agents.edit(0).modelKnown = false;
    // The two model names still differ in both the activity and the lane, so the flag alone takes
    // the sentence away.
    EXPECT_FALSE(State::make(facts).modelMismatch);
}

// Two lines about the session and its model label come first, then up to six operations. Of eight
// operations the two oldest are dropped, so OP-3 is at index 2 and OP-8 at index 7, which gives
// eight lines in all.
TEST(MacManagedSessionViewStateTest, TechnicalDetailsListTheSixNewestOperationsOldestFirst)
{
    MacManagedSessionFacts facts = windowFacts();
    facts.record = windowRecord({{QStringLiteral("model"), JSONValue(QStringLiteral("opus"))}});
    for (int n = 1; n <= 8; ++n)
        facts.operations.push_back(windowOperation(n));
    const State state = State::make(facts);
    ASSERT_EQ(state.technical.size(), 8u);
    EXPECT_EQ(state.technical[0], QStringLiteral("Session native-1 \u00B7 run gen-1"));
    EXPECT_EQ(state.technical[1], QStringLiteral("Runtime model label opus. This is the label the run started with, "
                                                 "not a confirmed record of which model ran."));
    // An operation with only an id and an action reads as Uncertain. Only the end of the line is
    // compared, as the words before it are not the subject here.
    EXPECT_TRUE(state.technical[2].endsWith(QStringLiteral(" \u00B7 Uncertain \u00B7 OP-3")))
        << state.technical[2].toStdString();
    EXPECT_TRUE(state.technical[7].endsWith(QStringLiteral(" \u00B7 OP-8")));
}

TEST(MacManagedSessionViewStateTest, TheTitleIsCleanedAndTheRawTitleIsItsTooltip)
{
    MacManagedSessionFacts facts = windowFacts();
    facts.record = windowRecord({{QStringLiteral("project"), JSONValue(QStringLiteral("site"))}});
    const State state = State::make(facts);
    // The cleaned wording is left open and only has to be non-empty. The tooltip must equal the
    // row's own title exactly.
    EXPECT_FALSE(state.title.isEmpty());
    EXPECT_EQ(state.titleTooltip, facts.row.title());
}

// latestChanged takes the former and the new last message and returns the one to scroll to, or
// nothing. bottomChanged takes the message at the bottom of the view and the last one, and
// following goes on only while they are the same.
TEST(ManagedTranscriptFollowTest, FollowsTheNewestMessageUntilTheOwnerScrollsUp)
{
    ManagedTranscriptFollow follow;
    const auto id = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };

    // The first messages scroll to the newest.
    EXPECT_EQ(follow.latestChanged(std::nullopt, id("m3")), id("m3"));
    EXPECT_TRUE(follow.followsLatest);
    // Nothing new, or nothing at all: nothing happens.
    EXPECT_EQ(follow.latestChanged(id("m3"), id("m3")), std::nullopt);
    EXPECT_EQ(follow.latestChanged(id("m3"), std::nullopt), std::nullopt);

    // Reading further up: a new message raises "New Messages" instead of moving the view.
    follow.bottomChanged(id("m1"), id("m3"));
    // The view ends at m1 while the newest is m3, so following stops and m4 below only sets
    // newerBelow.
    EXPECT_FALSE(follow.followsLatest);
    EXPECT_EQ(follow.latestChanged(id("m3"), id("m4")), std::nullopt);
    EXPECT_TRUE(follow.newerBelow);

    // Scrolling down to the newest by hand hides it again.
    follow.bottomChanged(id("m4"), id("m4"));
    EXPECT_TRUE(follow.followsLatest);
    EXPECT_FALSE(follow.newerBelow);

    // Pressing "New Messages" goes to the newest.
    follow.bottomChanged(id("m2"), id("m4"));
    EXPECT_EQ(follow.latestChanged(id("m4"), id("m5")), std::nullopt);
    // Returns the target and takes up following again at once, without waiting for bottomChanged.
    // That is why m6 scrolls straight away in the last line.
    EXPECT_EQ(follow.showLatest(id("m5")), id("m5"));
    EXPECT_FALSE(follow.newerBelow);
    EXPECT_TRUE(follow.followsLatest);
    EXPECT_EQ(follow.latestChanged(id("m5"), id("m6")), id("m6"));
}

} // namespace
} // namespace pelorin
