/*
 * Re-reads or disconnects one managed account on the bound computer, and decides whether account
 * evidence is recent enough to count as fresh. check and disconnect share busyAccount_, so a
 * second call returns at once while the first holds it. A disconnect is noted in pending_ before
 * it is sent, and if its reply is lost, recoverDisconnect reads the outcome back by operation id.
 * After a network reply the coroutines test the QPointer first and the admission second, since the
 * store or its binding may have gone while they were suspended.
 */
#include "base/FaultPoints.h"
#include "desktop/accounts/MacAccountSetupActionText.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <cmath>

namespace pelorin {

namespace {

// Evidence times are milliseconds since 1970; anything smaller is a time in another unit.
constexpr double earliestEvidenceTime = 1'000'000'000'000.0;
// Milliseconds, so five minutes: the greatest age fresh() accepts.
constexpr double freshEvidenceSpan = 300'000.0;

// The isfinite test matters for infinity, which would pass the comparison alone and make an expiry
// that never arrives. A time given in seconds, such as 1'700'000'000, falls below the limit and is
// refused.
bool accountEvidenceTime(const std::optional<double>& time)
{
    return time && std::isfinite(*time) && *time >= earliestEvidenceTime;
}

} // namespace

// An error, or an answer naming another host or account, becomes a sentence under accountId and
// leaves the account's row as it was. Only an answer matching both ids reaches replace().
QCoro::Task<> MacAccountSetupStore::check(Admission admission, QString accountId)
{
    const QPointer self(this);
    // Held in the coroutine frame, so the client outlives the wait even if the store lets go of it
    // meanwhile.
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || busyAccount_)
        co_return;
    busyAccount_ = accountId;
    accountMessages_.erase(accountId);
    publish();

    auto asking = api->check(accountId);
    const auto reply = co_await std::move(asking);
    if (!self)
        co_return;

    if (!reply) {
        if (generationMatches(admission))
            accountMessages_[accountId] = MacAccountSetupMessages::refusal(reply.error());
    } else if (!live(admission)) {
        // Dropped: the answer belongs to a binding that is gone.
    } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || reply->account.accountId != accountId ||
               reply->account.hostId != *expectedHostID_) {
        accountMessages_[accountId] = MacAccountSetupActionText::answeredElsewhere();
    } else {
        replace(reply->account);
    }

    // An answer that arrives under a newer generation must not release a mark which that
    // generation may have set for itself.
    if (generationMatches(admission)) {
        busyAccount_.reset();
        publish();
    }
}

// Overwrites the row with the same accountId and adds none: an account the overview doesn't list
// stays unlisted, and without an overview nothing happens.
void MacAccountSetupStore::replace(const ManagedProviderAccount& account)
{
    if (!overview_)
        return;
    AccountSetupOverview updated = *overview_;
    for (ManagedProviderAccount& each : updated.accounts) {
        if (each.accountId == account.accountId)
            each = account;
    }
    const std::vector<ManagedProviderAccount> checked{account};
    // Only the checked account is merged, so the other rows are not treated as newly read. This
    // has to come before the move below, which empties updated.
    usageMemory_ = MacAccountUsage::Memory::merging(usageMemory_, checked, updated.hostId, nowDate());
    overview_ = std::move(updated);
    // Fresh now, even while the rest of the reading is stale.
    staleAccountIDs_.erase(account.accountId);
    publish();
}

