/*
 * Watches one account-setup operation until it settles or watching has to stop, and refreshes or
 * closes off what depends on the outcome. follow replaces any running watcher with a new
 * followTask, which sleeps, reads the receipt and puts accepted answers into attempt_. A settled
 * receipt goes through finishPending, which drops the stored note, and then through
 * reloadAfterSettling to a fresh overview. The coroutines can outlive the store, so after a
 * suspension they check their QPointer before touching members, then ask live(admission) before
 * using an answer.
 */
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupStore.h"

namespace pelorin {

namespace {

// Failed receipt reads in a row that end watching.
constexpr int followFailureLimit = 5;

} // namespace

// Cancelling does not wait for the task: it ends when it next looks at its token.
void MacAccountSetupStore::stopFollowTask()
{
    if (follower_) {
        follower_->cancel();
        follower_.reset();
    }
}

// Ends waiting without claiming an outcome: attempt_ and the stored note stay as they are, and
// only stall_ changes. A cancelled task, or one from an earlier generation, stays silent, so it
// cannot put its sentence over newer state.
void MacAccountSetupStore::giveUp(const Admission& admission, const CancellationToken& cancel,
                                  const QString& sentence)
{
    if (cancel.isCancelled() || !generationMatches(admission))
        return;
    stall_ = sentence;
    publish();
}

void MacAccountSetupStore::follow(Admission admission, QString operationId)
{
    // Must come before follower_ is overwritten below; otherwise the earlier task would lose its
    // handle here and keep polling beside the new one.
    stopFollowTask();
    // Stays empty for an operation this app holds no note of. followTask then checks an answer by
    // computer and operation identifier alone.
    std::optional<MacAccountSetupPendingOperation> note;
    for (const MacAccountSetupPendingOperation& each : pending_->operations(expectedHostID_.value_or(QString()))) {
        if (each.operationId == operationId) {
            note = each;
            break;
        }
    }
    // A child of the scope, so that the task also stops when the store goes.
    const CancellationSource source(scope_.token());
    follower_ = source;
    scope_.spawn(&MacAccountSetupStore::followTask, QPointer<MacAccountSetupStore>(this), admission,
                 std::move(operationId), std::move(note), source.token());
}

QCoro::Task<> MacAccountSetupStore::followTask(QPointer<MacAccountSetupStore> self, Admission admission,
                                               QString operationId,
                                               std::optional<MacAccountSetupPendingOperation> note,
                                               CancellationToken cancel)
{
    if (!self)
        co_return;
    // Limit and interval are copied once, so a change to the members does not affect a task
    // already running.
    const int limit = pollLimit_;
    // Without this early exit a limit of zero would still cost one sleep and one read, because
    // polls is compared only after a read.
    if (limit == 0) {
        giveUp(admission, cancel, MacAccountSetupSentences::hasNotFinished());
        co_return;
    }
    ContinuousClock* const pause = &pause_;  // outlives the store
    const std::chrono::milliseconds interval = pollInterval_;
    int polls = 0;
    int failures = 0;
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        const Slept slept = co_await pause->sleepFor(interval, cancel);
        // The store check has to precede live(), which is called on the store itself.
        if (slept == Slept::cancelled || !self || cancel.isCancelled())
            co_return;
        const std::shared_ptr<MacAccountSetupServing> api = live(admission);
        if (!api)
            co_return;
        const auto read = co_await api->receipt(operationId);
        if (!self)
            co_return;
        if (!read) {
            // failures holds the earlier failures in a row, so with a limit of 5 the value 4 means
            // that this read is the fifth. This is tested before the poll limit, so when both are
            // reached on the same read the owner sees silent() rather than hasNotFinished().
            if (failures == followFailureLimit - 1) {
                giveUp(admission, cancel, MacAccountSetupSentences::silent());
                co_return;
            }
            ++failures;
            // A failed read uses up a poll too, so alternating failures and answers cannot go on
            // past the limit.
            ++polls;
            if (polls >= limit) {
                giveUp(admission, cancel, MacAccountSetupSentences::hasNotFinished());
                co_return;
            }
            continue;
        }
        if (!live(admission))
            co_return;
        const AccountSetupReceipt& receipt = read->receipt;
        // The answer must name the expected computer and this operation, and agree with the note
        // if there is one. A mismatch is neither shown nor counted as a failure; polling goes on
        // until the limit.
        const bool accepted = expectedHostID_ && read->hostId == *expectedHostID_ &&
                              receipt.operationId == operationId && (!note || matches(receipt, *note));
        if (accepted) {
            attempt_ = receipt;
            if (settled(receipt)) {
                instruction_.reset();
                recovering_.reset();
                // Without force the note survives a settled receipt that is still marked
                // unresolved.
                finishPending(receipt, false);
                publish();
                // Only success reports changed accounts; another settled state just reloads the
                // overview.
                const bool succeeded = receipt.state == QStringLiteral("succeeded");
                co_await reloadAfterSettling(admission, succeeded);
                co_return;
            }
            publish();
        }
        // Reached after an answered read, accepted or not, so only unbroken runs of failures
        // count: four failures, one answer and four more do not end watching.
        failures = 0;
        ++polls;
        if (polls >= limit) {
            giveUp(admission, cancel, MacAccountSetupSentences::hasNotFinished());
            co_return;
        }
    }
}

