// The detail pane's state as tables: its four phases, each part it shows, and the moments at
// which it must be drawn again.

#include "desktop/questions/views/QuestionDetailGallery.h"
#include "desktop/questions/views/QuestionDetailState.h"
#include "desktop/questions/views/QuestionStepAnnouncement.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Phase = QuestionDetailState::Phase;
namespace S = gallery::QuestionDetailSamples;
using time_point = QuestionDetailState::time_point;

// Builds QuestionDetailState from plain facts at one fixed time and checks the result part by
// part, without a widget or a running clock. Most tests start from openFacts(), a question that is
// open and can be answered, change the few facts they are about and call make(). The tables run
// one test body over many rows, which hold plain values or a function that edits the facts.
// Headings, announcements and deadlines come from static functions and are tested without a whole
// state. Times in the facts are set relative to this same value, so "just expired" is exact.
constexpr double now = S::nowMs;

// Fixes the time for the tests here, so a changed result can come only from changed facts.
QuestionDetailState make(const QuestionDetailFacts& facts)
{
    return QuestionDetailState::make(facts, now);
}

// The defaults match what openFacts() shows: item att-42, revision rev-3, question q-1. A test
// passes another question or revision to get a request that belongs elsewhere. A message of
// nullopt is a request with nothing to say.
SavedDecisionAdvice savedAdvice(const char* requestId, std::optional<const char*> message,
                                const char* questionId = "q-1", const char* revision = "rev-3")
{
    SavedDecisionAdvice a;
    a.hostID = S::studio().id;
    a.baseURL = S::studio().baseURL;
    a.itemID = u"att-42"_s;
    a.request = DecisionAdviceRequest{QString::fromUtf8(revision), QString::fromUtf8(questionId),
                                      QString::fromUtf8(requestId)};
    if (message)
        a.message = QString::fromUtf8(*message);
    return a;
}

// ---- the four phases -----------------------------------------------------------------------

struct PhaseCase {
    // Becomes part of the test's name, so it has to be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    // Called for every row. An empty std::function would throw, so a case that changes nothing
    // still passes a lambda with an empty body.
    std::function<void(QuestionDetailFacts&)> arrange;
    Phase phase;
    bool origin;
    bool stale;
    bool heading;
    bool actionBar;
};

class QuestionDetailPhaseTest : public testing::TestWithParam<PhaseCase> {};

TEST_P(QuestionDetailPhaseTest, ShowsWhatItsPhaseHolds)
{
    QuestionDetailFacts facts = S::openFacts();
    GetParam().arrange(facts);
    const QuestionDetailState state = make(facts);
    EXPECT_EQ(state.phase, GetParam().phase);
    // For the origin and the optional parts only presence is compared; their content has tests of
    // its own below.
    EXPECT_EQ(!state.origin.isEmpty(), GetParam().origin);
    EXPECT_EQ(state.staleNotice, GetParam().stale);
    EXPECT_EQ(state.heading.has_value(), GetParam().heading);
    EXPECT_EQ(state.actionBar.has_value(), GetParam().actionBar);
}

// Without a row the phase is gone, even with a detail at hand. With a row, a missing detail or
// question means verifying during a read and couldNotOpen otherwise, and with both the phase is
// open. The stale notice follows the current flag but is held back while verifying. That is why
// noQuestion, whose facts are still current, shows none.
INSTANTIATE_TEST_SUITE_P(
    Phases, QuestionDetailPhaseTest,
    testing::Values(
        PhaseCase{"gone", [](QuestionDetailFacts& f) { f.row.reset(); }, Phase::gone, false, false, false, false},
        // Right after a choice: the read runs, nothing is stale yet.
        PhaseCase{"verifying",
                  [](QuestionDetailFacts& f) {
                      f.detail.reset();
                      f.question.reset();
                      f.current = false;
                      f.loading = true;
                  },
                  Phase::verifying, true, false, false, false},
        PhaseCase{"couldNotOpen",
                  [](QuestionDetailFacts& f) {
                      f.detail.reset();
                      f.question.reset();
                      // Differs from the verifying case only in that no read is running.
                      f.current = false;
                  },
                  Phase::couldNotOpen, true, true, true, false},
        // A detail without a question to show (step out of range) is not open either.
        PhaseCase{"noQuestionWhileLoading",
                  [](QuestionDetailFacts& f) {
                      f.question.reset();
                      f.loading = true;
                  },
                  Phase::verifying, true, false, false, false},
        PhaseCase{"noQuestion", [](QuestionDetailFacts& f) { f.question.reset(); }, Phase::couldNotOpen, true, false,
                  true, false},
        PhaseCase{"open", [](QuestionDetailFacts&) {}, Phase::open, true, false, true, true},
        PhaseCase{"openNotCurrent", [](QuestionDetailFacts& f) { f.current = false; }, Phase::open, true, true, true,
                  true}),
    [](const testing::TestParamInfo<PhaseCase>& param) { return std::string(param.param.name); });

