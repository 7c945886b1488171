/*
 * Checks the approval card in two layers, plus the state of a message row. The builders make a
 * request and a session record that match, so the plain inputs give a card that can be answered,
 * and each test bends one part of them. The state tests pass the time in as a number and need no
 * clock. The widget tests put a real card on a virtual clock, find its buttons by object name,
 * press them and read what reaches the callbacks.
 */
#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/sessions/views/MacManagedApprovalCard.h"
#include "desktop/sessions/views/MacManagedApprovalCardState.h"
#include "desktop/sessions/views/MacManagedMessageRow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const RuntimeIdentity cardSession{u"gw-1"_s, u"managed-zorevu"_s, u"s-1"_s, u"g1"_s};
// Milliseconds since the epoch as a double, the same scale as the time passed to make().
constexpr double cardExpiry = 1'797'501'660'000.0;  // a minute after cardStart
const VirtualClock::Wall::time_point cardStart{std::chrono::milliseconds(1'797'501'600'000)};

// Matches cardDetail() in identity and turn, so a record built with the defaults makes the request
// current. Passing another turn or identity breaks just that one match.
RuntimeSession cardRecord(const QString& turn = u"t-1"_s, RuntimeIdentity identity = cardSession)
{
    RuntimeSession record;
    record.identity = std::move(identity);
    record.turnId = turn;
    record.active = true;
    // The alias repeats the session id that cardDetail() puts on the approval, and the actions
    // list the response the card would send.
    record.metadata = JSONValue::objectOf({{u"nativeSessionVerified"_s, true},
                                           {u"controllerOwned"_s, true},
                                           {u"actions"_s, JSONValue::Array{JSONValue("approval.respond")}},
                                           {u"aliases"_s, JSONValue::Array{JSONValue("zorevu:s-1")}}});
    return record;
}

// The turn is set both on the detail and on the approval inside it; a test that needs a mismatch
// changes the record instead, so these two stay equal.
ManagedApprovalDetails cardDetail(const QString& tool, JSONValue input)
{
    ManagedApprovalDetails detail;
    detail.identity = cardSession;
    detail.turnId = u"t-1"_s;
    detail.approval.aid = u"a-1"_s;
    detail.approval.sessionId = u"zorevu:s-1"_s;
    detail.approval.turnId = u"t-1"_s;
    detail.approval.tool = tool;
    detail.approval.toolUseId = u"tu-1"_s;
    detail.approval.expiresAt = cardExpiry;
    detail.input = std::move(input);
    return detail;
}

ManagedApprovalDetails bashDetail()
{
    return cardDetail(u"Bash"_s, JSONValue::objectOf({{u"command"_s, "ls -la /tmp"}}));
}

// One question with three options; only the multiple choice flag varies. The question text
// "Which?" matters beyond display, because drafts and answers are keyed by it.
JSONValue questionInput(bool multi)
{
    const auto option = [](const char* label) { return JSONValue::objectOf({{u"label"_s, JSONValue(label)}}); };
    return JSONValue::objectOf(
        {{u"questions"_s,
          JSONValue::Array{JSONValue::objectOf({{u"question"_s, "Which?"},
                                                {u"header"_s, "Pick"},
                                                {u"multiSelect"_s, multi},
                                                {u"options"_s, JSONValue::Array{option("A"), option("B"), option("C")}}})}}});
}

// Filled by position: detail, record, pending, enabled, draft. Not pending and enabled is the one
// combination in which a current request is also live.
ManagedApprovalCardInputs liveInputs(ManagedApprovalDetails detail)
{
    return {std::move(detail), cardRecord(), false, true, {}};
}

// ---- the state ----------------------------------------------------------------------------------

