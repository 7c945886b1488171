/*
 * Turns the approvals waiting in the conversation store into plain row values that can be drawn
 * and compared. A snapshot of the store is taken first and the rows are built from it alone, so
 * the building step needs no store. Each row keeps its approval unchanged for the answer, beside
 * text that has been prepared for display. Whether an allowing answer is offered or enabled is
 * settled here, before any button is made.
 */
#include "desktop/conversation/views/MainApprovalStripState.h"

#include "client/models/LeadText.h"
#include "client/models/ManagedRequestWords.h"
#include "desktop/conversation/LeadConversationStore.h"

#include <algorithm>
#include <array>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> shown(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return LeadText::display(*text);
}

// An absent member, a value that is not an array and an empty array all count as nothing pending.
bool listsPendingApprovals(const RuntimeSession& session)
{
    const JSONValue* pending = session.metadata.member(u"pendingApprovals"_s);
    return pending && pending->array() && !pending->array()->empty();
}

MainApprovalRowState mainRow(const MainApproval& approval, const std::optional<QString>& computer)
{
    MainApprovalRowState row;
    row.approval = approval;
    row.question = approval.toolName == MainApprovals::askUserQuestion;
    if (row.question) {
        row.title = QString::fromUtf8(MainApprovalStripText::questionTitle);
        row.explanation = MainApprovalStripText::questionExplanation(computer);
        return row;
    }
    row.title = LeadText::display(approval.toolName) + u" requests approval"_s;
    // Without input there is nothing to put into words, so the request stays empty and the row has
    // its title and whatever reason notShownReason gives.
    if (approval.input)
        row.request = shown(ManagedRequestWords::plainRequest(approval.toolName, *approval.input));
    row.notShown = approval.notShownReason(computer);
    row.allows = mainApprovalAllowRule(approval);
    return row;
}

VelkaApprovalRowState velkaRow(const VelkaHistoryPage::Approval& approval)
{
    VelkaApprovalRowState row;
    row.approval = approval;
    row.title = LeadText::display(approval.tool.value_or(approval.method));
    row.command = shown(approval.command);
    row.input = shown(approval.input);
    row.reason = shown(approval.reason);
    row.unsafe = approval.hasUnsafeExecutionText();
    // Both halves are needed: a preview that can be shown and no unsafe execution text. Refusing
    // answers do not depend on this flag.
    row.allowEnabled = approval.hasDisplayablePreview() && !row.unsafe;
    // The fixed order is walked, not the offered list, so unknown words drop out and repeats
    // collapse: cancel, retry, accept, accept becomes accept, cancel.
    static const std::array order{u"accept"_s, u"acceptForSession"_s, u"decline"_s, u"cancel"_s};
    for (const QString& decision : order)
        if (std::find(approval.availableDecisions.begin(), approval.availableDecisions.end(), decision) !=
            approval.availableDecisions.end())
            row.decisions.push_back(decision);
    return row;
}

} // namespace

// The input and its cut mark are compared beside sameRequest, so a row whose input changed counts
// as different and is not left standing with the older approval behind its buttons.
bool MainApprovalRowState::operator==(const MainApprovalRowState& other) const
{
    return approval.sameRequest(other.approval) && approval.input == other.approval.input &&
           approval.inputTruncated == other.approval.inputTruncated && question == other.question &&
           title == other.title && explanation == other.explanation && request == other.request &&
           notShown == other.notShown && allows == other.allows;
}

MainApprovalStripFacts MainApprovalStripFacts::of(const LeadConversationStore& store)
{
    return {store.approvals().mainApprovals(), store.approvals().velkaApprovals(), store.resolution()};
}

MainApprovalStripState MainApprovalStripState::make(const MainApprovalStripFacts& facts)
{
    MainApprovalStripState state;
    const LeadTarget* target = facts.resolution.resolved();
    std::optional<QString> computer;
    if (target)
        computer = target->host.name;
    for (const MainApproval& approval : facts.mainApprovals)
        state.main.push_back(mainRow(approval, computer));
    // Set when the session lists approvals but none came with the facts: one listed and no Velka
    // rows gives the notice, one listed and one row does not. The target test comes first because
    // the later ones read through the pointer.
    state.velkaNotice = target && target->session.identity.provider == u"velka-main" &&
                        listsPendingApprovals(target->session) && facts.velkaApprovals.empty();
    for (const VelkaHistoryPage::Approval& approval : facts.velkaApprovals)
        state.velka.push_back(velkaRow(approval));
    return state;
}

namespace MainApprovalStripText {

QString questionExplanation(const std::optional<QString>& computer)
{
    // Trimmed once more after the display step, so a name that becomes blank only there also gets
    // the general wording.
    QString name = computer ? LeadText::display(computer->trimmed()).trimmed() : QString();
    if (name.isEmpty())
        name = u"the computer running the assistant"_s;
    return u"Conversation can't show this question's choices, so it can't be answered here. Refresh, or answer it "
           u"in the assistant's session on "_s +
           name + u"."_s;
}

QString velkaDecisionTitle(const QString& decision)
{
    if (decision == u"accept")
        return u"Allow"_s;
    if (decision == u"acceptForSession")
        return u"Allow for This Session"_s;
    if (decision == u"decline")
        return u"Deny"_s;
    // Any other word ends up here too; velkaRow lets through only the four it knows.
    return u"Cancel"_s;
}

} // namespace MainApprovalStripText

// The input test must stay ahead of the wording test, which dereferences it. A cut input fails
// even when the wording would cover the part that is left.
bool mainApprovalAllowRule(const MainApproval& approval)
{
    return approval.toolName != MainApprovals::askUserQuestion && approval.input && !approval.inputTruncated &&
           !approval.hasUnsafeExecutionText() &&
           ManagedRequestWords::wordsCoverRequest(approval.toolName, *approval.input);
}

} // namespace pelorin
