// The conversation header: its status chip and tooltip as tables, what it shows of the store's
// texts and notices, and the widget taking new states in place.

#include "desktop/conversation/views/ConversationHeader.h"

#include "client/core/Codec.h"
#include "design/DesktopNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/conversation/views/AssistantPanelCopy.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Need = LeadHostChoice::Need;
using NoticeKind = PelorinNotice::Kind;

// The ids are fixed so that selections can be compared by value. Tests list Attic before Studio,
// which puts Attic at picker entry 1 and Studio at 2.
const Host studio{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s), u"Studio"_s,
                  u"https://studio.example:7443"_s};
const Host attic{QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000a2}"_s), u"Attic"_s,
                 u"https://attic.example:7443"_s};

// Parses the metadata from a JSON literal and uses the result without a check, so the literal must
// be valid JSON. It need not be an object: one case below passes an array.
RuntimeSession headerSession(const QString& provider, const char* metadata)
{
    RuntimeSession s;
    s.identity = RuntimeIdentity{u"studio"_s, provider, u"s1"_s, u"g1"_s};
    s.metadata = *decodeJson<JSONValue>(QByteArray(metadata));
    return s;
}

// Starts from a target already resolved on Studio, with the other facts left at their defaults.
// Tests then change only the facts they are about. `stale` marks the target itself as old, apart
// from the history and activity flags.
ConversationHeaderFacts headerFactsFor(RuntimeSession session, bool stale = false)
{
    ConversationHeaderFacts f;
    f.resolution.value = LeadTargetResolution::Resolved{LeadTarget{studio, std::move(session), stale, {}}};
    f.presentation.title = u"Lead"_s;
    return f;
}

// The metadata a lead needs to count as ready: running, sending enabled, and `lead.send` among its
// actions. The chip table below breaks these one at a time.
constexpr const char* readyLead = R"({"state":"running","sendEnabled":true,"actions":["lead.send"]})";

