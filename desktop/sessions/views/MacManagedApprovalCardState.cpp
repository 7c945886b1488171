/*
 * Turns an approval, the session's record, the draft and a time into plain values for the card to
 * draw. make() first settles whether the request is current and then whether it is live; the
 * title, question blocks, buttons and expiry line build on those two. Nothing is kept between
 * calls and the time is a parameter, so the caller has to ask again for the state to follow the
 * clock.
 */
#include "desktop/sessions/views/MacManagedApprovalCardState.h"

#include "client/models/ManagedRequestWords.h"
#include "client/models/ManagedSessionPhrasing.h"
#include "desktop/sessions/views/MacManagedMessageRow.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString questionTool = u"AskUserQuestion"_s;

// Joins a question with what the draft holds for it. The draft is keyed by the question's text,
// and a missing entry means nothing chosen or typed.
ManagedQuestionBlockState questionBlock(const ManagedQuestion& question, const ManagedQuestionDraft& draft,
                                        bool enabled)
{
    ManagedQuestionBlockState block;
    block.question = question.question;
    // A blank header counts as none, so no empty line is drawn above the question.
    if (question.header && !question.header->trimmed().isEmpty())
        block.header = question.header->toUpper();
    block.multiSelect = question.multiSelect.value_or(false);
    const auto chosen = draft.chosen.find(question.question);
    for (const ManagedQuestion::Option& option : question.options.value_or(std::vector<ManagedQuestion::Option>{})) {
        const bool picked = chosen != draft.chosen.end() && chosen->second.contains(option.label);
        const QString symbol = block.multiSelect ? (picked ? u"checkmark.square.fill"_s : u"square"_s)
                                                 : (picked ? u"largecircle.fill.circle"_s : u"circle"_s);
        block.options.push_back({option.label, option.description, picked, symbol});
    }
    block.placeholder = block.options.empty() ? u"Your answer"_s : u"Or type an answer"_s;
    const auto typed = draft.typed.find(question.question);
    block.typed = typed == draft.typed.end() ? QString() : typed->second;
    block.enabled = enabled;
    return block;
}

} // namespace

bool ManagedApprovalCardState::isCurrent(const ManagedApprovalDetails& detail,
                                         const std::optional<RuntimeSession>& record, double nowMs)
{
    // A record without a turn is never current: the request belongs to a turn.
    return record && detail.approval.isCurrent(*record, nowMs) && record->identity == detail.identity
           && record->turnId && *record->turnId == detail.turnId;
}

// Tells the two ways of lapsing apart by time. With an expiry of 1000, a time of 900 gives "No
// longer waiting" and a time of 1000 already gives "No answer in time".
QString ManagedApprovalCardState::lapsedTitle(const ManagedApprovalDetails& detail, double nowMs)
{
    return detail.approval.expiresAt > nowMs ? u"No longer waiting"_s : u"No answer in time"_s;
}

ManagedApprovalCardState ManagedApprovalCardState::make(const ManagedApprovalCardInputs& inputs, double nowMs)
{
    const ManagedApprovalDetails& detail = inputs.detail;
    const ManagedApproval& approval = detail.approval;
    ManagedApprovalCardState state;
    state.current = isCurrent(detail, inputs.record, nowMs);
    // Live is narrower than current: a current request that is disabled or has an answer pending
    // keeps its normal title, but its controls are off.
    state.live = state.current && inputs.enabled && !inputs.pending;
    state.isQuestion = approval.tool == questionTool;
    state.symbol = state.isQuestion ? u"questionmark.bubble"_s : u"hand.raised"_s;
    if (!state.current)
        state.title = lapsedTitle(detail, nowMs);
    else
        state.title = state.isQuestion ? u"Zorevu has a question"_s : ManagedSessionPhrasing::approvalTitle(approval.tool);
    if (!state.isQuestion)
        state.toolLine = u"Tool: "_s + approval.tool;
    state.truncated = detail.displayTruncated();

    const std::optional<std::vector<ManagedQuestion>> questions = detail.questions();
    const std::vector<ManagedQuestion> asked = questions.value_or(std::vector<ManagedQuestion>{});
    if (state.isQuestion) {
        for (const ManagedQuestion& question : asked)
            state.questions.push_back(questionBlock(question, inputs.draft, state.live));
    }
    // Tests the built blocks, not the tool, so a question request without readable questions still
    // shows its text.
    if (state.questions.empty()) {
        const std::optional<QString> plain = ManagedRequestWords::plainRequest(approval.tool, detail.input);
        state.requestText = plain.value_or(detail.displayText());
        if (plain)
            state.technicalDetails = detail.displayText();
    }

    // A session grant needs the approval's permission, a tool other than the question tool, and a
    // grant with at least one line; without lines there is no title, description or button.
    if (approval.canAllowForSession.value_or(false) && !state.isQuestion && approval.sessionGrant) {
        state.grantLines = approval.sessionGrant->lines();
        if (!state.grantLines.empty()) {
            state.grantTitle = approval.sessionGrant->title;
            state.grantDescription = approval.sessionGrant->description;
        }
    }
    state.offersSession = !state.grantLines.empty();
    state.waiting = inputs.pending;

    state.answers = inputs.draft.answers(asked);
    const bool allowBlocked =
        !state.live || state.truncated || (state.isQuestion && !detail.accepts(state.answers));
    state.primaryLabel = state.isQuestion ? u"Send Answers"_s : u"Allow Once"_s;
    state.allowEnabled = !allowBlocked;
    state.denyEnabled = state.live;
    // Follows the same split as the title: current shows the deadline, lapsed before the expiry
    // says nobody is waiting, and lapsed at or after it says time ran out.
    if (state.current)
        state.expiryLine = u"Zorevu waits for your answer until "_s + ManagedMessageRowState::moment(approval.expiresAt);
    else if (approval.expiresAt > nowMs)
        state.expiryLine = u"No longer waiting for an answer."_s;
    else
        state.expiryLine = u"Zorevu was told no because this wasn't answered in time."_s;
    return state;
}

} // namespace pelorin
