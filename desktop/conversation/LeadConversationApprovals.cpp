/*
 * Lists the approval requests of the chosen lead session and submits the owner's answers through
 * the runtime store, with a separate path for each of two providers. Lists are worked out anew
 * from the site's current resolution, and an answer is checked against a fresh list before it is
 * submitted. After the submission the object and the approval epoch are checked again, so a late
 * result is not announced in another conversation. Without an acknowledged receipt, an announced
 * result is "not confirmed".
 */
#include "desktop/conversation/LeadConversationApprovals.h"

#include "client/networking/MainApprovalInputServing.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainSessionBinding.h"
#include "desktop/conversation/VelkaApprovalOffer.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

LeadConversationApprovals::LeadConversationApprovals(LeadConversationApprovalSite& site, RuntimeStore& runtime,
                                                     Clock now, MakeHistoryAPI makeHistoryAPI)
    : site_(site), runtime_(runtime), now_(std::move(now)), makeHistoryAPI_(std::move(makeHistoryAPI))
{
}

double LeadConversationApprovals::clockMs() const
{
    // Whole milliseconds since 1970; a double holds integers exactly up to 2^53, far beyond
    // present times.
    return double(now_().toMSecsSinceEpoch());
}

std::shared_ptr<MainApprovalInputServing> LeadConversationApprovals::readerFor(const Host& host) const
{
    // An assigned reader comes first, but it may return null for a host, and the history API is
    // then tried.
    if (inputReader_)
        if (auto reader = inputReader_(host))
            return reader;
    if (makeHistoryAPI_)
        return std::dynamic_pointer_cast<MainApprovalInputServing>(makeHistoryAPI_(host));
    return nullptr;
}

std::vector<MainApproval> LeadConversationApprovals::mainApprovals() const
{
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    const RuntimeSession& session = target->session;
    const auto actions = session.actions();
    // Nothing is listed unless the session is current, has a turn and accepts the respond action.
    // An answer needs all three, and the turn id goes with it.
    if (session.identity.provider != u"ondrel-lead" || target->stale || !session.turnId ||
        std::find(actions.begin(), actions.end(), MainApprovals::respondAction) == actions.end())
        return {};
    const auto key = MainConversationIdentity::key(target->host, session);
    if (!key)
        return {};
    return MainApprovals::list(target->host, session, key->account, clockMs());
}

// The approval is taken by value: the coroutine still needs it after suspending, when a caller's
// object could be gone.
QCoro::Task<MainApprovalReviewRead> LeadConversationApprovals::reviewInput(MainApproval approval)
{
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    // The approval must belong to the session and host resolved now, or its input would be asked
    // of the wrong computer. Questions to the user have no input review here.
    if (!target || target->session.identity.provider != u"ondrel-lead" ||
        approval.toolName == MainApprovals::askUserQuestion ||
        !LeadConversationText::sameIdentity(approval.target, target->session.identity) ||
        !LeadConversationText::same(approval.hostScope, LeadConversationText::hostScope(target->host)))
        co_return MainApprovalReviewRead::unavailable();
    // Held by the coroutine, so the reader lives through the wait even if another one is assigned
    // meanwhile.
    const std::shared_ptr<MainApprovalInputServing> reader = readerFor(target->host);
    if (!reader)
        co_return MainApprovalReviewRead::unavailable();

    // Taken before the wait and compared after it; a ticket read afterwards would always match.
    const QUuid ticket = site_.approvalEpoch();
    const QPointer self(this);
    const auto reply =
        co_await reader->readApprovalInput(approval.target, approval.turnID, approval.id, approval.agentID, {});
    // A review read for a conversation since left is of no use to the one shown now.
    if (!self || site_.approvalEpoch() != ticket || !reply)
        co_return MainApprovalReviewRead::unavailable();
    co_return MainApprovals::fromReply(approval, *reply);
}

