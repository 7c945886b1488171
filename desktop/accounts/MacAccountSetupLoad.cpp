/*
 * Loads the account overview, picks at most one attempt from it to watch, and then works through
 * the stored notes the overview did not list. load shows a validated reading and hands it to
 * adopt, which may start follow; recoverPending runs afterwards even when the reading failed. It
 * asks for the receipt of each unlisted note and sorts the note into forgotten, watched or
 * outstanding. Because the store may go or the admission may lapse during a request, both are
 * checked again before results are applied.
 */
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <algorithm>
#include <set>

namespace pelorin {

namespace {

// Separates an answer of "no record" from a failed read. Only the former lets recoverPending close
// an identifier off; a read that merely failed proves nothing about the change.
bool loadFailedForNoRecord(const MacAccountSetupFailure& failure)
{
    const auto* own = std::get_if<MacAccountSetupError>(&failure);
    return own && own->as<MacAccountSetupError::NoRecord>();
}

const QString& disconnectIntent()
{
    static const QString intent = QStringLiteral("disconnect");
    return intent;
}

} // namespace

QCoro::Task<> MacAccountSetupStore::load(Admission admission)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api)
        co_return;
    loading_ = true;
    publish();

    const auto read = co_await api->overview();
    if (!self)
        co_return;
    bool failed = !read;
    // Stays empty when a reading arrived but did not validate; refusal() then gives the
    // unconfirmed sentence.
    std::optional<MacAccountSetupFailure> failure;
    if (read) {
        if (!live(admission)) {
            // The reading is dropped, but within the same generation loading_ must still be
            // cleared or the screen would stay loading. In a later generation the flag belongs to
            // the newer load and is left alone.
            if (generationMatches(admission)) {
                loading_ = false;
                publish();
            }
            co_return;
        }
        // A reading that does not prove it is this computer's is never shown.
        failed = read->validate(expectedHostID_).has_value();
        if (!failed) {
            show(*read);
            message_.reset();
            // A message from an earlier failure is cleared before an attempt is taken over from
            // the new reading.
            adopt(*read, admission);
            publish();
        }
    } else {
        failure = read.error();
    }
    if (failed) {
        // Only the generation is asked here: a screen that stopped standing behind the binding still
        // hears why its reading failed, and the recovery below stops at its own check.
        if (!generationMatches(admission))
            co_return;
        if (overview_) {
            // Set only if empty, so repeated failures keep the time of the first one.
            if (!readingDisconnectedAt_)
                readingDisconnectedAt_ = now_.now();
            staleAccountIDs_.clear();
            // Every account on screen comes from the older reading, so all of them are marked,
            // replacing the earlier set.
            for (const ManagedProviderAccount& account : overview_->accounts)
                staleAccountIDs_.insert(account.accountId);
        }
        message_ = MacAccountSetupMessages::refusal(failure);
        publish();
    }

    // loading_ stays true through this step, which may make several requests.
    co_await recoverPending(admission);
    if (!self)
        co_return;
    if (generationMatches(admission)) {
        loading_ = false;
        publish();
    }
}

// Chooses the attempt to watch, with noted operations ahead of unnoted ones. It does nothing while
// an attempt or a watcher is already in place, so a repeated load does not displace it.
void MacAccountSetupStore::adopt(const AccountSetupOverview& overview, Admission admission)
{
    if (attempt_ || follower_ || !expectedHostID_)
        return;
    for (const MacAccountSetupPendingOperation& note : pending_->operations(*expectedHostID_)) {
        // Disconnects are never taken as the watched attempt, here or in recoverPending.
        if (note.intent == disconnectIntent())
            continue;
        const auto found = std::find_if(overview.attempts.begin(), overview.attempts.end(),
                                        [&](const AccountSetupReceipt& each) {
                                            return each.operationId == note.operationId;
                                        });
        if (found == overview.attempts.end() || !matches(*found, note))
            continue;
        attempt_ = *found;
        instruction_.reset();
        // A noted attempt that settled in the meantime is still shown, as its result may not have
        // been seen yet; it just needs no watcher.
        if (settled(*found)) {
            recovering_.reset();
            finishPending(*found, false);
        } else {
            recovering_ = note;
            follow(admission, note.operationId);
        }
        publish();
        return;
    }
    // An attempt started elsewhere, or whose note is gone or did not match, is still watched.
    for (const AccountSetupReceipt& receipt : overview.attempts) {
        // Without a matching note, a settled attempt is passed over and only one still running is
        // picked up.
        if (settled(receipt) || receipt.intent == disconnectIntent())
            continue;
        attempt_ = receipt;
        instruction_.reset();
        follow(admission, receipt.operationId);
        publish();
        return;
    }
}

// Settles what it can about the notes the overview did not mention. outstanding_ is replaced only
// at the very end, so a run that stops early leaves the previous list standing.
QCoro::Task<> MacAccountSetupStore::recoverPending(Admission admission)
{
    const QPointer self(this);
    if (!live(admission) || !expectedHostID_)
        co_return;
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();

    std::set<QString> listed;
    if (overview_) {
        for (const AccountSetupReceipt& attempt : overview_->attempts)
            listed.insert(attempt.operationId);
    }
    // Held as a separate list, so forget() can remove notes from the store while the loop is
    // running.
    const std::vector<MacAccountSetupPendingOperation> notes = pending_->operations(*expectedHostID_);
    std::vector<MacAccountSetupOutstanding> gathered;
    for (const MacAccountSetupPendingOperation& note : notes) {
        if (listed.count(note.operationId) > 0)
            continue;  // taken over at load, or still shown by the computer
        const std::shared_ptr<MacAccountSetupServing> api = live(admission);
        if (!api)
            co_return;
        const QString operationId = note.operationId;
        const auto read = co_await api->receipt(operationId);
        if (!self)
            co_return;
        if (read) {
            if (!live(admission))
                co_return;
            const AccountSetupReceipt& receipt = read->receipt;
            if (!expectedHostID_ || read->hostId != *expectedHostID_ || !matches(receipt, note)) {
                gathered.push_back({note, MacAccountSetupSentences::elsewhere()});
                continue;
            }
            // A settled receipt that is still unresolved keeps its note and goes on to the cases
            // below.
            if (settled(receipt) && !receipt.unresolved) {
                pending_->forget(note.operationId, note.hostId);
                continue;
            }
            // The first suitable note fills the free attempt_; later ones find it taken and are
            // gathered as outstanding. For two running operations A and B, A is followed and B is
            // listed with its receipt's reason.
            if (!attempt_ && note.intent != disconnectIntent()) {
                attempt_ = receipt;
                instruction_.reset();
                if (settled(receipt)) {
                    recovering_.reset();  // the note stays for its open part
                } else {
                    recovering_ = note;
                    follow(admission, note.operationId);
                }
                publish();
                continue;
            }
            gathered.push_back({note, receipt.reason});
        } else if (loadFailedForNoRecord(read.error())) {
            if (!live(admission))
                co_return;
            // Never sent again: the identifier is closed off so that it cannot start later.
            const OperationClosure closure = co_await closeOff(admission, note);
            if (!self || !live(admission))
                co_return;
            // Even a closed-off change stays listed, since closing the identifier does not show
            // whether the change took effect earlier.
            gathered.push_back({note, closure.closed ? MacAccountSetupSentences::closedOff() : closure.explanation});
        } else {
            gathered.push_back({note, MacAccountSetupSentences::silent()});
        }
    }
    if (!generationMatches(admission))
        co_return;
    outstanding_ = std::move(gathered);
    // Read again because forgetting notes in the loop may have changed what the store reports.
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();
}

} // namespace pelorin