TEST(QuestionDetailStateTest, AGoneQuestionShowsNothingButThePlaceholder)
{
    QuestionDetailFacts facts = S::openFacts();
    facts.row.reset();
    // Set on purpose: in other phases a message gives a status and a saved answer gives a delivery
    // card. Their absence below shows that a gone row suppresses both.
    facts.message = u"Answer delivered."_s;
    facts.operation = S::savedAnswer(std::nullopt);
    const QuestionDetailState state = make(facts);
    EXPECT_FALSE(state.status);
    EXPECT_FALSE(state.delivery);
    EXPECT_TRUE(state.options.empty());
    EXPECT_FALSE(state.actionBar);
}

TEST(QuestionDetailStateTest, AFailedReadShowsTheRowsOwnHeadlineAndTheMessage)
{
    QuestionDetailFacts facts = S::openFacts();
    facts.detail.reset();
    facts.question.reset();
    facts.current = false;
    facts.message = u"The current question could not be verified."_s;
    // The detail is gone, so the heading can come only from the row, which a failed read leaves in
    // place.
    const QuestionDetailState state = make(facts);
    EXPECT_EQ(state.phase, Phase::couldNotOpen);
    EXPECT_EQ(state.status, u"The current question could not be verified."_s);
    // A question's summary is its headline.
    EXPECT_EQ(state.heading->text, u"Which database should the sync service use?"_s);
}

TEST(QuestionDetailStateTest, TheOriginNamesTheProjectReadablyAndTheComputer)
{
    QuestionDetailFacts facts = S::openFacts();
    EXPECT_EQ(make(facts).origin, u"Mobile App / Studio"_s);
    // Without a project the origin is the computer alone, with no slash. The expected value is
    // taken from displayName() instead of being spelled out, so the test holds whatever that
    // function makes of this name.
    facts.row->item.project.reset();
    facts.row->host.name = u"Pelorin Desk (Studio+Mac)"_s;
    EXPECT_EQ(make(facts).origin, facts.row->host.displayName());
}

// ---- the delivery card ---------------------------------------------------------------------

struct DeliveryCase {
    const char* name;
    // nullopt is an answer that was saved but has no receipt yet. It still gets a card, unlike a
    // question with no saved answer.
    std::optional<RuntimeOperationState> receipt;
    const char* title;
    const char* symbol;
    // Also picks the expected explanation: the unconfirmed text when true, the confirmed one when
    // false.
    bool unresolved;
};

class QuestionDetailDeliveryTest : public testing::TestWithParam<DeliveryCase> {};

TEST_P(QuestionDetailDeliveryTest, TheCardFollowsTheReceipt)
{
    QuestionDetailFacts facts = S::openFacts();
    facts.operation = S::savedAnswer(GetParam().receipt);
    const auto delivery = make(facts).delivery;
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(delivery->symbol, QString::fromUtf8(GetParam().symbol));
    EXPECT_EQ(delivery->unresolved, GetParam().unresolved);
    EXPECT_EQ(delivery->explanation, QString::fromUtf8(GetParam().unresolved
                                                           ? QuestionDetailText::unconfirmedExplanation
                                                           : QuestionDetailText::confirmedExplanation));
}

// The receipts fall into two groups. With none, accepted or uncertain the outcome is open, and
// they share one title and the clock. Applied, completed and rejected are final, each with a title
// of its own but the same symbol. The checkmark on rejected therefore says that the outcome is
// known, not that it was a good one.
INSTANTIATE_TEST_SUITE_P(
    Receipts, QuestionDetailDeliveryTest,
    testing::Values(DeliveryCase{"none", std::nullopt, "Delivery not confirmed", "clock", true},
                    DeliveryCase{"accepted", RuntimeOperationState::accepted, "Delivery not confirmed", "clock", true},
                    DeliveryCase{"uncertain", RuntimeOperationState::uncertain, "Delivery not confirmed", "clock",
                                 true},
                    DeliveryCase{"applied", RuntimeOperationState::applied, "Applied", "checkmark.circle", false},
                    DeliveryCase{"completed", RuntimeOperationState::completed, "Completed", "checkmark.circle", false},
                    DeliveryCase{"rejected", RuntimeOperationState::rejected, "Rejected", "checkmark.circle", false}),
    [](const testing::TestParamInfo<DeliveryCase>& param) { return std::string(param.param.name); });

TEST(QuestionDetailStateTest, NoSavedAnswerNoCard)
{
    EXPECT_FALSE(make(S::openFacts()).delivery);
}

// ---- notices -------------------------------------------------------------------------------