QCoro::Task<> LeadConversationApprovals::respondToMainApproval(MainApproval approval, bool allow, bool reviewed)
{
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    bool offered = false;
    if (target) {
        const RuntimeSession& session = target->session;
        const auto actions = session.actions();
        const auto key = MainConversationIdentity::key(target->host, session);
        // The tests run left to right, so turnId and key are known to be set before they are read.
        // Only an Allow is tested for refusal: a Deny goes through even if the input was not
        // reviewed.
        offered = session.identity.provider == u"ondrel-lead" && !target->stale &&
                  std::find(actions.begin(), actions.end(), MainApprovals::respondAction) != actions.end() &&
                  session.turnId && LeadConversationText::same(*session.turnId, approval.turnID) &&
                  (!allow || !MainApprovals::allowRefusal(approval, reviewed)) &&
                  LeadConversationText::sameIdentity(approval.target, session.identity) &&
                  LeadConversationText::same(approval.hostScope, LeadConversationText::hostScope(target->host)) &&
                  key && LeadConversationText::same(key->account, approval.account);
    }
    if (offered) {
        // Matching session fields do not prove that the request is still open, so it must also be
        // in the list as it stands now. Otherwise a card left on screen could answer a request
        // that has gone.
        const auto listed = mainApprovals();
        offered = std::any_of(listed.begin(), listed.end(),
                              [&](const MainApproval& now) { return now.sameRequest(approval); });
    }
    if (!offered) {
        // Only an Allow whose own content explains the refusal says why.
        if (allow)
            if (const auto reason = MainApprovals::allowRefusal(approval, reviewed))
                site_.announceDecision(*reason);
        co_return;
    }

    const QUuid ticket = site_.approvalEpoch();
    RuntimeStore::Submission submission;
    // target cannot be null here, because offered becomes true only inside the test for it.
    submission.host = target->host;
    submission.target = approval.target;
    submission.action = MainApprovals::respondAction;
    // The turn and the account come from the approval the owner was shown, not from whatever the
    // session holds by now.
    submission.expectedTurnID = approval.turnID;
    // A Deny for approval "a1" with no agent sends approvalId "a1", agentId null and decision
    // "deny"; the agent key is present either way.
    submission.payload = JSONValue::objectOf({{u"approvalId"_s, JSONValue(approval.id)},
                                              {u"agentId"_s, approval.agentID ? JSONValue(*approval.agentID)
                                                                               : JSONValue(nullptr)},
                                              {u"decision"_s, JSONValue(allow ? u"allow"_s : u"deny"_s)}});
    submission.expectedAccount = approval.account;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    // The answer has already been handed to the store. Leaving the conversation only drops the
    // announcement.
    if (!self || site_.approvalEpoch() != ticket)
        co_return;

    // Said only while the owner still looks at the session that asked.
    const LeadTargetResolution now = site_.approvalResolution();
    // Resolved anew, as the target from before the wait may no longer be the chosen one.
    const LeadTarget* current = now.resolved();
    if (!current || !LeadConversationText::sameIdentity(current->session.identity, approval.target))
        co_return;
    // No saved submission means the outcome is unknown, so the owner is told it was not confirmed
    // rather than that it failed.
    if (!saved) {
        site_.announceDecision(MainApprovals::notConfirmed);
        co_return;
    }
    // The same session identity under another host scope is not the one that asked, so its owner
    // gets no announcement.
    if (!LeadConversationText::same(LeadConversationText::hostScope(current->host), approval.hostScope))
        co_return;
    // Being saved is not enough: a missing receipt or one without acknowledgement is also
    // announced as not confirmed.
    const bool acknowledged = saved->receipt && saved->receipt->acknowledged();
    site_.announceDecision(acknowledged ? MainApprovals::sent : MainApprovals::notConfirmed);
}

// ---- Velka prompts --------------------------------------------------------------------------

std::vector<VelkaHistoryPage::Approval> LeadConversationApprovals::velkaApprovals() const
{
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != u"velka-main" || target->stale)
        return {};
    const RuntimeSession& session = target->session;
    const auto actions = session.actions();
    if (std::find(actions.begin(), actions.end(), MainApprovals::respondAction) == actions.end())
        return {};
    const auto thread = session.value(u"threadId"_s);
    const auto generation = session.value(u"providerGeneration"_s);
    // The prompts come from the history page, so none are offered before it has been read. The
    // thread and a non-empty generation are needed to match them to this session.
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
    // Unlike the prompt list, this also answers for a stale target, and it stays false for other
    // providers.
    return target && target->session.identity.provider == u"velka-main" && site_.approvalHistory().truncated;
}

QCoro::Task<> LeadConversationApprovals::respondToVelkaApproval(VelkaHistoryPage::Approval approval, QString decision)
{
    // Refers to the coroutine's own copy of the approval, so it stays valid across suspensions.
    const auto& decisions = approval.availableDecisions;
    // The decision must be one this client can send and also one the prompt itself lists; either
    // test alone would let through an answer the other rules out.
    if (!VelkaApprovalOffer::sendable(decision) ||
        std::find(decisions.begin(), decisions.end(), decision) == decisions.end())
        co_return;
    const auto offered = velkaApprovals();
    // The whole approval is compared, not just its id, so a prompt that has changed since it was
    // shown is not answered.
    if (std::find(offered.begin(), offered.end(), approval) == offered.end())
        co_return;
    // An allowing decision needs a preview the owner could read and text without the unsafe mark.
    // A denying one skips both tests. Refusals on this path return without an announcement.
    if (VelkaApprovalOffer::allows(decision) &&
        (!approval.hasDisplayablePreview() || approval.hasUnsafeExecutionText()))
        co_return;
    const LeadTargetResolution resolved = site_.approvalResolution();
    const LeadTarget* target = resolved.resolved();
    // velkaApprovals() does not itself require a turn, so it is tested here before being read, and
    // it must be the turn the prompt belongs to.
    if (!target || target->session.identity.provider != u"velka-main" || !target->session.turnId ||
        !LeadConversationText::same(*target->session.turnId, approval.turnId))
        co_return;

    const QUuid ticket = site_.approvalEpoch();
    // One copy serves both the expected turn and the payload, so the two cannot differ.
    const QString turn = *target->session.turnId;
    RuntimeStore::Submission submission;
    submission.host = target->host;
    submission.target = target->session.identity;
    submission.action = MainApprovals::respondAction;
    submission.expectedTurnID = turn;
    // The answers key is sent as an explicit null, since this path carries a decision alone.
    submission.payload = JSONValue::objectOf({{u"threadId"_s, JSONValue(approval.threadId)},
                                              {u"turnId"_s, JSONValue(turn)},
                                              {u"promptId"_s, JSONValue(approval.promptId)},
                                              {u"decision"_s, JSONValue(decision)},
                                              {u"answers"_s, JSONValue(nullptr)}});
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self || site_.approvalEpoch() != ticket)
        co_return;
    // A failed save, a missing receipt and an unacknowledged one all end in the same announcement.
    const bool acknowledged = saved && saved->receipt && saved->receipt->acknowledged();
    site_.announceDecision(acknowledged ? MainApprovals::sent : MainApprovals::notConfirmed);
    // The answered prompt and the turn's new state come back with the history.
    co_await site_.readAfterDecision();
}

} // namespace pelorin
