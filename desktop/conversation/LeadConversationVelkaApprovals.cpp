/*
 * Offers the approvals a velka-main session is waiting on and sends the reader's decision on one
 * of them. The offer is worked out from the current session and its history on each call, and
 * answering repeats that work, so a decision taken on an outdated screen is dropped without being
 * sent. An answer goes out through the runtime store, and the history is read again afterwards.
 */
#include "desktop/conversation/LeadConversationApprovals.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/VelkaApprovalOffer.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

std::vector<VelkaHistoryPage::Approval> LeadConversationApprovals::velkaApprovals() const
{
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != u"velka-main" || target->stale)
        return {};
    const RuntimeSession& session = target->session;
    const auto actions = session.actions();
    // The session itself must list the respond action; without it an answer would have nowhere to
    // go.
    if (std::find(actions.begin(), actions.end(), MainApprovals::respondAction) == actions.end())
        return {};
    const auto thread = session.value(u"threadId"_s);
    const auto generation = session.value(u"providerGeneration"_s);
    if (!thread || !generation || generation->isEmpty() || !site_.approvalHistoryRead())
        return {};
    // While an earlier answer, turn or stop is unsettled, nothing more is offered.
    if (runtime_.hasUnresolved(target->host, session.identity))
        return {};
    return VelkaApprovalOffer::offered(site_.approvalHistory().approvals, session, *thread, *generation, clockMs());
}

bool LeadConversationApprovals::velkaHistoryTruncated() const
{
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    return target && target->session.identity.provider == u"velka-main" && site_.approvalHistory().truncated;
}

QCoro::Task<> LeadConversationApprovals::respondToVelkaApproval(VelkaHistoryPage::Approval approval, QString decision)
{
    const auto& decisions = approval.availableDecisions;
    // The decision has to be one this client can send and also one of the choices that came with
    // this approval.
    if (!VelkaApprovalOffer::sendable(decision) ||
        std::find(decisions.begin(), decisions.end(), decision) == decisions.end())
        co_return;
    // The approval was handed in by the caller and may have been answered or withdrawn since, so
    // it must still be on offer now.
    const auto offered = velkaApprovals();
    if (std::find(offered.begin(), offered.end(), approval) == offered.end())
        co_return;
    // A decision that allows something needs a preview the reader could see and text not marked
    // unsafe. Other decisions skip this test, so such a prompt can still be turned down.
    if (VelkaApprovalOffer::allows(decision) &&
        (!approval.hasDisplayablePreview() || approval.hasUnsafeExecutionText()))
        co_return;
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != u"velka-main" || !target->session.turnId ||
        !LeadConversationText::same(*target->session.turnId, approval.turnId))
        co_return;

    // Taken before the wait and compared after it: a changed epoch means the answer belongs to a
    // binding that has been left, and nothing is announced.
    const QUuid ticket = site_.approvalEpoch();
    const QString turn = *target->session.turnId;
    RuntimeStore::Submission submission;
    submission.host = target->host;
    submission.target = target->session.identity;
    submission.action = MainApprovals::respondAction;
    submission.expectedTurnID = turn;
    submission.payload = JSONValue::objectOf({{u"threadId"_s, JSONValue(approval.threadId)},
                                              {u"turnId"_s, JSONValue(turn)},
                                              {u"promptId"_s, JSONValue(approval.promptId)},
                                              {u"decision"_s, JSONValue(decision)},
                                              {u"answers"_s, JSONValue(nullptr)}});
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    // The object may be destroyed while the submission is awaited, so self is tested before any
    // member is touched.
    if (!self || site_.approvalEpoch() != ticket)
        co_return;
    // A missing result, a missing receipt and an unacknowledged receipt are all announced as not
    // confirmed.
    const bool acknowledged = saved && saved->receipt && saved->receipt->acknowledged();
    site_.announceDecision(acknowledged ? MainApprovals::sent : MainApprovals::notConfirmed);
    // The answered prompt and the turn's new state come back with the history.
    co_await site_.readAfterDecision();
}

} // namespace pelorin