// Pins locale and zone, so time texts do not follow the settings of the machine running the tests.
ConversationRowClock headerClock()
{
    return ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

// Covers the edges of the wording: zero and negative counts give no caption at all, 1 takes the
// singular, and 2 and up the plural. The result is an optional, so an empty string would not pass
// for "no caption".
TEST(AssistantPanelCopy, QuestionsWaitingByCount)
{
    const std::pair<int, std::optional<QString>> cases[] = {
        {-3, std::nullopt},
        {0, std::nullopt},
        {1, u"1 question waiting"_s},
        {2, u"2 questions waiting"_s},
        {12, u"12 questions waiting"_s},
    };
    for (const auto& [count, caption] : cases)
        EXPECT_EQ(AssistantPanelCopy::questionsWaiting(count), caption) << count;
}

// The rows fix the order of the decision: staleness wins first, then the state, and acceptance
// counts only once the state is running. So a stale, running, accepting session is `stale`, and a
// stopped one that accepts is `notRunning`. The state is matched exactly, letter case included:
// "Running" is not running.
TEST(ConversationConnectionChip, ClassByStaleStateAndAcceptance)
{
    using C = ConversationConnectionChip;
    struct Case {
        bool stale;
        std::optional<QString> state;
        bool accepts;
        C expected;
    };
    const Case cases[] = {
        {true, u"running"_s, true, C::stale},
        {true, std::nullopt, false, C::stale},
        {false, std::nullopt, true, C::notRunning},
        {false, u"starting"_s, false, C::starting},
        {false, u"running"_s, true, C::ready},
        {false, u"running"_s, false, C::readOnly},
        {false, u"Running"_s, true, C::notRunning},
        {false, u"Starting"_s, false, C::notRunning},
        {false, u"stopped"_s, true, C::notRunning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assistantConnectionChip(c.stale, c.state, c.accepts), c.expected)
            << c.stale << " " << c.state.value_or(u"<none>"_s).toStdString() << " " << c.accepts;
}

// Runs the whole way from session metadata to chip. The lead provider needs a running state,
// `sendEnabled` and `lead.send`; the other provider needs only a send action, so
// `{"actions":["turn.send"]}` is Ready without any state.
TEST(ConversationHeaderChip, ResolvedSessionsByProviderMetadataAndFreshness)
{
    struct Case {
        const char* what;
        QString provider;
        const char* metadata;
        bool stale;
        // Changes facts that lie outside the session, such as old history or a connection issue,
        // after the session's facts have been built.
        std::function<void(ConversationHeaderFacts&)> adjust;
        const char* text;
    };
    const QString lead = u"ravlin-lead"_s;
    const QString other = u"ondrel-main"_s;
    // A callable that does nothing, because the loop calls `adjust` for every row and calling an
    // empty `std::function` throws.
    auto none = [](ConversationHeaderFacts&) {};
    const char* stale = "Stale report";
    const char* readOnly = "Read only on this computer";
    // Most lead rows differ from `readyLead` in one point, so a failure names one condition.
    // Staleness acts at two levels. A stale session is stale whatever else it says, even when
    // stopped. A connection issue or old history or activity is tried on sessions that would be
    // Ready and turns them stale, while a read-only session with old history stays read only.
    const Case cases[] = {
        {"ready and fresh", lead, readyLead, false, none, "Ready"},
        {"state padded with spaces and line breaks", lead,
         R"({"state":" \n running\t\n","sendEnabled":true,"actions":["lead.send"]})", false, none, "Ready"},
        {"state in another letter case", lead, R"({"state":"Running","sendEnabled":true,"actions":["lead.send"]})",
         false, none, "Not running"},
        {"no state", lead, R"({"sendEnabled":true,"actions":["lead.send"]})", false, none, "Not running"},
        {"blank state", lead, R"({"state":"  ","sendEnabled":true,"actions":["lead.send"]})", false, none,
         "Not running"},
        {"state not a string", lead, R"({"state":1,"sendEnabled":true,"actions":["lead.send"]})", false, none,
         "Not running"},
        {"metadata not an object", lead, R"(["running"])", false, none, "Not running"},
        {"unknown state", lead, R"({"state":"paused","sendEnabled":true,"actions":["lead.send"]})", false, none,
         "Not running"},
        {"starting", lead, R"({"state":"starting"})", false, none, "Starting"},
        {"sendEnabled missing", lead, R"({"state":"running","actions":["lead.send"]})", false, none, readOnly},
        {"sendEnabled false", lead, R"({"state":"running","sendEnabled":false,"actions":["lead.send"]})", false, none,
         readOnly},
        {"sendEnabled a string", lead, R"({"state":"running","sendEnabled":"true","actions":["lead.send"]})", false,
         none, readOnly},
        {"sendEnabled a number", lead, R"({"state":"running","sendEnabled":1,"actions":["lead.send"]})", false, none,
         readOnly},
        {"no lead.send", lead, R"({"state":"running","sendEnabled":true,"actions":["turn.send"]})", false, none,
         readOnly},
        {"stale lead, ready otherwise", lead, readyLead, true, none, stale},
        {"stale lead, not running", lead, R"({"state":"stopped"})", true, none, stale},
        {"ready with a connection issue", lead, readyLead, false,
         [](ConversationHeaderFacts& f) { f.connectionIssue = u"The computer did not answer."_s; }, stale},
        {"ready, history unavailable", lead, readyLead, false,
         [](ConversationHeaderFacts& f) { f.historyUnavailable = true; }, stale},
        {"ready, history stale", lead, readyLead, false, [](ConversationHeaderFacts& f) { f.historyStale = true; },
         stale},
        {"ready, activity stale", lead, readyLead, false, [](ConversationHeaderFacts& f) { f.activityStale = true; },
         stale},
        {"read only is not made stale by old history", lead, R"({"state":"running"})", false,
         [](ConversationHeaderFacts& f) { f.historyStale = true; }, readOnly},
        {"other provider with turn.send", other, R"({"actions":["turn.send"]})", false, none, "Ready"},
        {"other provider with lead.send", other, R"({"actions":["lead.send"]})", false, none, "Ready"},
        {"other provider, sendable but history stale", other, R"({"actions":["turn.send"]})", false,
         [](ConversationHeaderFacts& f) { f.historyStale = true; }, stale},
        {"other provider without a send action", other, R"({"actions":["turn.stop"]})", false, none, readOnly},
        {"other provider, stale, sendable", other, R"({"actions":["turn.send"]})", true, none, stale},
        {"other provider, stale, no send action", other, R"({})", true, none, stale},
    };
    for (const Case& c : cases) {
        // Adds the row's name to each failure in this pass, since several expectations follow for
        // one case.
        SCOPED_TRACE(c.what);
        ConversationHeaderFacts facts = headerFactsFor(headerSession(c.provider, c.metadata), c.stale);
        // Must run before the chip is worked out, which reads the adjusted facts.
        c.adjust(facts);
        const ConversationStatusChipState chip = conversationChip(facts);
        EXPECT_EQ(chip.text, QString::fromUtf8(c.text));
        // Symbol and tint are derived from the text instead of being repeated in each row. "Not
        // running", "Read only on this computer" and "Stale report" share the last branch.
        const QString t = chip.text;
        if (t == "Ready"_L1) {
            EXPECT_EQ(chip.symbol, u"checkmark.circle.fill"_s);
            EXPECT_EQ(chip.tint, PelorinColorRole::success);
        } else if (t == "Starting"_L1) {
            EXPECT_EQ(chip.symbol, u"circle.dotted"_s);
            EXPECT_EQ(chip.tint, PelorinColorRole::textSecondary);
        } else {
            EXPECT_EQ(chip.symbol, u"exclamationmark.circle"_s);
            EXPECT_EQ(chip.tint, PelorinColorRole::attention);
        }
    }
}

// A target can be unresolved because nothing was found or because two computers qualify. Both must
// give the same chip, so the whole test runs once for each.
TEST(ConversationHeaderChip, WithoutAResolvedTargetByMainChoice)
{
    for (const LeadTargetResolution& resolution :
         {LeadTargetResolution{}, LeadTargetResolution{LeadTargetResolution::Ambiguous{{attic, studio}}}}) {
        ConversationHeaderFacts facts;
        facts.resolution = resolution;
        facts.presentation.approvalLine = u"1 approval waiting"_s;
        // Freshness does not matter before there is anyone to talk to.
        facts.historyStale = true;
        // Equality covers text, symbol and tint together. The old history set above would have
        // made a Ready chip stale, but here it changes nothing.
        EXPECT_EQ(conversationChip(facts),
                  (ConversationStatusChipState{u"Your assistant isn't running yet."_s, u"exclamationmark.circle"_s,
                                               PelorinColorRole::attention}));
        // The same facts with this one flag turned on: only the wording moves, to "Not started",
        // while symbol and tint stay.
        facts.mainChoiceRecorded = true;
        EXPECT_EQ(conversationChip(facts), (ConversationStatusChipState{u"Not started"_s, u"exclamationmark.circle"_s,
                                                                        PelorinColorRole::attention}));
        // The approval chip stays.
        EXPECT_EQ(ConversationHeaderState::make(facts, headerClock()).approvalLine, u"1 approval waiting"_s);
    }
}

TEST(ConversationHeaderChip, ReadHelpAddsTheTimeOfTheLastRead)
{
    struct Case {
        QDateTime at;
        ConversationRowClock clock;
        QString expected;
    };
    // A null time means no read yet, and the text stays as it is. The other two rows use one
    // instant: 21:04:37 UTC is 9:04 PM in the US clock, and with 3600 seconds added it is 22:04 in
    // the German one. Seconds are dropped, not rounded.
    const Case cases[] = {
        {QDateTime(), headerClock(), u"Ready"_s},
        {QDateTime(QDate(2026, 12, 16), QTime(21, 4, 37), QTimeZone::utc()), headerClock(),
         u"Ready · conversation read 9:04\u202FPM"_s},
        // The owner's own zone and locale: an hour ahead, in 24-hour times.
        {QDateTime(QDate(2026, 12, 16), QTime(21, 4, 37), QTimeZone::utc()),
         ConversationRowClock{QLocale(QLocale::German, QLocale::Germany), QTimeZone(3600)},
         u"Ready · conversation read 22:04"_s},
    };
    for (const Case& c : cases) {
        // Locale data differ in the space before "PM"; the words and the time are what matter.
        auto spaced = [](QString text) { return text.replace(QChar(0x202F), u' '); };
        // The space is replaced on both sides, so either form of it in the result matches.
        EXPECT_EQ(spaced(conversationReadHelp(u"Ready"_s, c.at, c.clock)), spaced(c.expected));
    }
}

// Begins with facts that carry no extras and adds them in two steps, so each optional part is seen
// both absent and present.
TEST(ConversationHeaderState, ElementsFollowTheirConditions)
{
    ConversationHeaderFacts facts = headerFactsFor(headerSession(u"ravlin-lead"_s, readyLead));
    facts.presentation.identityLine = u"Studio · ravlin-lead"_s;
    const ConversationHeaderState bare = ConversationHeaderState::make(facts, headerClock());
    EXPECT_EQ(bare.title, u"Lead"_s);
    EXPECT_EQ(bare.identityLine, u"Studio · ravlin-lead"_s);
    EXPECT_FALSE(bare.loading);
    // True if even one of these is set, so a single check shows that a plain ready header carries
    // no optional part.
    EXPECT_FALSE(bare.approvalLine || bare.questionsCaption || bare.modelLine || bare.activityLine ||
                 bare.hostPicker || bare.connectionNotice || bare.historyNotice || bare.activityNotice);

    // These facts are set together but act apart: the connection issue both raises its own notice
    // and turns the chip to "Stale report", while the history message is only a warning so far.
    facts.confirmedDecisions = 12;
    facts.connectionIssue = u"The computer did not answer."_s;
    facts.historyMessage = u"History could not be read."_s;
    facts.activityNotice = u"Activity is behind."_s;
    ConversationHeaderState s = ConversationHeaderState::make(facts, headerClock());
    EXPECT_EQ(s.questionsCaption, u"12 questions waiting"_s);
    EXPECT_EQ(s.chip.text, u"Stale report"_s);
    EXPECT_EQ(s.connectionNotice, (ConversationHeaderNotice{u"The computer did not answer."_s, NoticeKind::warning}));
    EXPECT_EQ(s.historyNotice, (ConversationHeaderNotice{u"History could not be read."_s, NoticeKind::warning}));
    // The activity notice needs the activity shown.
    EXPECT_EQ(s.activityNotice, std::nullopt);

    // With the same message, a history that is unavailable turns the notice from warning to error.
    facts.historyUnavailable = true;
    facts.showsActivity = true;
    // The state is a snapshot of the facts, so it has to be made again after they change.
    s = ConversationHeaderState::make(facts, headerClock());
    EXPECT_EQ(s.historyNotice, (ConversationHeaderNotice{u"History could not be read."_s, NoticeKind::error}));
    EXPECT_EQ(s.activityNotice, (ConversationHeaderNotice{u"Activity is behind."_s, NoticeKind::info}));
}

TEST(ConversationHeaderState, ComputerChoiceByNeedAndMainChoice)
{
    struct Case {
        Need need;
        bool mainChoice;
        // The last row uses a fresh random id, which matches neither computer in the list: a
        // remembered choice that has gone.
        std::optional<QUuid> selection;
        std::optional<QString> label;
        const char* hint;
        // Whether recovery advice is expected. Only the missing selection gives it; an ordinary
        // first choice does not.
        bool advice;
    };
    const char* computerHint = "Chooses which computer this conversation is with";
    const char* assistantHint = "Chooses which computer's assistant this conversation is with";
    // The hint depends on whether a main choice is recorded: without one it speaks of the
    // computer's assistant, with one only of the computer. The settled row has no label, which
    // means no picker at all, even though two computers are listed.
    const Case cases[] = {
        {Need::settled, false, studio.id, std::nullopt, "", false},
        {Need::chooseAmongComputers, false, std::nullopt, u"Computer"_s, assistantHint, false},
        {Need::chooseAmongComputers, true, std::nullopt, u"Computer"_s, computerHint, false},
        {Need::recoverMissingSelection, false, QUuid::createUuid(), u"Computer · choose again"_s, assistantHint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.need));
        ConversationHeaderFacts facts;
        facts.mainChoiceRecorded = c.mainChoice;
        // Several computers report a lead in every case; only the need decides.
        facts.hostChoice = LeadHostChoice{c.need, {attic, studio}, c.selection};
        const ConversationHeaderState s = ConversationHeaderState::make(facts, headerClock());
        // Fatal on a mismatch, so past the `continue` both the picker and the expected label are
        // known to exist and can be dereferenced.
        ASSERT_EQ(s.hostPicker.has_value(), c.label.has_value());
        if (!s.hostPicker)
            continue;
        EXPECT_EQ(s.hostPicker->label, *c.label);
        EXPECT_EQ(s.hostPicker->hint, QString::fromUtf8(c.hint));
        // The computers arrive in the order given; the entry indexes used by the widget tests rest
        // on that.
        EXPECT_EQ(s.hostPicker->hosts, (std::vector<Host>{attic, studio}));
        EXPECT_EQ(s.hostPicker->recovery.has_value(), c.advice);
    }
}

// Sets the optional parts all at once for the widget tests. The session is ready, but the
// connection issue and the unavailable history make the chip read "Stale report". The selection is
// Studio, which is in the list, so the picker has a current entry to show even though the need
// asks for a new choice.
ConversationHeaderState fullHeader()
{
    ConversationHeaderFacts facts = headerFactsFor(headerSession(u"ravlin-lead"_s, readyLead));
    facts.presentation.identityLine = u"Studio · ravlin-lead"_s;
    facts.presentation.modelLine = u"model-x · high effort"_s;
    facts.presentation.activityLine = u"Reading the build log"_s;
    facts.presentation.approvalLine = u"1 approval waiting"_s;
    facts.loadingLatest = true;
    facts.confirmedDecisions = 1;
    facts.connectionIssue = u"The computer did not answer."_s;
    facts.historyMessage = u"History could not be read."_s;
    facts.historyUnavailable = true;
    facts.showsActivity = true;
    facts.activityNotice = u"Activity is behind."_s;
    facts.hostChoice = LeadHostChoice{Need::recoverMissingSelection, {attic, studio}, studio.id};
    facts.lastHistoryAt = QDateTime(QDate(2026, 12, 16), QTime(21, 4), QTimeZone::utc());
    return ConversationHeaderState::make(facts, headerClock());
}

// One header takes three states in turn: full, quiet with only the history trouble left, and
// ready. The widgets are kept throughout, so leftovers from an earlier state would show up.
TEST(ConversationHeaderWidget, ShowsEveryElementAndHidesThemAgainInPlace)
{
    ConversationHeader header;
    header.resize(520, 400);
    header.show();
    const ConversationHeaderState full = fullHeader();
    header.setState(full);

    EXPECT_EQ(header.title()->text(), u"Lead"_s);
    EXPECT_EQ(header.title()->objectName(), u"conversation.title"_s);
    EXPECT_TRUE(header.loadingIndicator()->isVisible());
    EXPECT_EQ(header.statusChip()->objectName(), u"conversation.followState"_s);
    EXPECT_EQ(header.statusChip()->accessibleName(), u"Stale report"_s);
    EXPECT_EQ(header.statusChip()->symbol()->symbolName(), u"exclamationmark.circle"_s);
    // Checks only the start, because the time that follows is written with characters that differ
    // between versions of the locale data.
    EXPECT_TRUE(header.statusChip()->toolTip().startsWith(u"Stale report · conversation read "_s));
    EXPECT_TRUE(header.approvalChip()->isVisible());
    EXPECT_EQ(header.approvalChip()->accessibleName(), u"1 approval waiting"_s);
    EXPECT_EQ(header.approvalChip()->symbol()->symbolName(), u"checkmark.shield"_s);
    EXPECT_TRUE(header.questionsLink()->isVisible());
    EXPECT_EQ(header.questionsLink()->text(), u"1 question waiting"_s);
    EXPECT_EQ(header.questionsLink()->toolTip(), u"Open the questions waiting for your answer"_s);
    EXPECT_EQ(header.modelLine()->accessibleName(), u"Model: model-x · high effort"_s);
    EXPECT_EQ(header.activityLine()->accessibleName(), u"Activity: Reading the build log"_s);
    ASSERT_TRUE(header.hostChoice()->isVisible());
    EXPECT_EQ(header.hostLabel()->text(), u"Computer · choose again"_s);
    QComboBox* picker = header.hostPicker();
    EXPECT_EQ(picker->objectName(), u"conversation.host"_s);
    // The prompt, Attic and Studio. The prompt keeps its place at index 0 even when a computer is
    // already selected.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), u"Choose a computer"_s);
    EXPECT_EQ(picker->itemText(1), u"Attic"_s);
    EXPECT_EQ(picker->currentText(), u"Studio"_s);
    EXPECT_EQ(picker->accessibleDescription(), u"Chooses which computer's assistant this conversation is with"_s);
    // The recovery advice and the notices exist only while they apply, and their accessors give
    // null otherwise. Each is asserted before use. The chips, lines and links are different: they
    // stay and are merely hidden.
    ASSERT_NE(header.hostRecovery(), nullptr);
    EXPECT_EQ(header.hostRecovery()->objectName(), u"conversation.hostRecovery"_s);
    ASSERT_NE(header.connectionNotice(), nullptr);
    EXPECT_EQ(header.connectionNotice()->kind(), NoticeKind::warning);
    ASSERT_NE(header.historyNotice(), nullptr);
    EXPECT_EQ(header.historyNotice()->kind(), NoticeKind::error);
    ASSERT_NE(header.activityNotice(), nullptr);
    EXPECT_EQ(header.activityNotice()->objectName(), u"conversation.activityNotice"_s);
    // Notices stand in their fixed order.
    EXPECT_LT(header.connectionNotice()->y(), header.historyNotice()->y());
    EXPECT_LT(header.historyNotice()->y(), header.activityNotice()->y());

    // The same widgets take a quieter state: the chip turns, the rest goes.
    const QPointer<ConversationStatusChip> chip = header.statusChip();
    // A `QPointer` turns null when its object is deleted, so a new notice that happened to reuse
    // the old address could not pass for the old one.
    const QPointer<DesktopNotice> history = header.historyNotice();
    // Keeps the history message and its error kind exactly as in the full state, and leaves out
    // the rest. That makes the history notice the one that must survive the change.
    ConversationHeaderFacts quiet = headerFactsFor(headerSession(u"ravlin-lead"_s, readyLead));
    quiet.historyMessage = u"History could not be read."_s;
    quiet.historyUnavailable = true;
    header.setState(ConversationHeaderState::make(quiet, headerClock()));
    EXPECT_EQ(header.statusChip(), chip.data());
    // Still stale although the connection issue is gone: the unavailable history is enough by
    // itself.
    EXPECT_EQ(chip->accessibleName(), u"Stale report"_s);
    EXPECT_EQ(header.historyNotice(), history.data()) << "an unchanged notice is kept";
    EXPECT_FALSE(header.loadingIndicator()->isVisible());
    EXPECT_FALSE(header.approvalChip()->isVisible());
    EXPECT_FALSE(header.questionsLink()->isVisible());
    EXPECT_FALSE(header.modelLine()->isVisible());
    EXPECT_FALSE(header.activityLine()->isVisible());
    EXPECT_FALSE(header.hostChoice()->isVisible());
    // Null, not hidden: these parts are gone from the header, unlike the ones checked just above.
    EXPECT_EQ(header.hostRecovery(), nullptr);
    EXPECT_EQ(header.connectionNotice(), nullptr);
    EXPECT_EQ(header.activityNotice(), nullptr);

    // Two facts with separate effects: dropping the message removes the notice, and clearing the
    // flag lets the chip return to Ready.
    quiet.historyMessage.reset();
    quiet.historyUnavailable = false;
    header.setState(ConversationHeaderState::make(quiet, headerClock()));
    EXPECT_EQ(header.historyNotice(), nullptr);
    EXPECT_EQ(chip->accessibleName(), u"Ready"_s);
    EXPECT_EQ(chip->symbol()->symbolName(), u"checkmark.circle.fill"_s);
    EXPECT_EQ(chip->symbol()->colorRole(), PelorinColorRole::success);
    // These facts carry no time of a last read, so the tooltip is the bare word.
    EXPECT_EQ(chip->toolTip(), u"Ready"_s);
}

// Checks the two signals the header sends out, and that being given a state is not mistaken for a
// pick.
TEST(ConversationHeaderWidget, PickingAComputerOrTheQuestionsLinkAsksOnce)
{
    ConversationHeader header;
    header.show();
    header.setState(fullHeader());
    QSignalSpy picked(&header, &ConversationHeader::hostSelected);
    QSignalSpy questions(&header, &ConversationHeader::questionsRequested);

    // `activated` is the signal a combo box sends for a user's choice, not for changes made by
    // code. Entry 1 must come out as Attic's id, and entry 0, the prompt, as no computer.
    emit header.hostPicker()->activated(1);
    emit header.hostPicker()->activated(0);
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0][0].value<std::optional<QUuid>>(), std::optional(attic.id));
    EXPECT_EQ(picked[1][0].value<std::optional<QUuid>>(), std::nullopt);

    // A new state with the same computers keeps the entries and reports no pick of its own.
    ConversationHeaderState next = fullHeader();
    // Only the selection differs from the state already shown, moving the current entry from
    // Studio to Attic.
    next.hostPicker->selection = attic.id;
    header.setState(next);
    EXPECT_EQ(header.hostPicker()->currentText(), u"Attic"_s);
    // The count is still that of the two picks above. Were this change reported as a pick, a
    // header bound to a store would send the store's own choice back to it.
    EXPECT_EQ(picked.size(), 2);

    QTest::mouseClick(header.questionsLink(), Qt::LeftButton);
    EXPECT_EQ(questions.size(), 1);
}

// Measures by size hint: a hidden bar must cost nothing, not even the spacing around it.
TEST(ConversationHeaderWidget, TheControlBarsPlaceTakesRoomOnlyWhileTheBarShows)
{
    ConversationHeader header;
    header.resize(520, 400);
    header.show();
    header.setState(fullHeader());
    // The height before a bar is set, and the measure for each later step.
    const int without = header.sizeHint().height();

    auto* const bar = new QWidget;
    bar->setFixedHeight(40);
    bar->hide();  // nothing applies yet
    header.setControlBar(bar);
    EXPECT_EQ(header.sizeHint().height(), without);

    bar->show();
    EXPECT_TRUE(bar->isVisible());
    // At least 40 more, because the layout may add spacing to the bar's fixed height. The hint is
    // read with no event loop turn after `show()`, so the header has to account for the bar at
    // once.
    EXPECT_GE(header.sizeHint().height(), without + 40);

    bar->hide();
    // Exactly the first height again, so the bar's spacing goes together with the bar.
    EXPECT_EQ(header.sizeHint().height(), without);
}

} // namespace
} // namespace pelorin