TEST(QuestionDetailStateTest, TheExpiryNoticeTellsALapsedManagedApprovalFromAnyOtherEnd)
{
    QuestionDetailFacts facts = S::openFacts();
    EXPECT_FALSE(make(facts).expiry);

    // A time equal to now already counts as past, so the limit itself is outside the window.
    facts.detail->reply.expiresAt = now;  // the reply window ends now
    EXPECT_EQ(make(facts).expiry, QString::fromUtf8(QuestionDetailText::expiredNotice));

    // The reply window set above is still over, so both notices could apply here. The more
    // specific one for a managed approval has to win over the general one.
    facts.detail->item.source = u"managed"_s;
    facts.detail->item.kind = u"approval"_s;
    facts.detail->item.expiresAt = now;
    EXPECT_EQ(make(facts).expiry,
              u"No answer in time. Zorevu was told no because this wasn't answered in time."_s);
}

TEST(QuestionDetailStateTest, TruncationPlainRequestAndOriginal)
{
    QuestionDetailFacts facts = S::openFacts();
    QuestionDetailState state = make(facts);
    EXPECT_FALSE(state.truncated);
    EXPECT_EQ(state.original, facts.detail->originalDetails.text);
    EXPECT_FALSE(state.plainRequest);  // the sample's text is no tool input

    facts.detail->truncated = true;
    // Removed to bring out the fallback to the summary. The tool name set next stays in place for
    // the last part of the test.
    facts.detail->originalDetails.text.reset();
    facts.detail->originalDetails.toolName = u"Bash"_s;
    state = make(facts);
    EXPECT_TRUE(state.truncated);
    // Without a text of its own the original request is the item's summary.
    EXPECT_EQ(state.original, facts.detail->item.summary);

    // Together with the tool name from above, this JSON can be read as the tool's input and put
    // into plain words. Only the presence of a wording is checked, not the wording itself.
    facts.detail->originalDetails.text = uR"({"command":"npm test"})"_s;
    state = make(facts);
    ASSERT_TRUE(state.plainRequest);
    EXPECT_FALSE(state.plainRequest->isEmpty());
}

TEST(QuestionDetailStateTest, TheValidationMessageShowsAboveTheButtons)
{
    QuestionDetailFacts facts = S::openFacts();
    // Only the draft changes, so the message has to be worked out from it when the state is made.
    facts.draft.text[u"q-1"_s] = QString(4001, u'a');
    EXPECT_EQ(make(facts).actionBar->validation, u"Your answer is too long. Shorten it before sending."_s);
}

// ---- the heading ---------------------------------------------------------------------------

struct HeadingCase {
    const char* name;
    QString text;
    // True when the heading is too long to show in full at first and needs the toggle.
    bool toggles;
};

class QuestionDetailHeadingTest : public testing::TestWithParam<HeadingCase> {};

TEST_P(QuestionDetailHeadingTest, LongHeadingsCanBeShownInFull)
{
    EXPECT_EQ(QuestionDetailState::headingToggles(GetParam().text), GetParam().toggles);
}

// Either limit alone is enough: more than 120 characters or more than three lines. Lines are
// counted by their line feeds, so an empty line counts, and a third line feed opens a fourth line
// even with nothing after it. The case 120WithThreeLines stands on both limits at once, with 58 +
// 1 + 59 + 1 + 1 = 120 characters in three lines, and is still shown in full.
INSTANTIATE_TEST_SUITE_P(
    Headings, QuestionDetailHeadingTest,
    testing::Values(HeadingCase{"short", u"Which one?"_s, false},
                    HeadingCase{"exactly120", QString(120, u'x'), false},
                    HeadingCase{"chars121", QString(121, u'x'), true},
                    HeadingCase{"threeLines", u"one\ntwo\nthree"_s, false},
                    HeadingCase{"fourLinesOneEmpty", u"one\n\nthree\nfour"_s, true},
                    HeadingCase{"trailingLineFeedMakesAFourth", u"one\ntwo\nthree\n"_s, true},
                    HeadingCase{"120WithThreeLines", QString(58, u'a') + u"\n"_s + QString(59, u'b') + u"\n"_s + u"c"_s,
                                false},
                    // Characters, not code units: 120 emoji of two units each are 120 characters.
                    HeadingCase{"120Emoji", QString::fromUtf8("\xF0\x9F\x99\x82").repeated(120), false},
                    HeadingCase{"121Emoji", QString::fromUtf8("\xF0\x9F\x99\x82").repeated(121), true}),
    [](const testing::TestParamInfo<HeadingCase>& param) { return std::string(param.param.name); });

TEST(QuestionDetailStateTest, TheHeadingIsTheWorkspacesOrElseThePrompt)
{
    QuestionDetailFacts facts = S::openFacts();
    // Differs from the prompt, so the first check can pass only if the workspace's heading comes
    // before it. Once it is reset, the prompt takes its place.
    facts.questionHeading = u"What the owner decided to ask"_s;
    EXPECT_EQ(make(facts).heading->text, u"What the owner decided to ask"_s);
    facts.questionHeading.reset();
    EXPECT_EQ(make(facts).heading->text, facts.question->prompt);
}

