/*
 * Finds the owner decisions whose outcome is still open, reads back what became of them, and turns
 * on recovery after restarts. Both coroutines follow one pattern: a busy flag lets one run at a
 * time, and the epoch is noted before the first wait. After a wait they first ask whether the
 * store still exists and then, before saying anything, whether the epoch is still the same. A
 * changed epoch ends the run without a word to the owner, though the busy flag is still cleared
 * and published.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/models/RecoveryAfterRestarts.h"
#include "client/networking/DriverRuntimeServing.h"
#include "client/store/RuntimeStore.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

bool ownerDecisionAction(const QString& action)
{
    return action == "approval.respond"_L1 || action == "stop"_L1 || action == "effort.set"_L1;
}

} // namespace

QList<SavedRuntimeOperation> LeadConversationStore::unconfirmedDecisions() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    QList<SavedRuntimeOperation> open;
    for (const SavedRuntimeOperation& operation : runtime_.operations(target->host, target->session.identity))
        if (operation.unresolved() && ownerDecisionAction(operation.request.action))
            open.push_back(operation);
    return open;
}

QCoro::Task<> LeadConversationStore::checkDecisionStatus()
{
    if (checkingDecisions_)
        co_return;
    // This list is a copy made before the first wait, so the loop below does not depend on the
    // runtime's records staying as they are.
    const QList<SavedRuntimeOperation> decisions = unconfirmedDecisions();
    if (decisions.isEmpty())
        co_return;
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* resolvedTarget = resolved.resolved();
    if (!resolvedTarget)
        co_return;
    const Host host = resolvedTarget->host;
    const QUuid ticket = epoch_;
    checkingDecisions_ = true;
    publish();

    const QPointer self(this);
    const auto ended = [&] {
        checkingDecisions_ = false;
        publish();
    };
    RuntimeStore& runtime = runtime_;
    for (const SavedRuntimeOperation& decision : decisions) {
        if (epoch_ != ticket) {
            ended();
            co_return;
        }
        // Only read back by the id it was sent with; never sent again.
        co_await runtime.reconcile(decision.id(), host);
        // Once the store is destroyed not even `ended` may run, since it writes a member and
        // publishes.
        if (!self)
            co_return;
    }
    if (epoch_ != ticket) {
        ended();
        co_return;
    }
    co_await refreshLatest(true);
    if (!self)
        co_return;
    if (epoch_ != ticket) {
        ended();
        co_return;
    }
    // Counted afresh after the reads: with two decisions open at the start and one settled since,
    // one remains and the second text is chosen.
    const QString text = unconfirmedDecisions().isEmpty()
                             ? u"This computer confirmed what happened. Nothing was sent again."_s
                             : u"This computer has not confirmed the outcome yet. Nothing was sent again; check "
                               u"again shortly."_s;
    announce(text);
    ended();
}

bool LeadConversationStore::canAllowRecovery() const
{
    return recoverySetting_ && resolution().resolved();
}

QCoro::Task<> LeadConversationStore::allowRecoveryAfterRestarts()
{
    if (allowingRecovery_)
        co_return;
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || !recoverySetting_)
        co_return;
    const std::shared_ptr<DriverRuntimeServing> client = recoverySetting_(target->host);
    if (!client)
        co_return;
    const QUuid ticket = epoch_;
    allowingRecovery_ = true;
    publish();

    const QPointer self(this);
    const auto changed = co_await client->setCrossGenerationRecovery(true, {});
    if (!self)
        co_return;
    if (!changed) {
        // A failure that arrives after a rebinding is not shown, but the flag below is cleared
        // either way, or the action could not be tried again.
        if (epoch_ == ticket)
            sender_.setStatus(RecoveryAfterRestarts::failure(changed.error()));
        allowingRecovery_ = false;
        publish();
        co_return;
    }
    if (epoch_ != ticket) {
        allowingRecovery_ = false;
        publish();
        co_return;
    }
    // An answer without an error is not enough: the returned state itself must report the recovery
    // as on before the owner is told so.
    if (!changed->recoversAcrossGenerations()) {
        sender_.setStatus(u"The computer did not confirm that recovery after restarts is on."_s);
        allowingRecovery_ = false;
        publish();
        co_return;
    }
    sender_.setStatus(u"Recovery after restarts is on. Desk tries held requests again when it next checks them."_s);
    // The held requests are checked again at once, not after the usual spacing.
    requests_.checkHeldRequestsNext();
    publish();
    co_await refreshLatest(true);
    if (!self)
        co_return;
    allowingRecovery_ = false;
    publish();
}

} // namespace pelorin