TEST(ManagedApprovalCardStateTest, CurrencyAndHeadlineOnTheClock)
{
    // One flag stands for four results: with these inputs, live, Allow and Deny all have to equal
    // current.
    struct Case {
        const char* name;
        std::optional<RuntimeSession> record;
        double now;
        bool current;
        QString title;
        QString expiry;
    };
    RuntimeSession noTurn = cardRecord();
    noTurn.turnId.reset();
    const QString lapsed = u"No longer waiting for an answer."_s;
    const QString late = u"Zorevu was told no because this wasn't answered in time."_s;
    // The expiry instant itself already counts as too late: one millisecond before it the card is
    // current, at it no longer. Expiry also wins over a mismatch. With no record, the card says
    // "No longer waiting" before the expiry and "No answer in time" after it.
    const Case cases[] = {
        {"before expiry", cardRecord(), cardExpiry - 1, true, u"Zorevu wants to run a command"_s, {}},
        {"at expiry", cardRecord(), cardExpiry, false, u"No answer in time"_s, late},
        {"after expiry", cardRecord(), cardExpiry + 500, false, u"No answer in time"_s, late},
        {"no record yet", std::nullopt, cardExpiry - 1, false, u"No longer waiting"_s, lapsed},
        {"no record, expired", std::nullopt, cardExpiry + 1, false, u"No answer in time"_s, late},
        {"another turn", cardRecord(u"t-2"_s), cardExpiry - 1, false, u"No longer waiting"_s, lapsed},
        {"no turn", noTurn, cardExpiry - 1, false, u"No longer waiting"_s, lapsed},
        {"another generation", cardRecord(u"t-1"_s, {u"gw-1"_s, u"managed-zorevu"_s, u"s-1"_s, u"g2"_s}),
         cardExpiry - 1, false, u"No longer waiting"_s, lapsed},
    };
    for (const Case& c : cases) {
        ManagedApprovalCardInputs inputs = liveInputs(bashDetail());
        inputs.record = c.record;
        const auto state = ManagedApprovalCardState::make(inputs, c.now);
        EXPECT_EQ(state.current, c.current) << c.name;
        EXPECT_EQ(state.live, c.current) << c.name;
        EXPECT_EQ(state.title, c.title) << c.name;
        EXPECT_EQ(state.allowEnabled, c.current) << c.name;
        EXPECT_EQ(state.denyEnabled, c.current) << c.name;
        // While the card is current only the start of the line is compared; what follows "until"
        // is left open.
        if (c.current)
            EXPECT_TRUE(state.expiryLine.startsWith(u"Zorevu waits for your answer until "_s)) << c.name;
        else
            EXPECT_EQ(state.expiryLine, c.expiry) << c.name;
    }
}

TEST(ManagedApprovalCardStateTest, PendingOrDisabledKeepsTheRequestButNotTheButtons)
{
    // An answer waiting for confirmation, or a window that allows no answer now.
    for (const bool pending : {true, false}) {
        // Each pass has a single cause for the dead buttons: first pending with the card enabled,
        // then not pending with the card disabled.
        ManagedApprovalCardInputs inputs = liveInputs(bashDetail());
        inputs.pending = pending;
        inputs.enabled = pending;
        const auto state = ManagedApprovalCardState::make(inputs, cardExpiry - 1000);
        // Current and live part here: the request still stands and keeps its title, but it cannot
        // be answered at the moment.
        EXPECT_TRUE(state.current);
        EXPECT_FALSE(state.live);
        EXPECT_EQ(state.title, u"Zorevu wants to run a command"_s);
        EXPECT_FALSE(state.allowEnabled);
        EXPECT_FALSE(state.denyEnabled);
        // Waiting follows pending alone, so a disabled card does not claim that an answer is on
        // its way.
        EXPECT_EQ(state.waiting, pending);
    }
}

TEST(ManagedApprovalCardStateTest, PlainWordingFirstRawInputBehindDetails)
{
    // Bash has a plain wording, so the raw input moves to the technical details, where the JSON
    // key is still visible.
    const auto worded = ManagedApprovalCardState::make(liveInputs(bashDetail()), cardExpiry - 1000);
    EXPECT_EQ(worded.toolLine, u"Tool: Bash"_s);
    ASSERT_TRUE(worded.technicalDetails);
    EXPECT_NE(worded.requestText, *worded.technicalDetails);
    EXPECT_TRUE(worded.technicalDetails->contains(u"ls -la /tmp"_s));
    EXPECT_TRUE(worded.technicalDetails->contains(u"\"command\""_s));

    // A tool without its own wording shows the raw input as the request itself, so there is
    // nothing left to put behind details.
    const auto raw = ManagedApprovalCardState::make(
        liveInputs(cardDetail(u"SomeTool"_s, JSONValue::objectOf({{u"x"_s, 1}}))), cardExpiry - 1000);
    EXPECT_EQ(raw.title, u"Zorevu wants to use SomeTool"_s);
    EXPECT_FALSE(raw.technicalDetails);
    EXPECT_TRUE(raw.requestText.contains(u"\"x\""_s));
}

