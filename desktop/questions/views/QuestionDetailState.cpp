/*
 * Turns the questions workspace into one plain value that describes everything the detail pane
 * must show. Data goes one way: `QuestionDetailFacts::of` copies what is needed out of the
 * workspace and its stores, and `make` derives the state from that copy and a given time. `make`
 * picks the phase first and fills in the question's own parts only when there is a question to
 * show. Validity and expiry are judged against the `nowMs` passed in, so a state ages and has to
 * be made again as time passes; `deadlines` lists the moments that matter for this.
 */
#include "desktop/questions/views/QuestionDetailState.h"

#include "client/models/AttentionAnswer.h"
#include "desktop/questions/QuestionProjectName.h"
#include "desktop/questions/QuestionWorkspace.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A heading is cut after three lines once it is long enough to need it.
constexpr int detailHeadingCharacterLimit = 120;
// The first line count that toggles, since it is compared with `>=`; the character limit is
// compared with `>`, so 120 characters stay whole and 121 toggle.
constexpr int detailHeadingLineLimit = 4;
// In milliseconds, like the gateway times it is added to.
constexpr double detailProofWindowMs = 30'000;

int detailCharacterCount(const QString& text)
{
    // Characters as a reader counts them: one per grapheme, however many code units it takes.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at position 0 and returns -1 once it is past the end, so "ab" stops at 1
    // and 2 and counts 2, and an empty text counts 0.
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The headline a request gives itself: a trusted owner direction's question, else its own words.
QString detailRequestHeadline(const AttentionRow& item, double nowMs)
{
    // The direction counts only while it is valid at `nowMs`, so the same row can change its
    // headline as time passes.
    if (isSavedProjectRequest(item) && item.direction && isValid(*item.direction, nowMs))
        return item.direction->question;
    return sourceQuestionHeadline(item);
}

// The message of the newest saved request for this question; an older one never speaks for it.
std::optional<QString> latestDetailAdviceMessage(const QuestionDetailFacts& facts, const HostedAttention& row,
                                           const AttentionQuestion& question)
{
    // Searches from the back, which relies on newer requests standing later in the list. Host,
    // address, item, revision and question must all match, so advice asked for an earlier revision
    // is passed over. The first match ends the search whatever its message holds.
    for (auto it = facts.adviceRequests.rbegin(); it != facts.adviceRequests.rend(); ++it) {
        if (it->hostID == row.host.id && it->baseURL == row.host.baseURL && it->itemID == row.item.id &&
            it->request.revision == row.item.revision && it->request.questionId == question.id)
            return it->message;
    }
    return std::nullopt;
}

std::vector<QuestionOptionState> detailOptionRows(const QuestionDetailFacts& facts, const AttentionDetail& detail,
                                            const AttentionQuestion& question, bool enabled, double nowMs)
{
    // Reviewed options only replace wording. Ids, order and the number of rows come from the
    // question itself, and a choice without a reviewed counterpart keeps its own label and
    // description.
    const auto reviewed = reviewedOptions(detail, question, nowMs);
    const auto chosen = facts.draft.choices.find(question.id);
    std::vector<QuestionOptionState> rows;
    rows.reserve(question.choices.size());
    for (const AttentionChoice& choice : question.choices) {
        QuestionOptionState row;
        row.id = choice.id;
        row.label = choice.label;
        row.explanation = choice.description;
        if (reviewed) {
            for (const AttentionDirectionOption& option : *reviewed) {
                if (option.choiceId == choice.id) {
                    row.label = option.label;
                    row.explanation = option.description;
                    break;
                }
            }
        }
        // The draft keeps a set of choice ids per question, so several rows can be selected at
        // once.
        row.selected = chosen != facts.draft.choices.end() && chosen->second.contains(choice.id);
        row.recommended = facts.recommendation && facts.recommendation->choiceId == choice.id;
        row.identifier = u"question.option."_s + choice.id;
        row.enabled = enabled;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<QuestionOptionState> detailSuggestionRows(const QuestionDetailFacts& facts, const AttentionQuestion& question,
                                                bool enabled)
{
    std::vector<QuestionOptionState> rows;
    // Suggestions come only from verified advice; without it the list is empty.
    if (!facts.verifiedAdvice || !facts.verifiedAdvice->suggestedAnswers)
        return rows;
    const auto written = facts.draft.text.find(question.id);
    for (const DecisionSuggestedAnswer& suggestion : *facts.verifiedAdvice->suggestedAnswers) {
        QuestionOptionState row;
        row.id = suggestion.id;
        row.label = suggestion.label;
        row.explanation = suggestion.description;
        // Nothing records which suggestion was picked: a row is selected while the drafted text
        // equals its text exactly, so editing one character clears the mark.
        row.selected = written != facts.draft.text.end() && written->second == suggestion.text;
        row.recommended = facts.recommendation && facts.recommendation->choiceId == suggestion.id;
        row.identifier = u"question.suggestion."_s + suggestion.id;
        row.enabled = enabled;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Sets only the parts that apply and never clears one, so `state` must arrive with these parts
// still empty, as `make` passes it.
void fillDetailQuestion(QuestionDetailState& state, const QuestionDetailFacts& facts, const HostedAttention& row,
                  const AttentionDetail& detail, const AttentionQuestion& question, double nowMs)
{
    const AttentionRow& item = detail.item;
    const int count = int(detail.questions.size());
    const bool trustedDirection = isSavedProjectRequest(item) && item.direction && isValid(*item.direction, nowMs);

    // With a single question its heading stands alone, so the request's headline and the step
    // controls need at least two.
    if (count >= 2)
        state.requestHeadline = detailRequestHeadline(item, nowMs);
    const QString heading = facts.questionHeading.value_or(question.prompt);
    state.heading = QuestionDetailState::Heading{heading, QuestionDetailState::headingToggles(heading)};
    if (trustedDirection)
        state.reason = item.direction->why;
    if (count >= 2) {
        // `step` counts from zero: step 1 of 3 reads "Question 2 of 3" with both buttons on, and
        // step 2 turns Next off.
        state.steps = QuestionDetailState::Steps{u"Question %1 of %2"_s.arg(facts.step + 1).arg(count),
                                                 facts.step != 0, facts.step + 1 != count};
    }
    if (facts.recommendation) {
        state.recommendation = QuestionDetailState::Recommendation{
            QString::fromUtf8(facts.recommendation->source == u"velka" ? QuestionDetailText::recommended
                                                                       : QuestionDetailText::agentRecommendation),
            facts.recommendation->reason};
    }

    // Choices, suggestions and the editor share this flag, so they all lock together during a send
    // or once the question is no longer current.
    const bool editable = facts.current && !facts.sending;
    state.options = detailOptionRows(facts, detail, question, editable, nowMs);
    state.suggestions = detailSuggestionRows(facts, question, editable);

    // Asking for advice is offered only while there is no recommendation. A request in flight,
    // even one for another question, turns the button off but leaves the block and its message in
    // place.
    if (!facts.recommendation && adviceMode(detail, question, nowMs)) {
        state.advice = QuestionDetailState::AdviceRequest{
            facts.current && !facts.sending && !facts.adviceJournalFailed && !facts.adviceBusy,
            latestDetailAdviceMessage(facts, row, question)};
    }

    if (question.allowFreeText) {
        const bool hasChoices = !question.choices.empty();
        const auto written = facts.draft.text.find(question.id);
        state.freeText = QuestionDetailState::FreeText{
            QString::fromUtf8(hasChoices ? QuestionDetailText::anotherAnswerTitle : QuestionDetailText::yourAnswer),
            question.isSecret,
            QString::fromUtf8(hasChoices ? QuestionDetailText::anotherAnswer : QuestionDetailText::yourAnswer),
            written != facts.draft.text.end() ? written->second : QString(), editable};
    }

    if (!canAnswer(detail, nowMs)) {
        state.expiry = QString::fromUtf8(lapsedManagedApproval(item, nowMs) ? QuestionDetailText::lapsedNotice
                                                                            : QuestionDetailText::expiredNotice);
    }
    state.truncated = detail.truncated;
    state.plainRequest = plainRequest(detail.originalDetails);
    // Without original text the row's summary stands in, so the open phase always has something
    // under the original request.
    state.original = detail.originalDetails.text.value_or(item.summary);

    // Validation looks at the draft against the whole detail, so its message may concern a
    // question on another step. Refresh depends only on no send or read running, and so stays
    // available for a stale question.
    state.actionBar = QuestionDetailState::ActionBar{
        facts.draft.validationMessage(detail),
        QString::fromUtf8(facts.sending ? QuestionDetailText::sending : QuestionDetailText::send), facts.canSend,
        !facts.sending && !facts.loading};
}

} // namespace

QuestionDetailFacts QuestionDetailFacts::of(const QuestionWorkspace& workspace)
{
    QuestionDetailFacts facts;
    facts.selectedID = workspace.selectedID();
    facts.row = workspace.row();
    facts.detail = workspace.detail();
    facts.question = workspace.question();
    facts.questionHeading = workspace.questionHeading();
    facts.current = workspace.current();
    facts.loading = workspace.loading();
    facts.sending = workspace.sending();
    facts.canSend = workspace.canSend();
    facts.message = workspace.message();
    facts.draft = workspace.draft();
    facts.step = workspace.step();
    facts.recommendation = workspace.recommendation();
    facts.verifiedAdvice = workspace.verifiedAdvice();
    // The saved operation is looked up by row, so `facts.row` has to be filled before this.
    if (facts.row)
        facts.operation = workspace.inbox().operation(*facts.row);
    facts.adviceRequests = workspace.advice().requests();
    facts.adviceBusy = !workspace.advice().busy().empty();
    facts.adviceJournalFailed = workspace.advice().persistenceError().has_value();
    return facts;
}

QuestionDetailState QuestionDetailState::make(const QuestionDetailFacts& facts, double nowMs)
{
    QuestionDetailState state;
    state.selectedID = facts.selectedID;
    state.step = facts.step;
    state.questionCount = facts.detail ? int(facts.detail->questions.size()) : 0;
    // Without a row only the selection, step and question count are set; the other parts keep
    // their empty defaults.
    if (!facts.row) {
        state.phase = Phase::gone;
        return state;
    }
    const HostedAttention& row = *facts.row;

    QStringList origin;
    if (row.item.project)
        origin.append(QuestionProjectName::display(*row.item.project));
    origin.append(row.host.displayName());
    state.origin = origin.join(u" / "_s);
    // Held back while a read runs, since that read may bring the question up to date.
    state.staleNotice = !facts.current && !facts.loading;
    state.status = facts.message;
    // Set before the phase is chosen, so a saved answer's delivery shows even while the question
    // is loading or could not be opened.
    if (facts.operation) {
        const bool unresolved = facts.operation->unresolved();
        state.delivery = Delivery{
            unresolved,
            unresolved ? QString::fromUtf8(QuestionDetailText::unconfirmedTitle) : facts.operation->label(),
            unresolved ? u"clock"_s : u"checkmark.circle"_s,
            QString::fromUtf8(unresolved ? QuestionDetailText::unconfirmedExplanation
                                         : QuestionDetailText::confirmedExplanation)};
    }

    // A question at hand wins over a running read, so a refresh keeps it on screen instead of
    // switching to the verifying phase.
    if (facts.detail && facts.question) {
        state.phase = Phase::open;
        fillDetailQuestion(state, facts, row, *facts.detail, *facts.question, nowMs);
    } else if (facts.loading) {
        state.phase = Phase::verifying;
    } else {
        state.phase = Phase::couldNotOpen;
        // Taken from the row, because there may be no detail to read it from.
        const QString headline = detailRequestHeadline(row.item, nowMs);
        state.heading = Heading{headline, headingToggles(headline)};
    }
    return state;
}

std::optional<QuestionDetailState::time_point> QuestionDetailState::dateOf(std::optional<double> epochMs)
{
    // Has to come before the range check: NaN compares false with everything and would slip
    // through it.
    if (!epochMs || !std::isfinite(*epochMs))
        return std::nullopt;
    // A date must leave room for the redraw's half second and a backstop of a year past it; a
    // gateway's time beyond that is no date anyone waits for.
    using namespace std::chrono;
    // The leading 2.0 makes the whole product a double; in 32-bit integers 366 * 24 * 3600 * 1000
    // would overflow. The result is 63,244,800,000 ms, or 732 days.
    constexpr double margin = 2.0 * 366 * 24 * 3600 * 1000;
    const double limit = double(duration_cast<milliseconds>(time_point::duration::max()).count()) - margin;
    // Converting a double that does not fit the clock's integer count is undefined, so the range
    // is checked before the cast, in both directions from the epoch.
    if (std::fabs(*epochMs) > limit)
        return std::nullopt;
    return time_point(duration_cast<time_point::duration>(duration<double, std::milli>(*epochMs)));
}

std::vector<std::optional<QuestionDetailState::time_point>>
QuestionDetailState::deadlines(const std::optional<HostedAttention>& row, const std::optional<AttentionDetail>& detail)
{
    // A proof verified at 1,000,000 ms ends at 1,030,000 ms; without a verification time there is
    // no end.
    std::optional<double> proofEnd;
    if (row && row->item.provenance && row->item.provenance->verifiedAt)
        proofEnd = *row->item.provenance->verifiedAt + detailProofWindowMs;
    // The list has four entries in a fixed order whatever is known; a missing time stays as an
    // empty entry.
    return {dateOf(row ? row->item.expiresAt : std::nullopt), dateOf(proofEnd),
            dateOf(detail ? detail->item.expiresAt : std::nullopt),
            dateOf(detail ? detail->reply.expiresAt : std::nullopt)};
}

bool QuestionDetailState::headingToggles(const QString& text)
{
    // Lines are newlines plus one: three newlines make four lines and toggle, two do not. A
    // trailing newline counts as starting another line.
    return detailCharacterCount(text) > detailHeadingCharacterLimit || text.count(u'\n') + 1 >= detailHeadingLineLimit;
}

} // namespace pelorin