// ---- steps ---------------------------------------------------------------------------------

struct StepCase {
    int count;
    int step;
    // nullopt where no step navigation is expected; the two flags below are then not compared.
    std::optional<const char*> text;
    bool previous;
    bool next;
};

class QuestionDetailStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(QuestionDetailStepTest, StepNavigationForRequestsOfSeveralQuestions)
{
    std::vector<AttentionQuestion> questions;
    // The ids run from q-1. The byte array behind constData() lives until the end of the full
    // expression, long enough for choiceQuestion() to read it.
    for (int i = 0; i < GetParam().count; ++i)
        questions.push_back(S::choiceQuestion(QStringLiteral("q-%1").arg(i + 1).toUtf8().constData()));
    QuestionDetailFacts facts = S::openFacts();
    facts.detail = S::detail(questions);
    facts.step = GetParam().step;
    // The step and the shown question are separate facts and have to agree. The index is not
    // checked here, so a row's step must be below its count.
    facts.question = questions[std::size_t(GetParam().step)];
    const QuestionDetailState state = make(facts);
    EXPECT_EQ(state.questionCount, GetParam().count);
    ASSERT_EQ(state.steps.has_value(), GetParam().text.has_value());
    // The headline of the request appears from two questions on, the same bound as the step
    // navigation.
    EXPECT_EQ(state.requestHeadline.has_value(), GetParam().count >= 2);
    // The case of a single question ends here, since there are no steps to read from.
    if (!state.steps)
        return;
    EXPECT_EQ(state.steps->text, QString::fromUtf8(*GetParam().text));
    EXPECT_EQ(state.steps->previousEnabled, GetParam().previous);
    EXPECT_EQ(state.steps->nextEnabled, GetParam().next);
}

// Steps count from 0 but are shown from 1, so step 1 of 3 reads "Question 2 of 3". Previous is off
// at the first step and next at the last, which is why the middle step of three has both.
INSTANTIATE_TEST_SUITE_P(Steps, QuestionDetailStepTest,
                         testing::Values(StepCase{1, 0, std::nullopt, false, false},
                                         StepCase{3, 0, "Question 1 of 3", false, true},
                                         StepCase{3, 1, "Question 2 of 3", true, true},
                                         StepCase{3, 2, "Question 3 of 3", true, false},
                                         StepCase{2, 1, "Question 2 of 2", true, false}));

struct AnnouncementCase {
    int step;
    int count;
    const char* text;
};

class QuestionStepAnnouncementTest : public testing::TestWithParam<AnnouncementCase> {};

TEST_P(QuestionStepAnnouncementTest, NamesTheQuestionClampedIntoTheRequest)
{
    EXPECT_EQ(QuestionStepAnnouncement::text(GetParam().step, GetParam().count), QString::fromUtf8(GetParam().text));
}

// The step is brought into the range 0 to count - 1 before 1 is added. With three questions, 7
// becomes 2 and reads as question 3, and -2 becomes 0 and reads as question 1. Step 11 of 12 is
// the last valid one and passes unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, QuestionStepAnnouncementTest,
                         testing::Values(AnnouncementCase{0, 3, "Question 1 of 3"},
                                         AnnouncementCase{1, 3, "Question 2 of 3"},
                                         AnnouncementCase{7, 3, "Question 3 of 3"},
                                         AnnouncementCase{-2, 3, "Question 1 of 3"},
                                         AnnouncementCase{11, 12, "Question 12 of 12"}));

// A direction that is accepted at the fixed time. The review lies one second in the past, and that
// matters: a test below moves it into the future and the direction no longer counts.
AttentionDirection ownerDirection()
{
    AttentionDirection direction;
    direction.status = u"required"_s;
    direction.basis = u"source-review"_s;
    direction.question = u"Pick the sync store"_s;
    direction.why = u"The migration waits for it."_s;
    direction.reviewedAt = now - 1000;
    return direction;
}

// Makes a request with source owner, no provenance and the given direction. The list of questions
// must not be empty, because the first one becomes the question shown.
QuestionDetailFacts savedProjectRequest(std::vector<AttentionQuestion> questions, AttentionDirection direction)
{
    QuestionDetailFacts facts = S::openFacts();
    facts.detail = S::detail(std::move(questions));
    // A reference into the detail, so the lines below edit the detail itself. The row takes its
    // copy only when the item is finished; copied earlier, it would lack the direction and
    // disagree with the detail.
    AttentionRow& item = facts.detail->item;
    item.source = u"owner"_s;
    item.provenance.reset();
    item.direction = std::move(direction);
    facts.row->item = item;
    facts.question = facts.detail->questions.front();
    return facts;
}

