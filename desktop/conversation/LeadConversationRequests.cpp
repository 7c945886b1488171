/*
 * Lists the saved owner requests, rechecks one when asked, and runs two periodic passes that move
 * unsettled requests along. One pass works on the outbox's held entries, the other on requests
 * captured in the computer's queue. Each has its own time and scope check through ownerPassDue,
 * does a bounded amount of work, and remembers where it stopped so that later requests get their
 * turn. After every await a QPointer is checked before members are used, and the passes report
 * through the ticket they were given, so a rebound conversation does not show their outcome.
 */
#include "desktop/conversation/LeadConversationRequests.h"

#include "base/FaultPoints.h"
#include "client/networking/MainOwnerRequestSubmitting.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationSender.h"
#include "desktop/conversation/MainOwnerClassification.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Applies to repeated passes over one scope; a change of scope starts a pass at once.
constexpr auto ownerPassSpacing = std::chrono::seconds(6);
constexpr qint64 heldRequestsPerPass = 5;
// Together these bound one queue pass: at most 3 pages of 20, so 60 items asked for, and it stops
// sooner at the fifth settlement.
constexpr qint64 ownerQueuePageLimit = 20;
constexpr int ownerQueuePagesPerPass = 3;
constexpr int ownerQueueSettlementsPerPass = 5;
constexpr std::size_t ownerRequestsListed = 10;

const auto checkFailedStatus = u"Request status could not be confirmed. The saved receipt remains available."_s;
const auto decisionFailedStatus =
    u"Request decision could not be confirmed. Its saved receipt remains available."_s;
const auto queueFailedStatus =
    u"Saved owner requests could not be checked. Their original receipts remain available."_s;

// Waits for the main agent's classification, or was stopped by the intake policy (and may go on
// once the owner allows recovery).
bool heldOwnerRequest(const OwnerOutboxEntry& entry)
{
    // Callers rely on this: reconcileOwnerRequests and settleHeldDecision dereference the receipt
    // of a held entry without checking it.
    if (!entry.receipt)
        return false;
    const QString& tracking = entry.receipt->tracking;
    if (tracking == "pending-classification"_L1 || tracking == "uncertain"_L1)
        return true;
    const std::optional<QString>& reason = entry.receipt->reason;
    // A failure counts as held only with a policy reason; "failed" with no reason, or with another
    // one, is left alone.
    return tracking == "failed"_L1 && reason && reason->startsWith("owner_intake_policy_"_L1);
}