// Refreshes the overview without blanking it: a failed read or a reading that does not validate
// only marks the shown one stale.
QCoro::Task<> MacAccountSetupStore::reload(Admission admission)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api)
        co_return;
    const auto read = co_await api->overview();
    if (!self)
        co_return;
    if (!read) {
        markReadingStale(admission);
        co_return;
    }
    if (!live(admission))
        co_return;
    // validate returns a value when something is wrong, so the true branch is the rejected
    // reading.
    if (read->validate(expectedHostID_))
        markReadingStale(admission);
    else
        show(*read);
}

QCoro::Task<> MacAccountSetupStore::reloadAfterSettling(Admission admission, bool accountsChanged)
{
    const QPointer self(this);
    if (accountsChanged && onAccountsChanged_) {
        // A copy: the owner may replace the callback while it runs.
        const std::function<void()> notify = onAccountsChanged_;
        notify();
        // The callback may have destroyed the store, so this check comes before reload uses it.
        if (!self)
            co_return;
    }
    co_await reload(admission);
}

// Asks the computer to fence an operation identifier it has no record of. Only a matching answer
// that is fenced and has no record gives closedForGood; the other paths return a sentence saying
// why the change is still open.
QCoro::Task<MacAccountSetupStore::OperationClosure>
MacAccountSetupStore::closeOff(Admission admission, MacAccountSetupPendingOperation operation)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    // Nothing is sent when the note belongs to a computer other than the expected one.
    if (!api || !expectedHostID_ || operation.hostId != *expectedHostID_) {
        OperationClosure unsent = OperationClosure::explained(MacAccountSetupMessages::noRecord());
        co_return unsent;
    }
    const QString hostId = *expectedHostID_;
    const QString operationId = operation.operationId;
    const auto answer = co_await api->fence(operationId, hostId);
    OperationClosure closure;
    // The order matters: the store must exist before live() or expectedHostID_ is read, and the
    // answer must be present before its fields are compared.
    if (!self)
        closure = OperationClosure::explained(MacAccountSetupMessages::noRecord());
    else if (!answer)
        closure = OperationClosure::explained(MacAccountSetupSentences::fenceFailed());
    else if (!live(admission))
        closure = OperationClosure::explained(MacAccountSetupMessages::noRecord());
    else if (!expectedHostID_ || answer->hostId != *expectedHostID_ || answer->operationId != operationId)
        closure = OperationClosure::explained(MacAccountSetupSentences::elsewhere());
    else if (answer->exists)
        closure = OperationClosure::explained(MacAccountSetupSentences::lateRecord());
    else if (answer->fenced)
        closure = OperationClosure::closedForGood();
    else
        closure = OperationClosure::explained(MacAccountSetupMessages::noRecord());
    co_return closure;
}

// Drops the stored note once nothing about the operation is open. With force the note goes
// whatever the receipt says.
void MacAccountSetupStore::finishPending(const AccountSetupReceipt& receipt, bool force)
{
    if (!force && (!settled(receipt) || receipt.unresolved))
        return;
    pending_->forget(receipt.operationId, receipt.hostId);
    // Another operation may be the one in recovery, so only a matching entry is cleared.
    if (recovering_ && recovering_->operationId == receipt.operationId)
        recovering_.reset();
    publish();
}

} // namespace pelorin
