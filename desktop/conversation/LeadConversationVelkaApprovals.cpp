#include "desktop/conversation/LeadConversationStore.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/VelkaApprovalOffer.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

std::vector<VelkaHistoryPage::Approval> LeadConversationStore::velkaApprovals() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != u"velka-main" || target->stale)
        return {};
    const RuntimeSession& session = target->session;
    const auto actions = session.actions();
    if (std::find(actions.begin(), actions.end(), MainApprovals::respondAction) == actions.end())
        return {};
    const auto thread = session.value(u"threadId"_s);
    const auto generation = session.value(u"providerGeneration"_s);
    if (!thread || !generation || generation->isEmpty() || !lastHistoryAt_.isValid())
        return {};
    // While an earlier answer, turn or stop is unsettled, nothing more is offered.
    if (runtime_.hasUnresolved(target->host, session.identity))
        return {};
    return VelkaApprovalOffer::offered(velkaWindow_.approvals, session, *thread, *generation, approvalClockMs());
}

bool LeadConversationStore::velkaHistoryTruncated() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    return target && target->session.identity.provider == u"velka-main" && velkaWindow_.truncated;
}

QCoro::Task<> LeadConversationStore::respondToVelkaApproval(VelkaHistoryPage::Approval approval, QString decision)
{
    const auto& decisions = approval.availableDecisions;
    if (!VelkaApprovalOffer::sendable(decision) ||
        std::find(decisions.begin(), decisions.end(), decision) == decisions.end())
        co_return;
    const auto offered = velkaApprovals();
    if (std::find(offered.begin(), offered.end(), approval) == offered.end())
        co_return;
    if (VelkaApprovalOffer::allows(decision) &&
        (!approval.hasDisplayablePreview() || approval.hasUnsafeExecutionText()))
        co_return;
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != u"velka-main" || !target->session.turnId ||
        !LeadConversationText::same(*target->session.turnId, approval.turnId))
        co_return;

    const QUuid ticket = epoch_;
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
    if (!self || epoch_ != ticket)
        co_return;
    const bool acknowledged = saved && saved->receipt && saved->receipt->acknowledged();
    announce(acknowledged ? MainApprovals::sent : MainApprovals::notConfirmed);
    // The answered prompt and the turn's new state come back with the history.
    co_await refreshLatest(true);
}

} // namespace pelorin
