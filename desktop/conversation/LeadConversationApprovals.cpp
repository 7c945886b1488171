#include "desktop/conversation/LeadConversationStore.h"

#include "client/networking/MainApprovalInputServing.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

void LeadConversationStore::announce(const QString& text)
{
    startNotice_ = text;
    ++announcementsSpoken_;
    decisionAnnouncement_ = DeskAnnouncement{announcementsSpoken_, text};
    publish();
}

double LeadConversationStore::approvalClockMs() const
{
    return double(now_().toMSecsSinceEpoch());
}

std::shared_ptr<MainApprovalInputServing> LeadConversationStore::approvalReaderFor(const Host& host) const
{
    if (approvalInputReader_)
        if (auto reader = approvalInputReader_(host))
            return reader;
    if (makeAPI_)
        return std::dynamic_pointer_cast<MainApprovalInputServing>(makeAPI_(host));
    return nullptr;
}

std::vector<LeadConversationStore::MainApproval> LeadConversationStore::mainApprovals() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    const RuntimeSession& session = target->session;
    const auto actions = session.actions();
    if (session.identity.provider != u"ondrel-lead" || target->stale || !session.turnId ||
        std::find(actions.begin(), actions.end(), MainApprovals::respondAction) == actions.end())
        return {};
    const auto key = MainConversationIdentity::key(target->host, session);
    if (!key)
        return {};
    return MainApprovals::list(target->host, session, key->account, approvalClockMs());
}

QCoro::Task<MainApprovalReviewRead> LeadConversationStore::reviewInput(MainApproval approval)
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != u"ondrel-lead" ||
        approval.toolName == MainApprovals::askUserQuestion ||
        !LeadConversationText::sameIdentity(approval.target, target->session.identity) ||
        !LeadConversationText::same(approval.hostScope, LeadConversationText::hostScope(target->host)))
        co_return MainApprovalReviewRead::unavailable();
    const std::shared_ptr<MainApprovalInputServing> reader = approvalReaderFor(target->host);
    if (!reader)
        co_return MainApprovalReviewRead::unavailable();

    const QUuid ticket = epoch_;
    const QPointer self(this);
    const auto reply =
        co_await reader->readApprovalInput(approval.target, approval.turnID, approval.id, approval.agentID, {});
    // A review read for a conversation since left is of no use to the one shown now.
    if (!self || epoch_ != ticket || !reply)
        co_return MainApprovalReviewRead::unavailable();
    co_return MainApprovals::fromReply(approval, *reply);
}

QCoro::Task<> LeadConversationStore::respondToMainApproval(MainApproval approval, bool allow, bool reviewed)
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    bool offered = false;
    if (target) {
        const RuntimeSession& session = target->session;
        const auto actions = session.actions();
        const auto key = MainConversationIdentity::key(target->host, session);
        offered = session.identity.provider == u"ondrel-lead" && !target->stale &&
                  std::find(actions.begin(), actions.end(), MainApprovals::respondAction) != actions.end() &&
                  session.turnId && LeadConversationText::same(*session.turnId, approval.turnID) &&
                  (!allow || !MainApprovals::allowRefusal(approval, reviewed)) &&
                  LeadConversationText::sameIdentity(approval.target, session.identity) &&
                  LeadConversationText::same(approval.hostScope, LeadConversationText::hostScope(target->host)) &&
                  key && LeadConversationText::same(key->account, approval.account);
    }
    if (offered) {
        const auto listed = mainApprovals();
        offered = std::any_of(listed.begin(), listed.end(),
                              [&](const MainApproval& now) { return now.sameRequest(approval); });
    }
    if (!offered) {
        // Only an Allow whose own content explains the refusal says why.
        if (allow)
            if (const auto reason = MainApprovals::allowRefusal(approval, reviewed))
                announce(*reason);
        co_return;
    }

    const QUuid ticket = epoch_;
    RuntimeStore::Submission submission;
    submission.host = target->host;
    submission.target = approval.target;
    submission.action = MainApprovals::respondAction;
    submission.expectedTurnID = approval.turnID;
    submission.payload = JSONValue::objectOf({{u"approvalId"_s, JSONValue(approval.id)},
                                              {u"agentId"_s, approval.agentID ? JSONValue(*approval.agentID)
                                                                               : JSONValue(nullptr)},
                                              {u"decision"_s, JSONValue(allow ? u"allow"_s : u"deny"_s)}});
    submission.expectedAccount = approval.account;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self || epoch_ != ticket)
        co_return;

    // Said only while the owner still looks at the session that asked.
    const LeadTargetResolution now = resolution();
    const LeadTarget* current = now.resolved();
    if (!current || !LeadConversationText::sameIdentity(current->session.identity, approval.target))
        co_return;
    if (!saved) {
        announce(MainApprovals::notConfirmed);
        co_return;
    }
    if (!LeadConversationText::same(LeadConversationText::hostScope(current->host), approval.hostScope))
        co_return;
    const bool acknowledged = saved->receipt && saved->receipt->acknowledged();
    announce(acknowledged ? MainApprovals::sent : MainApprovals::notConfirmed);
}

} // namespace pelorin
