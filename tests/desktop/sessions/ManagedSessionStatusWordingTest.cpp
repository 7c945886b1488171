/*
 * Pins down the exact wording shown for a managed session: activity, models, status, control
 * sentence, composer hint, pending message and detail key. The tables start from wordingFacts(), a
 * healthy idle session, let a case change a few facts, and compare the resulting text, so a case
 * differs from the baseline just by what its lambda touches. Several cases set facts that two
 * rules could claim, which fixes the order in which the rules are tried. Ages are measured against
 * one fixed instant, so no result depends on the real clock.
 */
#include "desktop/sessions/ManagedSessionStatusWording.h"
#include "desktop/sessions/PendingCreatedSession.h"
#include "desktop/sessions/SessionActivityCopy.h"
#include "desktop/sessions/SessionBrowserView.h"
#include "tests/desktop/MakeHost.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace ManagedSessionStatusWording;

// This and wordingNowMs are the same instant in two forms, because timestamps are stored as double
// milliseconds while "now" is passed as a QDateTime. Change both together, or the expected ages
// below shift.
const QDateTime wordingNow = QDateTime::fromMSecsSinceEpoch(1'797'501'600'000, Qt::UTC);
const double wordingNowMs = 1'797'501'600'000.0;
const Host wordingStudio = test::makeHost("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "Studio", "https://studio.example:7443");
// The second value is the provider and the last one the generation; later tests change these to
// build identities that must be told apart.
const RuntimeIdentity wordingTarget{u"gw-1"_s, u"managed-zorevu"_s, u"s-1"_s, u"g1"_s};

// The default time lies 150,000 ms, or two and a half minutes, before wordingNow, which is where
// the "2m ago" in the activity table comes from. The metadata passed in is the whole metadata: a
// case that swaps in a new record loses the account, project, title and both control flags of the
// baseline unless it lists them again.
RuntimeSession wordingRecord(std::initializer_list<JSONValue::Object::value_type> metadata,
                             double updatedAt = wordingNowMs - 150'000)
{
    RuntimeSession record;
    record.identity = wordingTarget;
    record.turnId = u"t-1"_s;
    record.metadata = JSONValue::objectOf(metadata);
    record.updatedAt = updatedAt;
    record.active = true;
    return record;
}

// Without an argument the lane carries no request at all, which the model test needs to tell apart
// from a lane whose request is the word "Unknown".
AgentRow wordingLane(std::optional<QString> requested = std::nullopt)
{
    AgentRow lane;
    lane.id = u"lane-1"_s;
    lane.kind = AgentKind::lane;
    lane.requestedModel = std::move(requested);
    return lane;
}

// A fresh, controlled, live session of account "work" and project "atlas", state given.
ManagedSessionStatusFacts wordingFacts(const QString& state = u"idle"_s)
{
    ManagedSessionStatusFacts facts;
    // The record is copied into the row and into the session, and the two copies are independent
    // afterwards. Changing session.current leaves the row's record alone, and clearing the row's
    // records leaves session.current in place; the fallback tests rely on this.
    const RuntimeSession record = wordingRecord({{u"state"_s, JSONValue(state)},
                                                 {u"account"_s, "work"},
                                                 {u"project"_s, "atlas"},
                                                 {u"title"_s, "Fix the build"},
                                                 {u"nativeSessionVerified"_s, true},
                                                 {u"controllerOwned"_s, true}});
    facts.row.host = wordingStudio;
    facts.row.runtimeRecords = {record};
    facts.host = wordingStudio;
    // The two flags are freshness and open approvals: the session starts out as just reported,
    // with nothing waiting for an answer.
    facts.session = {record, true, false};
    facts.now = wordingNow;
    return facts;
}

// ---- age, reported, text ----------------------------------------------------------------------

TEST(SessionActivityCopyTest, AgeCountsWholeUnitsTowardsZero)
{
    // The pairs sit on both sides of a unit's boundary, since parts are cut off and not rounded:
    // 150 s is 2.5 minutes and gives "2m ago", 3599 s is 59.98 minutes and gives "59m ago", and
    // 86399 s stays at 23 hours. A negative value is a timestamp ahead of the clock, as when two
    // computers disagree about the time, and reads as "just now" instead of a negative age.
    const struct {
        double secondsAgo;
        const char* expected;
    } cases[] = {
        {59.9, "just now"}, {60, "1m ago"},    {150, "2m ago"},     {3599, "59m ago"}, {3600, "1h ago"},
        {7200, "2h ago"},   {86399, "23h ago"}, {86400, "1d ago"},  {3 * 86400, "3d ago"},
        {-30, "just now"},  {30, "just now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionActivityCopy::age(wordingNowMs - c.secondsAgo * 1000, wordingNow), QString::fromUtf8(c.expected))
            << c.secondsAgo;
    // NaN compares false with every number and has no meaningful integer form, so it needs an
    // answer of its own before any unit is computed.
    EXPECT_EQ(SessionActivityCopy::age(std::nan(""), wordingNow), u"just now"_s);
}

TEST(SessionActivityCopyTest, ReportedAndTextTreatUnknownDifferently)
{
    // reported() trims its input and treats blank text and "unknown" in any letter case as no
    // value, so a caller can drop the part altogether.
    EXPECT_EQ(SessionActivityCopy::reported(u"  Unknown \n"_s), std::nullopt);
    EXPECT_EQ(SessionActivityCopy::reported(u"uNkNoWn"_s), std::nullopt);
    EXPECT_EQ(SessionActivityCopy::reported(u" \t"_s), std::nullopt);
    EXPECT_EQ(SessionActivityCopy::reported(std::nullopt), std::nullopt);
    EXPECT_EQ(SessionActivityCopy::reported(u" opus \n"_s), u"opus"_s);

    // text() has to return something to show, so it takes the words for a missing value. With true
    // as the last argument, "UNKNOWN" and "unknown" become those words but the exact spelling
    // "Unknown" is kept; with false, "UNKNOWN" passes through too. Blank or absent text gives the
    // missing words even with false.
    const QString missing = u"Not recorded"_s;
    EXPECT_EQ(SessionActivityCopy::text(u"  Unknown "_s, missing, true), u"Unknown"_s);
    EXPECT_EQ(SessionActivityCopy::text(u"UNKNOWN"_s, missing, true), missing);
    EXPECT_EQ(SessionActivityCopy::text(u" unknown\n"_s, missing, true), missing);
    EXPECT_EQ(SessionActivityCopy::text(u"UNKNOWN"_s, missing, false), u"UNKNOWN"_s);
    EXPECT_EQ(SessionActivityCopy::text(u"   "_s, missing, false), missing);
    EXPECT_EQ(SessionActivityCopy::text(std::nullopt, missing, false), missing);
}

TEST(SessionActivityCopyTest, EvidenceGapAndSourceIssueSentences)
{
    // No gap gives no sentence, whereas a gap of kind unknown does give one: not knowing is itself
    // worth telling.
    EXPECT_EQ(SessionActivityCopy::evidenceGap(std::nullopt), std::nullopt);
    EXPECT_EQ(SessionActivityCopy::evidenceGap(AgentActivityGap::modelMismatch),
              u"The model that ran is different from the one you asked for."_s);
    EXPECT_EQ(SessionActivityCopy::evidenceGap(AgentActivityGap::heartbeatGap),
              u"This worker hasn't checked in recently; it does not establish current work."_s);
    EXPECT_EQ(SessionActivityCopy::evidenceGap(AgentActivityGap::unknown), u"Activity evidence is unknown."_s);

    // Three source names have a fixed sentence, and the error text passed along is dropped, as
    // "ignored" shows. Another name, such as "Runtime", is put in front of its own error text.
    EXPECT_EQ(SessionActivityCopy::sourceIssue(u"Workers"_s, u"ignored"_s),
              u"Some background workers can’t be read right now"_s);
    EXPECT_EQ(SessionActivityCopy::sourceIssue(u"Zorevu sessions"_s, u"x"_s),
              u"Some Zorevu sessions can’t be read right now"_s);
    EXPECT_EQ(SessionActivityCopy::sourceIssue(u"Sessions"_s, u"x"_s), u"Some sessions can’t be read right now"_s);
    EXPECT_EQ(SessionActivityCopy::sourceIssue(u"Runtime"_s, u"Timed out."_s), u"Runtime: Timed out."_s);
}

// ---- activity -----------------------------------------------------------------------------------

TEST(SessionActivityCopyTest, ActivityFollowsTheFirstRuleThatHolds)
{
    // Expected in the cases that end up reconnecting; where the session counts as live the gap
    // must be empty.
    const QString savedGap = u"Saved state is not live progress."_s;
    // change edits a baseline built anew for the case, and name is printed on failure to tell
    // which entry broke.
    struct Case {
        const char* name;
        std::function<void(ManagedSessionStatusFacts&)> change;
        QString activity;
        std::optional<QString> gap;
    };
    // The order being checked: a session that isn't live reads as reconnecting even while it
    // works, an open approval beats a turn in progress, and idle matches none of the earlier rules
    // and falls through to "Not confirmed". A report time of zero or below counts as absent, so
    // the age is replaced or left off. In the ended case 7,200,000 ms is exactly two hours, hence
    // "2h ago".
    const Case cases[] = {
        {"not fresh", [](auto& f) { f.session.fresh = false; }, u"Reconnecting · last report 2m ago"_s, savedGap},
        {"not fresh, no time",
         [](auto& f) {
             f.session.fresh = false;
             // Just the session's copy loses its time; the row's record still has one, so the
             // expected text also shows that the age is taken from the session.
             f.session.current->updatedAt = 0;
         },
         u"Reconnecting · no report time"_s, savedGap},
        {"fresh but every source stale, working",
         [](auto& f) {
             f.session.current = wordingRecord({{u"state"_s, "working"}});
             // session.fresh stays true here. A stale row is enough on its own to stop the session
             // from counting as live.
             f.row.runtimeStale = true;
         },
         u"Reconnecting · last report 2m ago"_s, savedGap},
        {"fresh but no source at all", [](auto& f) { f.row.runtimeRecords.clear(); },
         u"Reconnecting · last report 2m ago"_s, savedGap},
        {"working", [](auto& f) { f.session.current = wordingRecord({{u"state"_s, "working"}}); },
         u"Turn in progress · last report 2m ago"_s, std::nullopt},
        {"working, negative time",
         [](auto& f) { f.session.current = wordingRecord({{u"state"_s, "working"}}, -5); },
         u"Turn in progress · no report time"_s, std::nullopt},
        {"working with an approval",
         [](auto& f) {
             f.session.current = wordingRecord({{u"state"_s, "working"}});
             // The state still says working, so this case fails if the turn is looked at before
             // the approvals.
             f.session.hasApprovals = true;
         },
         u"Waiting for your response"_s, std::nullopt},
        {"waiting on user", [](auto& f) { f.session.current = wordingRecord({{u"state"_s, "waiting-on-user"}}); },
         u"Waiting for your response"_s, std::nullopt},
        {"ended although the row is not finished",
         [](auto& f) { f.session.current = wordingRecord({{u"state"_s, "ended"}}, wordingNowMs - 7'200'000); },
         u"Stopped · last activity 2h ago"_s, std::nullopt},
        {"ended, no time", [](auto& f) { f.session.current = wordingRecord({{u"state"_s, "ended"}}, 0); },
         u"Stopped"_s, std::nullopt},
        {"idle", [](auto&) {}, u"Not confirmed"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        // Built inside the loop so that no case inherits the changes of the one before it.
        ManagedSessionStatusFacts facts = wordingFacts();
        c.change(facts);
        const SessionActivityCopy copy = activityFacts(facts);
        EXPECT_EQ(copy.activity, c.activity) << c.name;
        EXPECT_EQ(copy.gap, c.gap) << c.name;
    }
}

TEST(SessionActivityCopyTest, PendingReviewWinsOverFinished)
{
    // The record says ended, which by itself would read "Stopped". The finished lane with an
    // undecided review must win, or the request for a review would be hidden behind the ended
    // state.
    ManagedSessionStatusFacts facts = wordingFacts(u"ended"_s);
    AgentRow lane = wordingLane();
    lane.state = AgentState::finished;
    lane.reviewObservedAt = wordingNowMs - 10'000;
    lane.reviewDisposition = AgentReviewDisposition::pending;
    lane.pendingReview = true;
    facts.row.agents = {lane};
    EXPECT_EQ(activityFacts(facts).activity, u"Finished · Pending review"_s);
}

TEST(SessionActivityCopyTest, ModelsComeFromTheFirstLaneOrTheStart)
{
    ManagedSessionStatusFacts facts = wordingFacts();
    // With no lane in the row, the model asked for at the start is the one shown, and nothing is
    // claimed about the model that served.
    facts.requestedModel = u"opus"_s;
    EXPECT_EQ(activityFacts(facts).requestedModel, u"opus"_s);
    EXPECT_EQ(activityFacts(facts).servedModel, std::nullopt);

    // The first lane has no request: the second lane's does not speak for it.
    facts.row.agents = {wordingLane(), wordingLane(u"haiku"_s)};
    EXPECT_EQ(activityFacts(facts).requestedModel, u"opus"_s);

    // The lane's own request now counts as present, so "opus" from the start is no longer used
    // even though this request turns out to say nothing. The word is then handled as text() does
    // with true: "UNKNOWN" becomes "Not recorded", while "Unknown" below is kept.
    facts.row.agents = {wordingLane(u"UNKNOWN"_s)};
    EXPECT_EQ(activityFacts(facts).requestedModel, u"Not recorded"_s);
    facts.row.agents = {wordingLane(u"Unknown"_s)};
    EXPECT_EQ(activityFacts(facts).requestedModel, u"Unknown"_s);

    // The lane has a known model and a known source, so the observed name alone decides the first
    // two results. A served model is a claim about what really ran, so "Unknown" is dropped here
    // although the same word is kept for a requested model.
    AgentRow served = wordingLane(u"sonnet"_s);
    served.modelKnown = true;
    served.servedModelSource = AgentModelSource::manifest;
    served.observedModel = u"Unknown"_s;
    facts.row.agents = {served};
    EXPECT_EQ(activityFacts(facts).servedModel, std::nullopt);
    // The same lane with a usable name; the surrounding blanks are trimmed off.
    served.observedModel = u" sonnet-4 "_s;
    facts.row.agents = {served};
    EXPECT_EQ(activityFacts(facts).servedModel, u"sonnet-4"_s);
    // A good name isn't enough: once its source is unknown, the served model is withheld again.
    served.servedModelSource = AgentModelSource::unknown;
    facts.row.agents = {served};
    EXPECT_EQ(activityFacts(facts).servedModel, std::nullopt);
}

TEST(SessionActivityCopyTest, FactsFallBackToTheRecordAndSayWhatIsMissing)
{
    ManagedSessionStatusFacts facts = wordingFacts();
    // The baseline names its account, project and title, which come out unchanged. What it leaves
    // out is treated in two ways: funding stays empty, while the requested model is spelled out as
    // "Not recorded".
    SessionActivityCopy copy = activityFacts(facts);
    EXPECT_EQ(copy.provider, u"Zorevu"_s);
    EXPECT_EQ(copy.account, u"work"_s);
    EXPECT_EQ(copy.project, u"atlas"_s);
    EXPECT_EQ(copy.task, u"Fix the build"_s);
    EXPECT_EQ(copy.host, u"Studio"_s);
    EXPECT_EQ(copy.funding, std::nullopt);
    EXPECT_EQ(copy.requestedModel, u"Not recorded"_s);

    // A row that knows neither account nor project reads them from the core store's record.
    facts.row.runtimeRecords.clear();
    facts.row.agents = {wordingLane()};
    copy = activityFacts(facts);
    EXPECT_EQ(copy.account, u"work"_s);
    EXPECT_EQ(copy.project, u"atlas"_s);

    // The row lost its records above and now the session's record goes as well, so no place is
    // left to read from. The text then says so instead of leaving a blank.
    facts.session.current.reset();
    copy = activityFacts(facts);
    EXPECT_EQ(copy.account, u"Not reported"_s);
    EXPECT_EQ(copy.project, u"Not reported"_s);
}

// ---- summary line ---------------------------------------------------------------------------------

TEST(ManagedSessionStatusWordingTest, StatusWords)
{
    // Freshness is checked before the state, so an outdated "working" reads "Reconnecting".
    // Familiar states have set words. Another state is split at its hyphens and each part is
    // capitalised with the rest in lower case, so "PAUSED-by-owner" becomes "Paused By Owner" and
    // a state added later still reads well.
    const struct {
        bool fresh;
        std::optional<QString> state;
        const char* word;
    } cases[] = {
        {false, u"working"_s, "Reconnecting"},
        {true, u"initializing"_s, "Starting"},
        {true, u"working"_s, "Working"},
        {true, u"waiting-on-user"_s, "Waiting for you"},
        {true, u"idle"_s, "Idle"},
        {true, u"ended"_s, "Ended"},
        {true, std::nullopt, "Unknown"},
        {true, u"needs-review"_s, "Needs Review"},
        {true, u"PAUSED-by-owner"_s, "Paused By Owner"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusWord(c.fresh, c.state), QString::fromUtf8(c.word)) << c.word;
}

TEST(ManagedSessionStatusWordingTest, SummaryLineDropsWhatNobodyReported)
{
    // No model is known yet, so the line ends after the project; a placeholder such as "Not
    // recorded" must not appear in it.
    ManagedSessionStatusFacts facts = wordingFacts(u"working"_s);
    EXPECT_EQ(summaryLine(facts), u"Working · Zorevu · work · atlas"_s);

    facts.requestedModel = u"opus"_s;
    EXPECT_EQ(summaryLine(facts), u"Working · Zorevu · work · atlas · opus"_s);

    // The lane asked for "opus" and so did the start, but "sonnet" is what was observed. The line
    // has room for one model, and the served one takes the place of the requested one.
    AgentRow served = wordingLane(u"opus"_s);
    served.modelKnown = true;
    served.servedModelSource = AgentModelSource::manifest;
    served.observedModel = u"sonnet"_s;
    facts.row.agents = {served};
    EXPECT_EQ(summaryLine(facts), u"Working · Zorevu · work · atlas · sonnet"_s);

    // Starts over from an idle baseline and takes the account and project away from both places
    // they are read from: the row's records are cleared and the new session record carries just a
    // state. The provider remains, since it doesn't depend on that metadata.
    facts = wordingFacts();
    facts.row.runtimeRecords.clear();
    facts.row.agents = {wordingLane()};
    facts.session.current = wordingRecord({{u"state"_s, "idle"}});
    facts.session.fresh = false;
    EXPECT_EQ(summaryLine(facts), u"Reconnecting · Zorevu"_s);
}

// ---- control sentence and hint ---------------------------------------------------------------------

TEST(ManagedSessionStatusWordingTest, ControlSummaryTable)
{
    // Shared by a session with a parent identity and by one whose kind is "worker"; either mark is
    // enough.
    const QString child = u"This session runs inside another Zorevu session. Answer its requests here; send "
                          u"instructions to the session that started it."_s;
    struct Case {
        const char* name;
        std::function<void(ManagedSessionStatusFacts&)> change;
        QString sentence;
        QString symbol;
    };
    // The sentence and the symbol are checked apart because they follow different rules. A
    // controlled child gets the child sentence yet keeps the seal, and an ended session keeps it
    // as well while its flags still hold. For the sentence, being a child comes before freshness,
    // as the worker case shows, and having ended comes before being controlled.
    const Case cases[] = {
        {"no record, history read",
         [](auto& f) {
             f.session.current.reset();
             // With no record, this flag decides between admitting that the computer is silent and
             // saying that the check is still going on.
             f.historyLoaded = true;
         },
         u"Showing the saved conversation. This computer is not reporting the session right now."_s, u"eye"_s},
        {"no record", [](auto& f) { f.session.current.reset(); }, u"Checking this session on the computer…"_s,
         u"eye"_s},
        {"child, controlled and fresh", [](auto& f) { f.session.current->parent = wordingTarget; }, child,
         u"checkmark.seal"_s},
        {"worker, not fresh",
         [](auto& f) {
             f.session.current = wordingRecord({{u"kind"_s, "worker"}});
             f.session.fresh = false;
         },
         child, u"eye"_s},
        {"not fresh", [](auto& f) { f.session.fresh = false; },
         u"Showing the saved conversation while this computer reconnects. Controls return once it reports this "
         u"session again."_s,
         u"eye"_s},
        {"ended",
         [](auto& f) {
             // Both control flags are listed again because the new record replaces the baseline's
             // metadata. Without them the seal expected here would have nothing to rest on.
             f.session.current = wordingRecord({{u"state"_s, "ended"}, {u"nativeSessionVerified"_s, true},
                                                {u"controllerOwned"_s, true}});
         },
         u"This session has ended or is no longer controlled. Its conversation stays readable."_s,
         u"checkmark.seal"_s},
        {"unverified", [](auto& f) { f.session.current = wordingRecord({{u"unsupportedReason"_s, "native_session_unverified"}}); },
         u"This computer has not verified the session yet, so it is read-only for now."_s, u"eye"_s},
        {"controller lost",
         [](auto& f) { f.session.current = wordingRecord({{u"unsupportedReason"_s, "managed_controller_unavailable"}}); },
         u"This computer lost control of this session, and it may still be running there. Its conversation stays "
         u"readable here."_s,
         u"eye"_s},
        {"controlled", [](auto&) {}, u"Controlled by this computer."_s, u"checkmark.seal"_s},
        {"verified as a string only",
         [](auto& f) {
             // The text "true" is not the boolean true. Control must not be granted on a value of
             // the wrong type, so this reads as not controlled although the other flag is right.
             f.session.current = wordingRecord({{u"nativeSessionVerified"_s, "true"}, {u"controllerOwned"_s, true}});
         },
         u"Read-only: this computer does not control this session."_s, u"eye"_s},
    };
    for (const Case& c : cases) {
        ManagedSessionStatusFacts facts = wordingFacts();
        c.change(facts);
        EXPECT_EQ(controlSummary(facts), c.sentence) << c.name;
        EXPECT_EQ(controlSymbolName(facts), c.symbol) << c.name;
    }
}

TEST(ManagedSessionStatusWordingTest, ComposerHintTable)
{
    // The closing answer, used whenever no more specific reason applies. It promises just that the
    // draft is kept and says what sending waits for.
    const QString notControlled = u"Your draft is saved on this computer. Sending is available when this computer "
                                  u"controls the session and Zorevu is ready."_s;
    struct Case {
        const char* name;
        std::function<void(ManagedSessionStatusFacts&)> change;
        QString hint;
    };
    // The first four cases settle the order by raising a weaker flag too: failed saving beats an
    // unresolved request, which beats a send under way, which beats being ready. The idle case
    // shows that readiness is taken from canSend and not worked out from the record: the baseline
    // is controlled and idle, yet it gets the closing answer because canSend is unset.
    const Case cases[] = {
        {"cannot save",
         [](auto& f) {
             // All three flags are raised, so the hint about saving must come out even though the
             // session could otherwise send.
             f.persistenceFailed = true;
             f.hasUnresolved = true;
             f.canSend = true;
         },
         u"Sending is paused until this computer can save session state."_s},
        {"open outcome",
         [](auto& f) {
             // acting is raised as well: an earlier request whose outcome is open matters more
             // than progress on a new one.
             f.hasUnresolved = true;
             f.acting = true;
         },
         u"Check the earlier request’s status before sending another."_s},
        {"acting",
         [](auto& f) {
             f.acting = true;
             f.canSend = true;
         },
         u"Sending…"_s},
        {"ready", [](auto& f) { f.canSend = true; }, u"Zorevu is ready for your next message. Press Ctrl+Return to send."_s},
        {"child", [](auto& f) { f.session.current->parent = wordingTarget; },
         u"Workers take instructions through their parent session."_s},
        {"worker", [](auto& f) { f.session.current = wordingRecord({{u"kind"_s, "worker"}}); },
         u"Workers take instructions through their parent session."_s},
        {"idle", [](auto&) {}, notControlled},
        {"working and controlled",
         [](auto& f) {
             // The promise that sending returns when the turn finishes is made for a session that
             // is controlled and fresh; the next case removes freshness alone and loses it.
             f.session.current = wordingRecord({{u"state"_s, "working"}, {u"nativeSessionVerified"_s, true},
                                                {u"controllerOwned"_s, true}});
         },
         u"Zorevu is working. You can send when this turn finishes; your draft is saved on this computer."_s},
        {"working, not fresh",
         [](auto& f) {
             f.session.current = wordingRecord({{u"state"_s, "working"}, {u"nativeSessionVerified"_s, true},
                                                {u"controllerOwned"_s, true}});
             f.session.fresh = false;
         },
         notControlled},
        {"ended, still verified",
         [](auto& f) {
             // The flags outlive the session, so the state has to be looked at too: a verified
             // session that has ended must not be described as working or ready.
             f.session.current = wordingRecord({{u"state"_s, "ended"}, {u"nativeSessionVerified"_s, true},
                                                {u"controllerOwned"_s, true}});
         },
         notControlled},
        {"no record", [](auto& f) { f.session.current.reset(); }, notControlled},
    };
    for (const Case& c : cases) {
        ManagedSessionStatusFacts facts = wordingFacts();
        c.change(facts);
        EXPECT_EQ(composerHint(facts), c.hint) << c.name;
    }
}

// ---- created session, detail key ---------------------------------------------------------------

UnifiedSession createdRow(const Host& host, const RuntimeIdentity& identity)
{
    // The identity is set on the record and not on the row, so a match has to look through the
    // row's runtime records.
    UnifiedSession row;
    row.host = host;
    RuntimeSession record;
    record.identity = identity;
    record.active = true;
    row.runtimeRecords = {record};
    return row;
}

TEST(CreatedManagedSessionRowTest, MatchesOnlyOneUnambiguousRow)
{
    // Same id and address as wordingStudio, with another name: enough to make the host unequal and
    // the match fail.
    const Host renamed{wordingStudio.id, u"Studio 2"_s, wordingStudio.baseURL};
    const RuntimeIdentity other{u"gw-1"_s, u"managed-zorevu"_s, u"s-2"_s, u"g1"_s};
    const UnifiedSession row = createdRow(wordingStudio, wordingTarget);
    UnifiedSession stale = row;
    stale.runtimeStale = true;

    // The unrelated session is placed first so that a match which simply took the first row of the
    // right host would fail.
    const auto match = CreatedManagedSessionRow::match(wordingTarget, wordingStudio,
                                                       {createdRow(wordingStudio, other), row});
    ASSERT_TRUE(match);
    EXPECT_EQ(*match, row);

    // Two equal rows leave no way to tell which one to select, so nothing is matched even though
    // both carry the wanted identity.
    EXPECT_FALSE(CreatedManagedSessionRow::match(wordingTarget, wordingStudio, {row, row}));
    EXPECT_FALSE(CreatedManagedSessionRow::match(wordingTarget, wordingStudio, {stale}));
    EXPECT_FALSE(CreatedManagedSessionRow::match(wordingTarget, wordingStudio, {createdRow(renamed, wordingTarget)}));
    EXPECT_FALSE(CreatedManagedSessionRow::match(wordingTarget, wordingStudio, {}));
    // The provider is changed in the wanted identity and in the row alike, so the two agree; the
    // refusal must come from the provider itself.
    RuntimeIdentity acp = wordingTarget;
    acp.provider = u"acp"_s;
    EXPECT_FALSE(CreatedManagedSessionRow::match(acp, wordingStudio, {createdRow(wordingStudio, acp)}));
    // The one stale candidate does not hide a second live one.
    EXPECT_TRUE(CreatedManagedSessionRow::match(wordingTarget, wordingStudio, {stale, row}));
}

TEST(CreatedManagedSessionRowTest, MessageWhileWaitingAndAfter)
{
    // The wait begins with timedOut false, so the first message is the patient one that names the
    // computer. Setting the flag alone switches to the text that offers another try.
    PendingCreatedSession pending{wordingStudio, 4, wordingTarget, false};
    EXPECT_EQ(pending.message(), u"Your new Zorevu session was created on Studio. It appears here as soon as that "
                                 u"computer reports it; no other session is selected in its place."_s);
    pending.timedOut = true;
    EXPECT_EQ(pending.message(),
              u"This computer hasn’t reported it yet. It may still appear, or choose Try again to start another."_s);
}

TEST(SessionBrowserViewTest, DetailKeyChangesWithEachPart)
{
    const ManagedSessionRoute route{wordingStudio, wordingTarget};
    const QString key = SessionBrowserView::detailKey(route, 7);
    // The id comes out in upper case and without braces although the host was made from lower-case
    // text. Host id, address, name, target id and number are joined in this order.
    EXPECT_EQ(key, u"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|https://studio.example:7443|Studio|"_s + wordingTarget.id()
                       + u"|7"_s);
    // From here on one part is changed at a time against the same key, so a part dropped from the
    // key makes its own line fail.
    EXPECT_NE(SessionBrowserView::detailKey(route, 8), key);
    ManagedSessionRoute renamed = route;
    renamed.host.name = u"Studio 2"_s;
    EXPECT_NE(SessionBrowserView::detailKey(renamed, 7), key);
    ManagedSessionRoute moved = route;
    moved.host.baseURL = u"https://studio.example:7444"_s;
    EXPECT_NE(SessionBrowserView::detailKey(moved, 7), key);
    ManagedSessionRoute other = route;
    // The generation isn't a separate part of the key; it has to show through the target's id().
    other.target.generation = u"g2"_s;
    EXPECT_NE(SessionBrowserView::detailKey(other, 7), key);
}

} // namespace
} // namespace pelorin