TEST(ManagedApprovalCardStateTest, TruncatedRequestCanOnlyBeDenied)
{
    // Long enough to be cut, which is all this fixes; the exact limit is not tested. A request
    // that is not shown whole may not be allowed, yet refusing it must stay possible.
    const QString huge(16'001, u'a');
    ManagedApprovalCardInputs inputs = liveInputs(cardDetail(u"Bash"_s, JSONValue::objectOf({{u"command"_s, huge}})));
    const auto state = ManagedApprovalCardState::make(inputs, cardExpiry - 1000);
    EXPECT_TRUE(state.truncated);
    EXPECT_FALSE(state.allowEnabled);
    EXPECT_TRUE(state.denyEnabled);
}

TEST(ManagedApprovalCardStateTest, SessionGrantOnlyForToolRequestsWithLines)
{
    ManagedApprovalDetails detail = bashDetail();
    detail.approval.canAllowForSession = true;
    // By position, the first field comes back as the grant lines and the third as the grant title.
    detail.approval.sessionGrant = ManagedSessionGrant{{u"Run ls"_s}, {}, u"Listing"_s, std::nullopt};
    auto state = ManagedApprovalCardState::make(liveInputs(detail), cardExpiry - 1000);
    EXPECT_TRUE(state.offersSession);
    EXPECT_EQ(state.grantLines, std::vector<QString>{u"Run ls"_s});
    EXPECT_EQ(state.grantTitle, u"Listing"_s);

    // The flag is still set here, so it is the grant without lines that withdraws the offer.
    detail.approval.sessionGrant = ManagedSessionGrant{};
    EXPECT_FALSE(ManagedApprovalCardState::make(liveInputs(detail), cardExpiry - 1000).offersSession);

    // The lines are put back before the flag is cleared, so this refusal has only the missing flag
    // as its cause.
    detail.approval.sessionGrant = ManagedSessionGrant{{u"Run ls"_s}, {}, {}, {}};
    detail.approval.canAllowForSession.reset();
    EXPECT_FALSE(ManagedApprovalCardState::make(liveInputs(detail), cardExpiry - 1000).offersSession);

    // Has both the flag and the lines, so only being a question can rule the offer out.
    ManagedApprovalDetails question = cardDetail(u"AskUserQuestion"_s, questionInput(false));
    question.approval.canAllowForSession = true;
    question.approval.sessionGrant = ManagedSessionGrant{{u"Run ls"_s}, {}, {}, {}};
    EXPECT_FALSE(ManagedApprovalCardState::make(liveInputs(question), cardExpiry - 1000).offersSession);
}

TEST(ManagedApprovalCardStateTest, QuestionBlocksFollowTheDraft)
{
    // Multiple choice, so options are drawn as squares. Allow doubles as "Send Answers" and stays
    // off until the draft holds an answer.
    ManagedApprovalCardInputs inputs = liveInputs(cardDetail(u"AskUserQuestion"_s, questionInput(true)));
    auto state = ManagedApprovalCardState::make(inputs, cardExpiry - 1000);
    EXPECT_EQ(state.title, u"Zorevu has a question"_s);
    EXPECT_EQ(state.symbol, u"questionmark.bubble"_s);
    EXPECT_FALSE(state.toolLine);
    EXPECT_EQ(state.primaryLabel, u"Send Answers"_s);
    ASSERT_EQ(state.questions.size(), 1u);
    EXPECT_EQ(state.questions[0].header, u"PICK"_s);
    EXPECT_EQ(state.questions[0].placeholder, u"Or type an answer"_s);
    EXPECT_EQ(state.questions[0].options[0].symbol, u"square"_s);
    EXPECT_FALSE(state.allowEnabled);  // nothing answered yet

    // Given as C, A but answered as "A, C": the choices are a set, and the joined text does not
    // depend on the order of picking.
    inputs.draft.chosen[u"Which?"_s] = {u"C"_s, u"A"_s};
    state = ManagedApprovalCardState::make(inputs, cardExpiry - 1000);
    EXPECT_EQ(state.questions[0].options[0].symbol, u"checkmark.square.fill"_s);
    EXPECT_TRUE(state.allowEnabled);
    EXPECT_EQ(state.answers, (std::map<QString, QString>{{u"Which?"_s, u"A, C"_s}}));

    // The choices are cleared first, so only the typed text could count, and text of nothing but
    // white space is no answer.
    inputs.draft = {};
    inputs.draft.typed[u"Which?"_s] = u"  \n "_s;
    EXPECT_FALSE(ManagedApprovalCardState::make(inputs, cardExpiry - 1000).allowEnabled);
}

TEST(ManagedApprovalCardStateTest, MalformedOrUnansweredQuestionsCanOnlyBeDenied)
{
    // Questions that cannot be read show the request box; two questions alike cannot be answered.
    const auto broken = ManagedApprovalCardState::make(
        liveInputs(cardDetail(u"AskUserQuestion"_s, JSONValue::objectOf({{u"questions"_s, "none"}}))),
        cardExpiry - 1000);
    // A string where the list should be gives no questions at all. Allow stays off because there
    // is nothing to answer, while Deny does not depend on reading the input.
    EXPECT_TRUE(broken.questions.empty());
    EXPECT_FALSE(broken.allowEnabled);
    EXPECT_TRUE(broken.denyEnabled);

    // Has no options, which is why the placeholder below reads "Your answer" and not "Or type an
    // answer".
    const auto same = JSONValue::objectOf({{u"question"_s, "Name?"}});
    ManagedApprovalCardInputs twice =
        liveInputs(cardDetail(u"AskUserQuestion"_s, JSONValue::objectOf({{u"questions"_s, JSONValue::Array{same, same}}})));
    // Answers are keyed by question text, so this one entry fits both questions and the reply
    // could hold only one "Name?". Allow therefore stays off even though text was typed.
    twice.draft.typed[u"Name?"_s] = u"Ada"_s;
    const auto state = ManagedApprovalCardState::make(twice, cardExpiry - 1000);
    ASSERT_EQ(state.questions.size(), 2u);
    EXPECT_EQ(state.questions[0].placeholder, u"Your answer"_s);
    EXPECT_FALSE(state.allowEnabled);
}

// ---- the message row --------------------------------------------------------------------------

TEST(ManagedMessageRowStateTest, OnlyTheExactUserRoleIsTheOwner)
{
    // Locale and zone are passed in, so the expected time does not depend on the machine running
    // the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    // The comparison is exact, including case: "User" and an empty role are both shown as Zorevu,
    // so an unexpected role is never taken for the owner's own words.
    const struct {
        const char* role;
        bool owner;
        const char* speaker;
    } cases[] = {{"user", true, "You"}, {"User", false, "Zorevu"}, {"assistant", false, "Zorevu"}, {"", false, "Zorevu"}};
    for (const auto& c : cases) {
        ManagedMessage message{1, u"m-1"_s, QString::fromUtf8(c.role), u"  <b>hi</b>\n"_s, std::nullopt, 86'400'000};
        const auto state = ManagedMessageRowState::make(message, english, utc);
        EXPECT_EQ(state.owner, c.owner) << c.role;
        EXPECT_EQ(state.speaker, QString::fromUtf8(c.speaker)) << c.role;
        // The text comes through untouched, with its tags, leading spaces and final line break.
        EXPECT_EQ(state.text, u"  <b>hi</b>\n"_s);
        // 86'400'000 ms is exactly one day after the epoch, so midnight on January 2, written
        // 12:00 on a twelve-hour clock. The rest of the string is not compared.
        EXPECT_TRUE(state.time.startsWith(u"Jan 2, 1970, 12:00"_s)) << state.time.toStdString();
    }
}

// ---- the card widget on its clock ---------------------------------------------------------------

class ApprovalCardWidgetTest : public ::testing::Test {
protected:
    // Starts a full minute before cardExpiry. Cards are locals of each test, so they are destroyed
    // before this clock and the announcer.
    VirtualClock time{cardStart};
    RecordingAnnouncer announcer;
};

TEST_F(ApprovalCardWidgetTest, TurnsOffHalfASecondAfterExpiryAndSaysSoOnce)
{
    MacManagedApprovalCard card(time.wall(), announcer);
    std::vector<QString> decisions;
    card.setOnReply([&](const QString& decision, const std::map<QString, QString>&) { decisions.push_back(decision); });
    // Expiring between two backstops, 50 s after the start.
    ManagedApprovalDetails detail = bashDetail();
    // 60 s less 10 s puts the expiry 50 s after the clock's start.
    detail.approval.expiresAt = cardExpiry - 10'000;
    card.setInputs(liveInputs(detail));
    auto* allow = card.findChild<QPushButton*>(u"managed.approval.allow"_s);
    auto* deny = card.findChild<QPushButton*>(u"managed.approval.deny"_s);
    ASSERT_TRUE(allow && deny);
    EXPECT_TRUE(allow->isEnabled());
    // Drawing a request that is still open announces nothing; only the change to expired does.
    EXPECT_TRUE(announcer.announced().isEmpty());

    // Until half a second after the expiry the card stays as drawn at the last backstop (45 s).
    ASSERT_TRUE(time.advance(50'400ms));
    EXPECT_TRUE(card.state().current);
    EXPECT_TRUE(allow->isEnabled());
    // 50.4 s plus 0.1 s is 50.5 s, exactly half a second past the expiry, so the redraw has to be
    // due at that instant and not later.
    ASSERT_TRUE(time.advance(100ms));
    EXPECT_FALSE(card.state().current);
    EXPECT_EQ(card.state().title, u"No answer in time"_s);
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_FALSE(deny->isEnabled());
    EXPECT_EQ(announcer.announced(), QStringList{u"No answer in time"_s});

    // Goes on to 80.5 s: whatever redraws happen in that time must not announce the expiry again.
    ASSERT_TRUE(time.advance(30s));
    EXPECT_EQ(announcer.announced().size(), 1);
    // Qt ignores click() on a disabled button, so no decision may arrive.
    deny->click();
    EXPECT_TRUE(decisions.empty());
}

TEST_F(ApprovalCardWidgetTest, EachPressSendsOneDecision)
{
    MacManagedApprovalCard card(time.wall(), announcer);
    std::vector<std::pair<QString, std::map<QString, QString>>> replies;
    card.setOnReply([&](const QString& decision, const std::map<QString, QString>& answers) {
        replies.emplace_back(decision, answers);
    });
    ManagedApprovalDetails detail = bashDetail();
    detail.approval.canAllowForSession = true;
    detail.approval.sessionGrant = ManagedSessionGrant{{u"Run ls"_s}, {}, {}, {}};
    card.setInputs(liveInputs(detail));
    // All three buttons are pressed on one card. A press does not turn the others off by itself;
    // the pending flag only comes in through setInputs(), which this test does not call again.
    card.findChild<QPushButton*>(u"managed.approval.allow"_s)->click();
    card.findChild<QPushButton*>(u"managed.approval.allowSession"_s)->click();
    card.findChild<QPushButton*>(u"managed.approval.deny"_s)->click();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].first, u"allow"_s);
    // The decision for the session button is "allowAlways", unlike the button's own name.
    EXPECT_EQ(replies[1].first, u"allowAlways"_s);
    EXPECT_EQ(replies[2].first, u"deny"_s);
    // A tool request has no questions, so its replies carry an empty answer map.
    for (const auto& reply : replies)
        EXPECT_TRUE(reply.second.empty());
}

TEST_F(ApprovalCardWidgetTest, QuestionEditsGoToTheWindowAndAnswersAreSent)
{
    MacManagedApprovalCard card(time.wall(), announcer);
    std::optional<ManagedQuestionDraft> kept;
    std::map<QString, QString> sent;
    card.setOnDraftChanged([&](const ManagedQuestionDraft& draft) { kept = draft; });
    card.setOnReply([&](const QString&, const std::map<QString, QString>& answers) { sent = answers; });
    card.setInputs(liveInputs(cardDetail(u"AskUserQuestion"_s, questionInput(false))));

    const auto options = card.findChildren<QPushButton*>(u"managed.approval.option"_s);
    ASSERT_EQ(options.size(), 3);
    // Single choice: B replaces A in the draft. The buttons follow at once, before the window has
    // handed any inputs back.
    options[0]->click();
    options[1]->click();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->chosen[u"Which?"_s], std::set<QString>{u"B"_s});
    EXPECT_TRUE(options[1]->isChecked());
    EXPECT_FALSE(options[0]->isChecked());

    auto* answer = card.findChild<QPlainTextEdit*>(u"managed.approval.answer"_s);
    ASSERT_TRUE(answer);
    // Typing and choosing exclude each other here: the typed text takes the question's entry out
    // of the choices altogether and unchecks B.
    answer->setPlainText(u"Neither"_s);
    EXPECT_FALSE(kept->chosen.contains(u"Which?"_s));
    EXPECT_EQ(kept->typed[u"Which?"_s], u"Neither"_s);
    EXPECT_FALSE(options[1]->isChecked());

    // The window hands the draft back: the field keeps its text and its place.
    ManagedApprovalCardInputs again = card.inputs();
    again.draft = *kept;
    card.setInputs(again);
    // The same widget, not merely an equal one: building a new field when the draft comes back
    // would lose the cursor and focus while the owner is typing.
    EXPECT_EQ(card.findChild<QPlainTextEdit*>(u"managed.approval.answer"_s), answer);

    card.findChild<QPushButton*>(u"managed.approval.allow"_s)->click();
    // The typed text alone is sent; the earlier choice of B leaves no trace in the answer.
    EXPECT_EQ(sent, (std::map<QString, QString>{{u"Which?"_s, u"Neither"_s}}));
}

} // namespace
} // namespace pelorin