TEST(QuestionDetailStateTest, ASavedProjectRequestTakesItsTrustedDirection)
{
    // Two questions, because a request with only one has no headline of its own.
    QuestionDetailState state =
        make(savedProjectRequest({S::choiceQuestion("q-1"), S::choiceQuestion("q-2")}, ownerDirection()));
    EXPECT_EQ(state.requestHeadline, u"Pick the sync store"_s);
    EXPECT_EQ(state.reason, u"The migration waits for it."_s);

    // A direction the rules do not trust speaks for nothing.
    AttentionDirection untrusted = ownerDirection();
    // One minute after now, so the review has not happened yet. Nothing else changes, so this
    // alone makes the direction count for nothing: the headline falls back to the request's own
    // words and no reason is given.
    untrusted.reviewedAt = now + 60'000;
    state = make(savedProjectRequest({S::choiceQuestion("q-1"), S::choiceQuestion("q-2")}, untrusted));
    EXPECT_EQ(state.requestHeadline, u"Which database should the sync service use?"_s);
    EXPECT_EQ(state.reason, std::nullopt);
}

TEST(QuestionDetailStateTest, ReviewedOptionsNameTheChoicesOfASavedProjectRequest)
{
    AttentionDirection direction = ownerDirection();
    // Listed as 1, 2, 0 on purpose. The state has to find the wording for a choice by its id and
    // keep the order of the choices, so SQLite still comes first below.
    direction.options = std::vector<AttentionDirectionOption>{
        {u"choice-1"_s, u"Postgres, as reviewed"_s, u"The owner's reviewed wording."_s},
        {u"choice-2"_s, u"Later, as reviewed"_s, u"After the spike."_s},
        {u"choice-0"_s, u"SQLite, as reviewed"_s, u"Kept local."_s}};
    const QuestionDetailState state = make(savedProjectRequest({S::choiceQuestion("q-1")}, direction));
    ASSERT_EQ(state.options.size(), 3u);
    EXPECT_EQ(state.options[0].label, u"SQLite, as reviewed"_s);
    EXPECT_EQ(state.options[1].label, u"Postgres, as reviewed"_s);
    EXPECT_EQ(state.options[1].explanation, u"The owner's reviewed wording."_s);
    EXPECT_EQ(state.options[2].label, u"Later, as reviewed"_s);
    EXPECT_EQ(state.options[2].explanation, u"After the spike."_s);

    // Options that do not cover the choices stand for nothing: the choices keep their own words.
    direction.options->pop_back();
    // The entry taken away was the one for choice-0, which leaves two options against three
    // choices.
    const QuestionDetailState partial = make(savedProjectRequest({S::choiceQuestion("q-1")}, direction));
    EXPECT_EQ(partial.options[0].label, u"SQLite on the device"_s);
}

// ---- recommendation ------------------------------------------------------------------------

struct RecommendationCase {
    const char* source;
    const char* title;
};

class QuestionDetailRecommendationTest : public testing::TestWithParam<RecommendationCase> {};