// A request that reached the computer's queue from elsewhere and waits for the main agent. Only
// canonical lower-case ids: the classification turn goes out under the item's id, and an id the
// runtime would read otherwise could be sent twice under two spellings.
bool capturedOwnerRequest(const OwnerRequestQueueItem& item, const std::vector<OwnerOutboxEntry>& saved)
{
    if (item.origin != "capture"_L1 || item.tracking != "pending-classification"_L1)
        return false;
    if (!RuntimeStore::leadOperationID(item.id))
        return false;
    // Already sent by the owner from this desk, whatever case the computer wrote its id in.
    for (const OwnerOutboxEntry& entry : saved)
        if (entry.receipt && entry.receipt->id.compare(item.id, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

} // namespace

// The outbox may be null and the factory empty. The methods then return early or, in the queue
// pass, treat the list of saved requests as empty.
LeadConversationRequests::LeadConversationRequests(LeadConversationRequestSite& site, RuntimeStore& runtime,
                                                   LeadConversationSender& sender, OwnerOutbox* ownerOutbox,
                                                   MakeOwnerRequestAPI makeOwnerRequestAPI)
    : site_(site), runtime_(runtime), sender_(sender), ownerOutbox_(ownerOutbox),
      makeOwnerRequestAPI_(std::move(makeOwnerRequestAPI))
{
}

LeadConversationRequests::~LeadConversationRequests() = default;

// Decides whether a pass may run and records it only if so; a call that comes too early leaves the
// check untouched and does not delay the next pass. After a pass at 0 s, a call at 3 s is not due
// and one at 7 s is. Only the last scope is remembered, so switching away and back counts as a new
// scope each time.
auto LeadConversationRequests::ownerPassDue(std::optional<OwnerPassCheck>& check, const QString& scope) -> OwnerPass
{
    const auto at = site_.requestNow();
    const bool sameScope = check && check->scope == scope;
    // A monotonic clock never goes back; a negative span still counts as too soon.
    if (sameScope && at - check->at < ownerPassSpacing)
        return OwnerPass::notDue;
    check = OwnerPassCheck{scope, at};
    return sameScope ? OwnerPass::sameScope : OwnerPass::newScope;
}

// Newest first, reading the outbox from its end: of 12 entries it returns the 12th down to the
// 3rd. Without a scope or an outbox the list is empty.
std::vector<OwnerOutboxEntry> LeadConversationRequests::ownerRequests() const
{
    const auto scope = site_.requestScope();
    if (!scope || !ownerOutbox_)
        return {};
    const std::vector<OwnerOutboxEntry> all = ownerOutbox_->entries(*scope);
    std::vector<OwnerOutboxEntry> newest;
    for (auto it = all.rbegin(); it != all.rend() && newest.size() < ownerRequestsListed; ++it)
        newest.push_back(*it);
    return newest;
}

// Here id is the client's own request id, which finds the outbox entry; the computer is asked with
// the receipt's id instead. This check is not subject to the spacing of the passes.
QCoro::Task<> LeadConversationRequests::checkOwnerRequest(QString id)
{
    const auto scope = site_.requestScope();
    if (!scope || !ownerOutbox_)
        co_return;
    const LeadTargetResolution resolved = site_.requestResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        co_return;
    std::optional<OwnerOutboxEntry> entry;
    for (const OwnerOutboxEntry& saved : ownerOutbox_->entries(*scope))
        if (saved.request.clientRequestId == id) {
            entry = saved;
            break;
        }
    if (!entry)
        co_return;
    const std::shared_ptr<MainOwnerRequestSubmitting> requests =
        makeOwnerRequestAPI_ ? makeOwnerRequestAPI_(target->host) : nullptr;
    if (!requests || !entry->receipt)
        co_return;

    // What the answer will be filed under is fixed before the await, because a rebinding meanwhile
    // changes what site_ returns.
    const QUuid ticket = site_.requestEpoch();
    const QString receiptID = entry->receipt->id;
    const QString saveScope = *scope;
    OwnerOutbox& outbox = *ownerOutbox_;
    const QPointer self(this);
    Expected<OwnerRequestReceipt, GatewayFailure> answer = Unexpected{GatewayFailure{}};
    // A request already handed to main but still held needs its decision reconciled; for the rest,
    // reading the receipt is enough.
    if (entry->forwarded == true && heldOwnerRequest(*entry))
        answer = co_await requests->reconcileOwnerDecision(receiptID, {});
    else
        answer = co_await requests->ownerRequestReceipt(receiptID, {});
    if (!self)
        co_return;
    // An answer carrying another id is treated like a failure and must not overwrite the saved
    // receipt.
    bool confirmed = answer && answer->id == receiptID;
    if (confirmed) {
        std::optional<OwnerOutboxError> refused;
        if (!stepSurvived([&] { refused = outbox.updateReceipt(saveScope, id, *answer); }))
            co_return;
        confirmed = !refused;
    }
    // Comes after the save on purpose: the receipt is kept even if the conversation changed, and
    // only the status and the refresh are dropped.
    if (site_.requestEpoch() != ticket)
        co_return;
    if (!confirmed) {
        sender_.setStatus(checkFailedStatus);
    } else {
        // Stands as the fallback when the entry is not among the ten that ownerRequests() lists;
        // otherwise its title, read again after the save, replaces it.
        sender_.setStatus(u"Request status updated."_s);
        for (const OwnerOutboxEntry& listed : ownerRequests())
            if (listed.request.clientRequestId == id) {
                sender_.setStatus(listed.title() + u"."_s);
                break;
            }
    }
    site_.requestsChanged();
}

// For a held request not yet marked as forwarded, the runtime is asked first what became of its
// turn, the outbox is marked accordingly, and only then is the decision settled.
QCoro::Task<> LeadConversationRequests::reconcileOwnerRequests(LeadTarget target, QString scope, QUuid ticket)
{
    const std::shared_ptr<MainOwnerRequestSubmitting> requests =
        makeOwnerRequestAPI_ ? makeOwnerRequestAPI_(target.host) : nullptr;
    if (!requests)
        co_return;
    // Asked only once an API is available, so a computer that cannot be reached this way does not
    // use up the interval.
    const OwnerPass pass = ownerPassDue(ownerDecisionCheck_, scope);
    if (pass == OwnerPass::notDue)
        co_return;
    // Another conversation's held requests are visited from their first.
    if (pass == OwnerPass::newScope)
        ownerDecisionOffset_ = 0;
    if (!ownerOutbox_)
        co_return;

    std::vector<OwnerOutboxEntry> held;
    for (const OwnerOutboxEntry& entry : ownerOutbox_->entries(scope))
        if (heldOwnerRequest(entry))
            held.push_back(entry);
    const auto n = qint64(held.size());
    // Also keeps the remainders below from dividing by zero.
    if (n == 0)
        co_return;
    // Takes turns through the held list. With 7 held and offset 0 the batch is 0 to 4 and the next
    // offset 5; then come 5, 6, 0, 1, 2 and the offset becomes 3. The remainder also brings back
    // an offset left over from a longer list: 5 with 3 held starts at 2.
    const qint64 start = ownerDecisionOffset_ % n;
    const qint64 k = std::min(n, heldRequestsPerPass);
    std::vector<OwnerOutboxEntry> batch;
    for (qint64 i = 0; i < k; ++i)
        batch.push_back(held[std::size_t((start + i) % n)]);
    // Moved on before the first await, so a request that fails or ends the pass early does not
    // hold the others up next time.
    ownerDecisionOffset_ = (start + k) % n;

    const QString saveScope = scope;
    OwnerOutbox& outbox = *ownerOutbox_;
    RuntimeStore& runtime = runtime_;
    const QPointer self(this);
    for (const OwnerOutboxEntry& entry : batch) {
        // Main already has the turn, so only the decision is left to settle.
        if (entry.forwarded == true) {
            co_await settleHeldDecision(requests, saveScope, entry, ticket);
            if (!self)
                co_return;
            continue;
        }
        const QString turnID = entry.receipt->id.toLower();
        co_await runtime.reconcile(turnID, target.host);
        if (!self)
            co_return;
        // Looked up after reconcile() so that its result is seen. Host, session and action must
        // match as well as the id; a turn sent to another main session does not count.
        std::optional<SavedRuntimeOperation> turn;
        for (const SavedRuntimeOperation& operation : runtime.operations())
            if (operation.request.id == turnID && operation.hostID == target.host.id &&
                operation.request.target == target.session.identity && operation.request.action == "turn.send"_L1) {
                turn = operation;
                break;
            }
        if (!turn || !turn->receipt)
            continue;
        // States other than rejected, applied and completed change nothing; the entry stays held
        // for a later pass.
        const RuntimeOperationState state = turn->receipt->state;
        if (state == RuntimeOperationState::rejected) {
            std::optional<OwnerOutboxError> failure;
            if (!stepSurvived([&] { failure = outbox.markTurnRefused(saveScope, entry.request.clientRequestId); }))
                co_return;
            // Failing to mark the refusal is reported but does not stop the settling, unlike the
            // accepted case below, which skips it.
            if (failure)
                sender_.setStatusIfCurrent(ticket, ownerOutboxErrorDescription(*failure));
            co_await settleHeldDecision(requests, saveScope, entry, ticket);
            if (!self)
                co_return;
        } else if (state == RuntimeOperationState::applied || state == RuntimeOperationState::completed) {
            std::optional<OwnerOutboxError> failure;
            if (!stepSurvived([&] { failure = outbox.markForwarded(saveScope, entry.request.clientRequestId); }))
                co_return;
            if (failure) {
                sender_.setStatusIfCurrent(ticket, u"Main turn was accepted; the saved request needs local recovery."_s);
                continue;
            }
            co_await settleHeldDecision(requests, saveScope, entry, ticket);
            if (!self)
                co_return;
        }
    }
}

// Needs a non-null outbox and an entry with a receipt; reconcileOwnerRequests has checked both.
// Arguments are copies, so they last through the await.
QCoro::Task<> LeadConversationRequests::settleHeldDecision(std::shared_ptr<MainOwnerRequestSubmitting> requests,
                                                       QString scope, OwnerOutboxEntry entry, QUuid ticket)
{
    const QString receiptID = entry.receipt->id;
    OwnerOutbox& outbox = *ownerOutbox_;
    const QPointer self(this);
    const auto answer = co_await requests->reconcileOwnerDecision(receiptID, {});
    if (!self)
        co_return;
    bool settled = answer && answer->id == receiptID;
    if (settled) {
        std::optional<OwnerOutboxError> refused;
        if (!stepSurvived(
                [&] { refused = outbox.updateReceipt(scope, entry.request.clientRequestId, *answer); }))
            co_return;
        settled = !refused;
    }
    if (!settled) {
        sender_.setStatusIfCurrent(ticket, decisionFailedStatus);
        co_return;
    }
    // Compared with the tracking from before the call, so a request that is still pending does not
    // rewrite the status line on each pass.
    if (answer->tracking == entry.receipt->tracking)
        co_return;
    OwnerOutboxEntry shown;
    shown.request = entry.request;
    shown.createdAt = entry.createdAt;
    shown.state = OwnerOutboxEntry::State::accepted;
    shown.receipt = *answer;
    sender_.setStatusIfCurrent(ticket, shown.title() + u"."_s);
}

// Walks the computer's queue for captured requests. One the runtime does not know and the computer
// has no turn for is submitted to main; one that already has a turn gets its decision settled.
QCoro::Task<> LeadConversationRequests::enqueueCapturedRequests(LeadTarget target, QString scope, QUuid ticket)
{
    if (MainTurn::sendAction(target.session) != QStringLiteral("turn.send"))
        co_return;
    const std::shared_ptr<MainOwnerRequestSubmitting> requests =
        makeOwnerRequestAPI_ ? makeOwnerRequestAPI_(target.host) : nullptr;
    if (!requests)
        co_return;
    const OwnerPass pass = ownerPassDue(ownerQueueCheck_, scope);
    if (pass == OwnerPass::notDue)
        co_return;
    // Another conversation's queue is read from its beginning.
    if (pass == OwnerPass::newScope) {
        // Clearing first leaves the map with just the current scope's cursor.
        ownerQueueCursors_.clear();
        ownerQueueCursors_[scope] = 0;
    }

    const QString saveScope = scope;
    RuntimeStore& runtime = runtime_;
    const QPointer self(this);
    qint64 after = ownerQueueCursors_[saveScope];
    int pages = 0;
    int settled = 0;
    while (true) {
        const auto page = co_await requests->ownerRequestPage(after, ownerQueuePageLimit, {});
        if (!self)
            co_return;
        if (!page) {
            sender_.setStatusIfCurrent(ticket, queueFailedStatus);
            co_return;
        }
        for (const OwnerRequestQueueItem& item : page->requests) {
            // Saved before the item is handled, so wherever the pass stops, the next one continues
            // after this item. If the pass ends at seq 41, the next asks for what follows 41; item
            // 41 is met again once the cursor has returned to 0.
            ownerQueueCursors_[saveScope] = item.message.seq;
            const std::vector<OwnerOutboxEntry> saved =
                ownerOutbox_ ? ownerOutbox_->entries(saveScope) : std::vector<OwnerOutboxEntry>{};
            if (!capturedOwnerRequest(item, saved))
                continue;
            // An operation under this id on this host means the turn was submitted before, so it
            // is reconciled rather than sent again.
            bool known = false;
            for (const SavedRuntimeOperation& operation : runtime.operations())
                if (operation.request.id == item.id && operation.hostID == target.host.id) {
                    known = true;
                    break;
                }
            if (known) {
                co_await runtime.reconcile(item.id, target.host);
                if (!self)
                    co_return;
            } else {
                const std::shared_ptr<RuntimeServing> service = runtime.api(target.host);
                if (!service) {
                    sender_.setStatusIfCurrent(ticket, queueFailedStatus);
                    co_return;
                }
                const auto read = co_await service->runtimeReceipt(item.id);
                if (!self)
                    co_return;
                if (!read) {
                    const auto* http = std::get_if<RavlinAPIError::Http>(&read.error().reason);
                    // Only a 404 shows that the computer has no such turn. After any other failure
                    // the turn might exist, and submitting could send it twice, so the pass stops.
                    if (!http || http->status != 404) {
                        sender_.setStatusIfCurrent(ticket, queueFailedStatus);
                        co_return;
                    }
                    // The computer has no turn for it: hand it to the main agent once, under its own id.
                    RuntimeStore::Submission submission;
                    submission.host = target.host;
                    submission.target = target.session.identity;
                    submission.action = u"turn.send"_s;
                    submission.expectedTurnID = target.session.turnId;
                    submission.payload = JSONValue::objectOf(
                        {{u"text"_s, JSONValue(MainOwnerClassification::prompt(
                                         item.id, item.message.text, item.projectId,
                                         item.message.attachmentPaths.value_or(std::vector<QString>{})))}});
                    submission.operationID = item.id;
                    const auto turn = co_await runtime.submit(std::move(submission));
                    if (!self)
                        co_return;
                    if (!turn)
                        sender_.setStatusIfCurrent(ticket, queueFailedStatus);
                    else if (turn->receipt && turn->receipt->acknowledged())
                        sender_.setStatusIfCurrent(ticket, u"Saved on this computer and sent to the assistant."_s);
                    // One hand-over per pass: a second would carry the same expectedTurnID, taken
                    // from the target before this turn was submitted. The decision is left to a
                    // later pass.
                    co_return;
                }
            }
            // Settling a captured item: its answer is not kept, as no saved request holds it.
            const auto decided = co_await requests->reconcileOwnerDecision(item.id, {});
            if (!self)
                co_return;
            if (!decided) {
                sender_.setStatusIfCurrent(ticket, queueFailedStatus);
                co_return;
            }
            if (++settled >= ownerQueueSettlementsPerPass)
                co_return;
        }
        // The end of the queue was reached, so the next pass starts over and meets again the items
        // that were passed but not settled.
        if (!page->hasMore) {
            ownerQueueCursors_[saveScope] = 0;
            co_return;
        }
        // A cursor that does not advance would make the loop read the same page again.
        if (page->nextCursor <= after)
            co_return;
        // Stored before the page limit is checked. With cursors 20, 40 and 60, the third page
        // stores 60 and ends the pass, and the next one resumes there.
        ownerQueueCursors_[saveScope] = page->nextCursor;
        if (++pages >= ownerQueuePagesPerPass)
            co_return;
        after = page->nextCursor;
    }
}

} // namespace pelorin
