/*
 * Acts on changes that already exist: cancelling the attempt on screen, reconciling a receipt,
 * rechecking or dropping outstanding notes, and clearing a settled attempt. cancelAttempt and
 * reconcile send the receipt's full identity with its operation id, and accept an answer only if
 * the host and answers() agree with what was asked. An answer that isn't settled goes to follow.
 * The remaining methods send no change themselves; they work on the notes in pending_ and on the
 * lists and messages shown from them.
 */
#include "desktop/accounts/MacAccountSetupActionText.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <algorithm>

namespace pelorin {

namespace {

// Taken from the receipt, not from current store state, so the request describes the change as the
// computer reported it.
MacAccountSetupOperationIdentity changeIdentity(const AccountSetupReceipt& receipt)
{
    return MacAccountSetupOperationIdentity{receipt.hostId, receipt.accountId, receipt.intent, receipt.method};
}

void withoutOutstanding(std::vector<MacAccountSetupOutstanding>& list, const QString& operationId)
{
    std::erase_if(list, [&](const MacAccountSetupOutstanding& entry) { return entry.id() == operationId; });
}

} // namespace

// Applies only to an unsettled attempt. Following stops before the request goes out, so each path
// that leaves the outcome open under the same binding has to call follow again.
QCoro::Task<> MacAccountSetupStore::cancelAttempt(Admission admission)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || !attempt_ || settled(*attempt_))
        co_return;
    // A copy, because attempt_ may be replaced or reset during the wait, and the reply must be
    // compared with what was actually asked.
    const AccountSetupReceipt asked = *attempt_;
    instruction_.reset();
    stall_.reset();
    stopFollowTask();
    publish();

    const MacAccountSetupOperationIdentity identity = changeIdentity(asked);
    auto sending = api->cancel(asked.operationId, identity);
    const auto reply = co_await std::move(sending);
    if (!self)
        co_return;

    if (!reply) {
        if (generationMatches(admission)) {
            // A refused or lost cancellation leaves the attempt itself running as far as this app
            // knows, so it is watched again.
            message_ = MacAccountSetupMessages::refusal(reply.error());
            publish();
            follow(admission, asked.operationId);
        }
        co_return;
    }
    if (!live(admission))
        co_return;
    if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !answers(reply->receipt, asked)) {
        message_ = MacAccountSetupActionText::answeredElsewhere();
        publish();
        follow(admission, asked.operationId);
        co_return;
    }
    const AccountSetupReceipt receipt = reply->receipt;
    attempt_ = receipt;
    if (settled(receipt))
        finishPending(receipt, false);
    else
        follow(admission, receipt.operationId);  // the cancellation is watched to its end
    publish();
    co_await reload(admission);
}

// Takes any receipt, not just the attempt on screen, and so reports under the account's id and not
// in message_. It needs both working_ and busyAccount_ clear, which keeps it apart from begin,
// check and disconnect.
QCoro::Task<> MacAccountSetupStore::reconcile(Admission admission, AccountSetupReceipt receipt)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || working_ || busyAccount_)
        co_return;
    const QString accountId = receipt.accountId;
    if (!expectedHostID_ || receipt.hostId != *expectedHostID_) {
        accountMessages_[accountId] = MacAccountSetupActionText::notThisComputer();
        publish();
        co_return;
    }
    working_ = true;
    stall_.reset();
    publish();

    // Finishes exactly this change; never starts another.
    const MacAccountSetupOperationIdentity identity = changeIdentity(receipt);
    auto sending = api->reconcile(receipt.operationId, identity);
    const auto reply = co_await std::move(sending);
    if (!self)
        co_return;

    if (!reply) {
        if (generationMatches(admission))
            accountMessages_[accountId] = MacAccountSetupMessages::refusal(reply.error());
    } else if (!live(admission)) {
        // Dropped; the note stays.
    } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !answers(reply->receipt, receipt)) {
        accountMessages_[accountId] = MacAccountSetupActionText::answeredElsewhere();
    } else {
        const AccountSetupReceipt answered = reply->receipt;
        // The attempt on screen changes only if it is the same operation; reconciling an older
        // receipt must not replace it.
        if (attempt_ && attempt_->operationId == answered.operationId)
            attempt_ = answered;
        accountMessages_[accountId] = answered.reason;
        affectedWork_[accountId] = answered.affectedWork;
        finishPending(answered, false);
        if (!settled(answered))
            follow(admission, answered.operationId);
        publish();
        const bool succeeded = answered.state == QStringLiteral("succeeded");
        co_await reloadAfterSettling(admission, succeeded);
        if (!self)
            co_return;
        // Runs after the reload, to look again at notes that are still pending.
        co_await recoverPending(admission);
        if (!self)
            co_return;
    }

    if (generationMatches(admission)) {
        working_ = false;
        publish();
    }
}

// Refuses an unsettled attempt, which has to be cancelled or followed to its end first.
void MacAccountSetupStore::dismissAttempt()
{
    if (!attempt_ || !settled(*attempt_))
        return;
    stopFollowTask();
    // The owner's decision to stop carrying a settled outcome, open parts included.
    const AccountSetupReceipt dismissed = *attempt_;
    finishPending(dismissed, true);
    attempt_.reset();
    instruction_.reset();
    browserOpenFailed_ = false;
    recovering_.reset();
    stall_.reset();
    publish();
}

// Takes the entry off the list first, so the fresh reading decides whether it returns. The note in
// pending_ isn't touched here, and recoverPending gets only the admission, so it isn't limited to
// this operation.
QCoro::Task<> MacAccountSetupStore::recheckOutstanding(Admission admission, MacAccountSetupPendingOperation operation)
{
    const QPointer self(this);
    if (!live(admission))
        co_return;
    withoutOutstanding(outstanding_, operation.operationId);
    publish();
    co_await recoverPending(admission);
}

// Forgetting needs the operation id and the host id together. recovering_ is cleared only if it
// holds this same operation, so another one under recovery is kept.
void MacAccountSetupStore::stopCarrying(MacAccountSetupPendingOperation operation)
{
    // Acts on this computer's notes only: nothing is sent and the admission is not asked.
    pending_->forget(operation.operationId, operation.hostId);
    withoutOutstanding(outstanding_, operation.operationId);
    if (recovering_ && recovering_->operationId == operation.operationId)
        recovering_.reset();
    // Read again after the change, since forgetting a note may alter what pending_ reports.
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();
}

// Whether it worked shows in the obstruction read back afterwards: if one remains, it stays on
// display.
void MacAccountSetupStore::setAsideUnreadableRecord()
{
    pending_->setAsideUnreadable();
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();
}

} // namespace pelorin