TEST_P(QuestionDetailRecommendationTest, TheTitleSaysWhoRecommends)
{
    QuestionDetailFacts facts = S::openFacts();
    // Points at the second of the three choices, so the mark has to appear at index 1.
    facts.recommendation = DecisionRecommendation{u"choice-1"_s, u"Because."_s, QString::fromUtf8(GetParam().source)};
    const QuestionDetailState state = make(facts);
    ASSERT_TRUE(state.recommendation);
    EXPECT_EQ(state.recommendation->title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(state.recommendation->reason, u"Because."_s);
    // The recommended row says so; the others do not.
    EXPECT_FALSE(state.options[0].recommended);
    EXPECT_TRUE(state.options[1].recommended);
    // No request for one while one is shown.
    EXPECT_FALSE(state.advice);
}

// The source is compared exactly, case included. The spelling in the first row gives
// "Recommended", while another name, an empty source and the same word with a capital letter are
// all titled as an agent's.
INSTANTIATE_TEST_SUITE_P(Sources, QuestionDetailRecommendationTest,
                         testing::Values(RecommendationCase{"velka", "Recommended"},
                                         RecommendationCase{"codex", "Agent recommendation"},
                                         RecommendationCase{"", "Agent recommendation"},
                                         RecommendationCase{"Velka", "Agent recommendation"}));

// ---- "Get a recommendation" ----------------------------------------------------------------

struct AdviceCase {
    const char* name;
    std::function<void(QuestionDetailFacts&)> arrange;
    // False when the request for advice is not offered at all; the enabled flag is then not looked
    // at.
    bool present;
    bool enabled;
};

class QuestionDetailAdviceTest : public testing::TestWithParam<AdviceCase> {};

TEST_P(QuestionDetailAdviceTest, OfferedForAdvisableQuestionsAndEnabledWhenNothingStandsInTheWay)
{
    QuestionDetailFacts facts = S::openFacts();
    GetParam().arrange(facts);
    const auto advice = make(facts).advice;
    ASSERT_EQ(advice.has_value(), GetParam().present);
    if (advice) {
        EXPECT_EQ(advice->enabled, GetParam().enabled);
    }
}

// Two kinds of obstacle are told apart. An outdated detail, an answer being sent, another request
// in flight or a failed journal leave the offer in place but disable it. A recommendation already
// shown, or a question that has no advice mode, removes the offer altogether.
INSTANTIATE_TEST_SUITE_P(
    Advice, QuestionDetailAdviceTest,
    testing::Values(
        AdviceCase{"ready", [](QuestionDetailFacts&) {}, true, true},
        AdviceCase{"notCurrent", [](QuestionDetailFacts& f) { f.current = false; }, true, false},
        AdviceCase{"sending", [](QuestionDetailFacts& f) { f.sending = true; }, true, false},
        // A request in flight for any question of any computer.
        AdviceCase{"busyElsewhere", [](QuestionDetailFacts& f) { f.adviceBusy = true; }, true, false},
        AdviceCase{"journalFailed", [](QuestionDetailFacts& f) { f.adviceJournalFailed = true; }, true, false},
        AdviceCase{"recommendationShown",
                   [](QuestionDetailFacts& f) {
                       f.recommendation = DecisionRecommendation{u"choice-0"_s, u"r"_s, u"velka"_s};
                   },
                   false, false},
        AdviceCase{"multiSelectHasNoMode",
                   [](QuestionDetailFacts& f) {
                       f.detail->questions[0].multiSelect = true;
                       // Copied from the detail after the change, so that the shown question and
                       // its entry in the list stay the same.
                       f.question = f.detail->questions[0];
                   },
                   false, false},
        AdviceCase{"secretHasNoMode",
                   [](QuestionDetailFacts& f) {
                       // The flag belongs to the whole detail. The shown question is not marked as
                       // secret itself, and the offer still goes away.
                       f.detail->containsSecret = true;
                   },
                   false, false}),
    [](const testing::TestParamInfo<AdviceCase>& param) { return std::string(param.param.name); });

TEST(QuestionDetailStateTest, OnlyTheLatestSavedRequestForTheQuestionSpeaks)
{
    QuestionDetailFacts facts = S::openFacts();
    // The list runs from oldest to latest. The latest request has no message, and the words of the
    // one before it must not come back in its place.
    facts.adviceRequests = {savedAdvice("A-1", "Another recommendation is in progress. Try again shortly."),
                            savedAdvice("A-2", std::nullopt)};
    EXPECT_EQ(make(facts).advice->message, std::nullopt);

    // With the order of the messages turned round, A-2 is the latest request that matches. A-3
    // fails on the question and A-4 on the revision, although both come later.
    facts.adviceRequests = {savedAdvice("A-1", std::nullopt), savedAdvice("A-2", "Refused."),
                            // Later requests of other questions and revisions do not count.
                            savedAdvice("A-3", "Other question.", "q-2"), savedAdvice("A-4", "Old revision.", "q-1", "rev-2")};
    EXPECT_EQ(make(facts).advice->message, u"Refused."_s);

    SavedDecisionAdvice elsewhere = savedAdvice("A-5", "Another computer.");
    // The host id, item, revision and question all still match; the different address alone makes
    // this another computer's request.
    elsewhere.baseURL = u"https://other.example:7443"_s;
    facts.adviceRequests.push_back(elsewhere);
    EXPECT_EQ(make(facts).advice->message, u"Refused."_s);
}

// ---- options, suggestions and the written answer --------------------------------------------

TEST(QuestionDetailStateTest, OptionRowsFollowTheDraftAndAreDisabledUnlessCurrentAndNotSending)
{
    QuestionDetailFacts facts = S::openFacts();
    // The draft keeps the chosen ids under the id of their question, so this ticks the third row.
    facts.draft.choices[u"q-1"_s] = {u"choice-2"_s};
    QuestionDetailState state = make(facts);
    ASSERT_EQ(state.options.size(), 3u);
    EXPECT_EQ(state.options[0].identifier, u"question.option.choice-0"_s);
    EXPECT_EQ(state.options[0].label, u"SQLite on the device"_s);
    EXPECT_EQ(state.options[0].explanation, u"Keeps every change local until the next sync."_s);
    // A choice without an explanation gives nullopt, which is not the same as an empty text.
    EXPECT_EQ(state.options[2].explanation, std::nullopt);
    EXPECT_FALSE(state.options[0].selected);
    EXPECT_TRUE(state.options[2].selected);
    for (const auto& option : state.options)
        EXPECT_TRUE(option.enabled);

    // Either condition has to disable the rows by itself, so each is applied to its own copy of
    // the facts.
    for (auto arrange : std::vector<std::function<void(QuestionDetailFacts&)>>{
             [](QuestionDetailFacts& f) { f.current = false; }, [](QuestionDetailFacts& f) { f.sending = true; }}) {
        QuestionDetailFacts other = facts;
        arrange(other);
        for (const auto& option : make(other).options)
            EXPECT_FALSE(option.enabled);
    }
}

TEST(QuestionDetailStateTest, SuggestedAnswersComeFromTheVerifiedAdviceAndMatchTheWrittenText)
{
    AttentionQuestion open = S::choiceQuestion();
    // With the choices removed there are no option rows, and the suggested answers take their
    // place above the written one.
    open.choices = {};
    QuestionDetailFacts facts = S::openFacts();
    facts.detail = S::detail({open});
    facts.question = open;
    DecisionAdviceReceipt receipt;
    receipt.state = u"completed"_s;
    receipt.suggestedAnswers = std::vector<DecisionSuggestedAnswer>{
        {u"suggestion-0"_s, u"Use SQLite"_s, u"Use SQLite on the device."_s, u"Safest offline."_s},
        {u"suggestion-1"_s, u"Use Postgres"_s, u"Use the shared Postgres."_s, u"One truth."_s}};
    facts.verifiedAdvice = receipt;
    // Names a suggestion by its id where other tests name a choice, and the mark has to land on
    // that suggestion.
    facts.recommendation = DecisionRecommendation{u"suggestion-1"_s, u"r"_s, u"velka"_s};
    // The draft holds only text and no suggestion id. A suggestion counts as selected when this
    // equals its full answer, not its short title "Use Postgres".
    facts.draft.text[u"q-1"_s] = u"Use the shared Postgres."_s;

    QuestionDetailState state = make(facts);
    ASSERT_EQ(state.suggestions.size(), 2u);
    EXPECT_EQ(state.suggestions[0].identifier, u"question.suggestion.suggestion-0"_s);
    EXPECT_FALSE(state.suggestions[0].selected);
    EXPECT_TRUE(state.suggestions[1].selected);
    EXPECT_TRUE(state.suggestions[1].recommended);
    EXPECT_TRUE(state.options.empty());
    ASSERT_TRUE(state.freeText);
    // Without choices this is the answer itself; with choices, as in the next test, it is titled
    // as another answer.
    EXPECT_EQ(state.freeText->title, u"Your answer"_s);
    EXPECT_EQ(state.freeText->label, u"Your answer"_s);
    EXPECT_EQ(state.freeText->text, u"Use the shared Postgres."_s);

    // Edited by one character, the suggestion is no longer the answer.
    facts.draft.text[u"q-1"_s] = u"Use the shared Postgres!"_s;
    EXPECT_FALSE(make(facts).suggestions[1].selected);
}

TEST(QuestionDetailStateTest, TheWrittenAnswerIsPlainOrPrivateAndTitledByTheChoices)
{
    QuestionDetailFacts facts = S::openFacts();
    QuestionDetailState state = make(facts);
    ASSERT_TRUE(state.freeText);
    EXPECT_EQ(state.freeText->title, u"Or write another answer"_s);
    EXPECT_EQ(state.freeText->label, u"Another answer"_s);
    EXPECT_FALSE(state.freeText->secret);
    EXPECT_EQ(state.freeText->text, QString());
    EXPECT_TRUE(state.freeText->writable);

    // The shown question is a copy of the detail's entry, so the flag is set in both to keep them
    // in agreement.
    facts.question->isSecret = true;
    facts.detail->questions[0].isSecret = true;
    // Sending only makes the field read-only. It stays part of the state, and its secret flag
    // still holds.
    facts.sending = true;
    state = make(facts);
    EXPECT_TRUE(state.freeText->secret);
    EXPECT_FALSE(state.freeText->writable);

    // Removes the field altogether, although the question is still marked as private.
    facts.question->allowFreeText = false;
    EXPECT_FALSE(make(facts).freeText);
}

TEST(QuestionDetailStateTest, TheActionBarFollowsSendingAndLoading)
{
    QuestionDetailFacts facts = S::openFacts();
    // Whether the answer can be sent is decided outside the state, which takes it over as a fact.
    facts.canSend = true;
    QuestionDetailState state = make(facts);
    EXPECT_EQ(state.actionBar->sendTitle, u"Send answer"_s);
    EXPECT_TRUE(state.actionBar->sendEnabled);
    EXPECT_TRUE(state.actionBar->refreshEnabled);

    // The title follows sending. Refresh is held back by sending here and by a running read alone
    // further down.
    facts.canSend = false;
    facts.sending = true;
    state = make(facts);
    EXPECT_EQ(state.actionBar->sendTitle, u"Sending answer\u2026"_s);
    EXPECT_FALSE(state.actionBar->sendEnabled);
    EXPECT_FALSE(state.actionBar->refreshEnabled);

    facts.sending = false;
    facts.loading = true;
    EXPECT_FALSE(make(facts).actionBar->refreshEnabled);
}

// ---- deadlines -----------------------------------------------------------------------------

time_point at(double ms)
{
    // The value is a floating-point count of milliseconds, so a cast is needed to reach the
    // clock's own ticks. A result too large for an integer tick count would be undefined, so this
    // is called only for times that fit.
    return time_point(std::chrono::duration_cast<time_point::duration>(std::chrono::duration<double, std::milli>(ms)));
}

TEST(QuestionDetailDeadlinesTest, FourMomentsInTheirOrder)
{
    QuestionDetailFacts facts = S::openFacts();
    // Four different times let a mixed-up place be noticed. The row's item ends after 1 second and
    // the detail's item after 2, while the 30 seconds and the 10 minutes come from the sample.
    facts.row->item.expiresAt = now + 1000;
    facts.detail->item.expiresAt = now + 2000;
    const auto deadlines = QuestionDetailState::deadlines(facts.row, facts.detail);
    // Four fixed places: the expiry of the row's item, the end of the proof window, the expiry of
    // the detail's item and the end of the reply window. They are not sorted by time, so the 2
    // second entry comes after the 30 second one.
    ASSERT_EQ(deadlines.size(), 4u);
    EXPECT_EQ(deadlines[0], at(now + 1000));
    EXPECT_EQ(deadlines[1], at(now + 30'000));  // the proof window's end
    EXPECT_EQ(deadlines[2], at(now + 2000));
    EXPECT_EQ(deadlines[3], at(now + 600'000));

    const auto none = QuestionDetailState::deadlines(std::nullopt, std::nullopt);
    // Missing facts leave their places empty and do not shorten the list, so a position keeps its
    // meaning.
    EXPECT_THAT(none, testing::ElementsAre(std::nullopt, std::nullopt, std::nullopt, std::nullopt));

    // There are two ways to have no proof time: a provenance without one, and no provenance at
    // all. This one has to be tried first, because it still needs the provenance to be there.
    facts.row->item.provenance->verifiedAt.reset();
    EXPECT_EQ(QuestionDetailState::deadlines(facts.row, facts.detail)[1], std::nullopt);
    facts.row->item.provenance.reset();
    EXPECT_EQ(QuestionDetailState::deadlines(facts.row, facts.detail)[1], std::nullopt);
}

struct DateCase {
    const char* name;
    std::optional<double> ms;
    bool present;
};

class QuestionDetailDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(QuestionDetailDateTest, OnlyTimesADateCanHoldAreDeadlines)
{
    const auto date = QuestionDetailState::dateOf(GetParam().ms);
    ASSERT_EQ(date.has_value(), GetParam().present);
    // An absent date ends the check here, so at() is not called with NaN, an infinity or a time
    // out of range.
    if (date) {
        EXPECT_EQ(*date, at(*GetParam().ms));
    }
}

// Zero and negative values are real times, the second being exactly one day before 1970. Values
// that are not finite, or too large in either direction, give no date. The last case lies near the
// edge: with a tick of one nanosecond, 9.3e12 milliseconds are 9.3e18 ticks, just above the
// 9.22e18 that a signed 64-bit count can hold.
INSTANTIATE_TEST_SUITE_P(
    Times, QuestionDetailDateTest,
    testing::Values(DateCase{"absent", std::nullopt, false}, DateCase{"now", now, true},
                    DateCase{"epoch", 0.0, true}, DateCase{"before1970", -86'400'000.0, true},
                    DateCase{"nan", std::numeric_limits<double>::quiet_NaN(), false},
                    DateCase{"infinite", std::numeric_limits<double>::infinity(), false},
                    DateCase{"minusInfinite", -std::numeric_limits<double>::infinity(), false},
                    DateCase{"huge", 1e300, false}, DateCase{"hugeNegative", -1e300, false},
                    // Past what a date holds, with room to spare.
                    DateCase{"pastTheRange", 9.3e12, false}),
    [](const testing::TestParamInfo<DateCase>& param) { return std::string(param.param.name); });

TEST(QuestionDetailDeadlinesTest, AHugeProofTimeIsNoDeadlineEither)
{
    QuestionDetailFacts facts = S::openFacts();
    // Finite, and still finite once the proof window is added, so a check for NaN and infinity
    // alone would let it through. The range has to be checked as well.
    facts.row->item.provenance->verifiedAt = 1e300;
    facts.row->item.expiresAt = std::numeric_limits<double>::quiet_NaN();
    facts.detail->reply.expiresAt = std::numeric_limits<double>::infinity();
    const auto deadlines = QuestionDetailState::deadlines(facts.row, facts.detail);
    // The bad times leave empty places in a list of the usual length. The detail item's expiry is
    // not set by this test, and its place is empty too.
    EXPECT_THAT(deadlines, testing::ElementsAre(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

} // namespace
} // namespace pelorin::test