// Runs in a fixed order: mark the account busy, record the note, send, then settle from the reply.
// Nothing is sent if the note can't be recorded, because the operation id in it is what a lost
// reply is later recovered by.
QCoro::Task<> MacAccountSetupStore::disconnect(Admission admission, ManagedProviderAccount account)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || busyAccount_)
        co_return;
    const QString accountId = account.accountId;
    if (!expectedHostID_ || account.hostId != *expectedHostID_) {
        accountMessages_[accountId] = MacAccountSetupActionText::notThisComputer();
        publish();
        co_return;
    }
    busyAccount_ = accountId;
    accountMessages_.erase(accountId);
    affectedWork_[accountId] = {};
    publish();

    const QString operationId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const MacAccountSetupDisconnectRequest request{operationId, account.hostId, account.revision};
    // Carries the same operationId as the request, so matches() can tie the receipt to it. A
    // disconnect has no sign-in method, hence the nullopt.
    const MacAccountSetupPendingOperation note{operationId,
                                               account.hostId,
                                               accountId,
                                               QStringLiteral("disconnect"),
                                               std::nullopt,
                                               MacAccountSetupPendingOperation::referenceSeconds(now_.now())};
    bool noted = false;
    if (!stepSurvived([&] { noted = pending_->record(note); }))
        co_return;
    if (!noted) {
        pendingObstruction_ = pending_->obstruction();
        pendingCanSetAside_ = pending_->canSetAside();
        accountMessages_[accountId] = pendingObstruction_.value_or(MacAccountSetupActionText::notNoted());
    } else {
        if (!faultPointPassed("account-setup.disconnect.noted"))
            co_return;
        pendingObstruction_.reset();
        publish();

        // Sent once; a lost answer is read back by the operation id, never sent again.
        auto sending = api->disconnect(accountId, request);
        const auto reply = co_await std::move(sending);
        if (!self || !faultPointPassed("account-setup.disconnect.answered"))
            co_return;

        if (!reply) {
            if (generationMatches(admission)) {
                accountMessages_[accountId] = MacAccountSetupMessages::lostReply(reply.error());
                publish();
                // busyAccount_ stays held during this read, so no other check or disconnect starts
                // on top of an unknown outcome.
                co_await recoverDisconnect(admission, note);
                if (!self)
                    co_return;
            }
        } else if (!live(admission)) {
            // The note stays for the next load of that computer.
        } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !matches(reply->receipt, note)) {
            accountMessages_[accountId] = MacAccountSetupActionText::answeredElsewhere();
        } else {
            const AccountSetupReceipt receipt = reply->receipt;
            accountMessages_[accountId] = receipt.reason;
            affectedWork_[accountId] = receipt.affectedWork;
            // With false, unlike the owner's own dismissal in dismissAttempt, which passes true.
            finishPending(receipt, false);
            publish();
            co_await reloadAfterSettling(admission, true);
            if (!self)
                co_return;
        }
    }

    if (generationMatches(admission)) {
        busyAccount_.reset();
        publish();
    }
}

// Reads the receipt once and never resends. There are three ends: a matching receipt settles the
// note, a missing record leads to closing the operation off, and any other error lists the
// operation as outstanding. Without an accountId there is no key to file a message under, so it
// returns.
QCoro::Task<> MacAccountSetupStore::recoverDisconnect(Admission admission, MacAccountSetupPendingOperation operation)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || !operation.accountId)
        co_return;
    const QString accountId = *operation.accountId;

    auto reading = api->receipt(operation.operationId);
    const auto reply = co_await std::move(reading);
    if (!self)
        co_return;

    if (reply) {
        // An answer about anything else is dropped silently: the lost-reply sentence stays.
        if (!live(admission) || !expectedHostID_ || reply->hostId != *expectedHostID_ ||
            !matches(reply->receipt, operation))
            co_return;
        const AccountSetupReceipt receipt = reply->receipt;
        accountMessages_[accountId] = receipt.reason;
        affectedWork_[accountId] = receipt.affectedWork;
        finishPending(receipt, false);
        publish();
        co_await reload(admission);
        co_return;
    }

    // The error is a variant; get_if gives null for an alternative such as a transport error,
    // which then falls through to the last branch.
    const auto* own = std::get_if<MacAccountSetupError>(&reply.error());
    if (own && own->as<MacAccountSetupError::NoRecord>()) {
        if (!live(admission))
            co_return;
        auto closing = closeOff(admission, operation);
        const OperationClosure closure = co_await std::move(closing);
        if (!self || !live(admission))
            co_return;
        // Even a successful closure goes into outstanding_, since it bars the id from later use
        // but doesn't tell whether the disconnect took effect.
        const QString sentence = closure.closed ? MacAccountSetupActionText::closedOff() : closure.explanation;
        accountMessages_[accountId] = sentence;
        outstanding_ = including(operation, sentence, outstanding_);
        publish();
        co_return;
    }
    if (live(admission)) {
        outstanding_ = including(operation, MacAccountSetupActionText::stoppedAnswering(), outstanding_);
        publish();
    }
}

// Evidence checked 300'000 ms ago is still fresh and at 300'001 ms it is not. A missing checkedAt
// is never fresh.
bool MacAccountSetupStore::fresh(const AccountSetupEvidence& evidence) const
{
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now_.now().time_since_epoch());
    // Microseconds divided by 1000.0 keep the fraction of a millisecond, in the unit of the
    // evidence times.
    const double now = static_cast<double>(since.count()) / 1000.0;
    if (!accountEvidenceTime(evidence.checkedAt))
        return false;
    const double age = now - *evidence.checkedAt;
    // A negative age means the check is dated after this computer's clock, so its real age can't
    // be told.
    if (age < 0 || age > freshEvidenceSpan)
        return false;
    if (!evidence.expiresAt)
        return true;
    // An expiry that is present but malformed makes the evidence stale, while an absent one sets
    // no limit. An expiry equal to now has already passed.
    return accountEvidenceTime(evidence.expiresAt) && *evidence.expiresAt > now;
}

} // namespace pelorin
