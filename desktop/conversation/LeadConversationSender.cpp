/*
 * Sends the owner's draft to the bound conversation and keeps the status line that reports what
 * became of it. send() binds the target, applies the same gate that canSend uses, and then submits
 * a lead message, hands over to the owner turn, or submits a plain turn. A submission made here
 * takes the site's epoch as its ticket; after each wait the ticket decides whether its result may
 * still be shown, and a QPointer tells whether the sender still exists. Submissions pass through
 * begin and finish, which mark the sender busy and free again. An unclear outcome holds back the
 * next message instead of being sent again.
 */
#include "desktop/conversation/LeadConversationSender.h"

#include "client/models/LeadText.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationDraft.h"
#include "desktop/conversation/LeadConversationOwnerTurn.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QPointer>

#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {
// Compared with the UTF-8 size of the draft, so accented text reaches it sooner: 20000 letters "é"
// take 40000 bytes and are too long, though 20000 plain letters pass.
constexpr qsizetype sendLimit = 32768;

bool isLead(const LeadTarget& target)
{
    return target.session.identity.provider == "ravlin-lead"_L1;
}

// For sessions that are not leads. The provider is taken from the target, so saved operations of
// another provider with the same nativeId are left out.
bool sameTargetSession(const SavedRuntimeOperation& op, const LeadTarget& target)
{
    return op.hostID == target.host.id && op.baseURL == target.host.baseURL &&
           op.request.target.provider == target.session.identity.provider &&
           op.request.target.nativeId == target.session.identity.nativeId;
}

// A lead that may take a message now: running, sending enabled and "lead.send" advertised.
bool leadAccepts(const RuntimeSession& session)
{
    // The pointer is null when the metadata is not an object, and must be tested before the lookup
    // below.
    const auto* metadata = session.metadata.object();
    if (!session.leadRunning() || !metadata || metadata->empty())
        return false;
    const auto enabled = metadata->find(u"sendEnabled"_s);
    if (enabled == metadata->end() || !enabled->second.boolean() || !*enabled->second.boolean())
        return false;
    // The flag alone is not enough; the session must also advertise the action, or the request
    // would name one it does not offer.
    const auto actions = session.actions();
    return std::find(actions.begin(), actions.end(), u"lead.send"_s) != actions.end();
}

// A "lead.send" of the target's lead, whatever its generation: a restarted lead keeps its messages.
bool isLeadMessageTo(const SavedRuntimeOperation& op, const LeadTarget& target)
{
    return op.request.action == "lead.send"_L1 && op.hostID == target.host.id && op.baseURL == target.host.baseURL &&
           op.request.target.hostId == target.session.identity.hostId &&
           op.request.target.provider == "ravlin-lead"_L1 &&
           op.request.target.nativeId == target.session.identity.nativeId;
}

// Read from the receipt as LeadDelivery reads it, without building one for every saved message.
bool blocks(const SavedRuntimeOperation& op)
{
    return !op.receipt || op.receipt->state == RuntimeOperationState::uncertain;
}

bool acknowledged(const SavedRuntimeOperation& op)
{
    return op.receipt && op.receipt->state == RuntimeOperationState::completed;
}

QString tooLong(qsizetype bytes)
{
    return u"This message is %1 bytes. The limit is 32768."_s.arg(bytes);
}

std::optional<QString> metadataText(const RuntimeSession& session, const QString& key)
{
    return session.leadText(key);
}

// The visitor has one overload for each state, so a state added to the variant without a label
// here stops the build instead of showing an empty status.
QString deliveryLabel(const LeadDeliveryState& state)
{
    struct Label {
        QString operator()(const LeadDeliveryState::Uncertain&) const { return u"Outcome unknown"_s; }
        QString operator()(const LeadDeliveryState::Rejected&) const { return u"Not sent"_s; }
        QString operator()(const LeadDeliveryState::Unconfirmed&) const { return u"Not confirmed"_s; }
        QString operator()(const LeadDeliveryState::Accepted&) const { return u"Accepted"_s; }
        QString operator()(const LeadDeliveryState::Queued&) const { return u"Queued"_s; }
        QString operator()(const LeadDeliveryState::Acknowledged&) const { return u"Delivered"_s; }
    };
    return std::visit(Label{}, state.value);
}

// The states in which the computer has the message, so its draft may go. Uncertain, rejected and
// unconfirmed ones keep the draft, as it may be the owner's only copy to send again.
bool taken(const LeadDeliveryState& state)
{
    return std::holds_alternative<LeadDeliveryState::Accepted>(state.value) ||
           std::holds_alternative<LeadDeliveryState::Queued>(state.value) ||
           std::holds_alternative<LeadDeliveryState::Acknowledged>(state.value);
}

const QString couldNotSend = u"This message could not be sent. Your draft is unchanged."_s;

} // namespace

// The owner turn exists only when both the outbox and the API factory are given. Without it,
// sending to a chosen main conversation ends in a status line and the draft stays.
LeadConversationSender::LeadConversationSender(LeadConversationSendSite& site, RuntimeStore& runtime,
                                               LeadConversationDraft& draft, OwnerOutbox* ownerOutbox,
                                               MakeOwnerRequestAPI makeOwnerRequestAPI, Clock now)
    : site_(site), runtime_(runtime), draft_(draft)
{
    if (ownerOutbox && makeOwnerRequestAPI)
        ownerTurn_ = std::make_unique<LeadConversationOwnerTurn>(*this, runtime, draft, *ownerOutbox,
                                                                 std::move(makeOwnerRequestAPI), std::move(now));
}

// Defined here because destroying the owner turn needs its complete type, which this source file
// includes.
LeadConversationSender::~LeadConversationSender() = default;

// ---- Gate ----------------------------------------------------------------------------------

bool LeadConversationSender::sending() const
{
    return ticket_ && *ticket_ == site_.sendEpoch();
}

std::vector<LeadDelivery> LeadConversationSender::deliveries() const
{
    const LeadTargetResolution resolved = site_.sendResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    std::vector<LeadDelivery> out;
    for (const SavedRuntimeOperation& op : runtime_.saved().operations)
        if (isLeadMessageTo(op, *target))
            out.emplace_back(op);
    return out;
}

// Read from the end of the list to find the last three acknowledged messages, then turned round so
// the caller gets saved order. The pointers refer to the store's own list and are used only within
// this call, with no wait in between.
std::vector<LeadDelivery> LeadConversationSender::openDeliveries() const
{
    const LeadTargetResolution resolved = site_.sendResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    // Every one not yet acknowledged, and the last three acknowledged.
    const auto& operations = runtime_.saved().operations;
    std::vector<const SavedRuntimeOperation*> shown;
    int lastAcknowledged = 0;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        if (!isLeadMessageTo(*it, *target))
            continue;
        // The increment runs only for acknowledged messages: the first three seen from the end
        // pass as 0, 1 and 2, and the fourth fails at 3.
        if (!acknowledged(*it) || lastAcknowledged++ < 3)
            shown.push_back(&*it);
    }
    std::vector<LeadDelivery> out;
    out.reserve(shown.size());
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        out.emplace_back(**it);
    return out;
}

std::optional<LeadDelivery> LeadConversationSender::blockingDelivery() const
{
    const LeadTargetResolution resolved = site_.sendResolution();
    const LeadTarget* target = resolved.resolved();
    return target ? blockingDeliveryTo(*target) : std::nullopt;
}

// One message with no receipt, or with an uncertain one, holds back the whole lead conversation.
// This keeps a message that may already have arrived from being followed by a duplicate.
std::optional<LeadDelivery> LeadConversationSender::blockingDeliveryTo(const LeadTarget& target) const
{
    const auto& operations = runtime_.saved().operations;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        if (isLeadMessageTo(*it, target) && blocks(*it))
            return LeadDelivery(*it);
    return std::nullopt;
}

// Leads are left to blockingDeliveryTo. For the rest, an unresolved operation under either action
// name blocks, even if the session now advertises the other one.
std::optional<SavedRuntimeOperation> LeadConversationSender::blockingForeignTurnTo(const LeadTarget& target) const
{
    if (isLead(target))
        return std::nullopt;
    const auto& operations = runtime_.saved().operations;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        if (sameTargetSession(*it, target) &&
            (it->request.action == "turn.send"_L1 || it->request.action == "lead.send"_L1) && it->unresolved())
            return *it;
    return std::nullopt;
}

bool LeadConversationSender::canSend() const
{
    const LeadTargetResolution resolved = site_.sendResolution();
    const LeadTarget* target = resolved.resolved();
    return target && canSendTo(*target);
}

// Takes the target as an argument so that send() can test the very one it has just bound, not a
// second resolution that might differ.
bool LeadConversationSender::canSendTo(const LeadTarget& target) const
{
    if (!LeadConversationText::key(target) || sending() || target.stale || runtime_.persistenceError() ||
        blockingDeliveryTo(target))
        return false;
    const QString text = draft_.of(target);
    const RuntimeSession& session = target.session;
    if (isLead(target)) {
        if (!leadAccepts(session))
            return false;
    } else {
        if (!MainTurn::sendAction(session) || blockingForeignTurnTo(target))
            return false;
        // Beyond the advertised action, velka-main must be running with a known turn id, no turn
        // in progress and no approval waiting. A NUL character in the text also refuses.
        if (session.identity.provider == "velka-main"_L1) {
            const auto* metadata = session.metadata.object();
            if (!session.turnId || text.contains(QChar(u'\0')) || session.value(u"state"_s) != u"running"_s ||
                session.value(u"turnState"_s) == u"inProgress"_s)
                return false;
            if (metadata) {
                const auto approvals = metadata->find(u"pendingApprovals"_s);
                if (approvals != metadata->end() && approvals->second.array() && !approvals->second.array()->empty())
                    return false;
            }
        }
    }
    // Judged last, on the draft stored for this target rather than on whatever the composer shows.
    return LeadText::isSendable(text);
}

// Explains a refusal by the first obstacle found. It does not look at sending(), so a send in
// progress refuses in canSendTo while this gives no text.
std::optional<QString> LeadConversationSender::sendUnavailableReason() const
{
    const LeadTargetResolution resolved = site_.sendResolution();
    const LeadTarget* target = resolved.resolved();
    // A chosen main conversation has its own wording, even while it is missing or ambiguous; the
    // texts below are about the assistant lead.
    if (site_.mainChosen() && (!target || !isLead(*target)))
        return foreignSendUnavailableReason(resolved);
    if (const auto* hosts = resolved.ambiguous())
        return u"%1 computers report an assistant. Choose one before sending; this app will not guess which "
               u"conversation you mean."_s.arg(hosts->size());
    if (!target) {
        if (site_.computerChosen())
            return u"That computer is not reporting an assistant right now."_s;
        if (site_.assistantCanRun())
            return u"Your assistant isn't running yet. Start it, then send your message."_s;
        return u"No computer is set up to run the assistant yet. See the checklist to get started."_s;
    }
    const RuntimeSession& session = target->session;
    if (!LeadConversationText::key(*target))
        return u"This assistant has no saved conversation yet, so there is nothing to send to."_s;
    if (const auto& error = runtime_.persistenceError())
        return *error;
    if (target->stale)
        return u"Waiting for this computer's next report before sending. If it stays stale, choose Verify this "
               u"connection in Settings."_s;
    if (!session.leadRunning()) {
        auto reason = metadataText(session, u"refusal"_s);
        if (!reason)
            reason = metadataText(session, u"sendUnavailableReason"_s);
        const QString title = metadataText(session, u"title"_s).value_or(u"Assistant"_s);
        // An explicit reason is explained to the owner, apart from "lead_not_running", which the
        // plain sentence below already covers along with what to do.
        if (reason && *reason != "lead_not_running"_L1)
            return u"%1 isn\u2019t available on %2. %3"_s.arg(title, target->host.displayName(),
                                                               LeadDelivery::explain(reason));
        return u"%1 isn\u2019t running on %2. Start it above, then send your message."_s.arg(
            title, target->host.displayName());
    }
    if (leadAccepts(session)) {
        if (const auto blocking = blockingDeliveryTo(*target))
            return u"An earlier message %1 has an unknown outcome. Check its status before sending another; it is "
                   u"never sent again on its own."_s.arg(blocking->shortName());
        const qsizetype bytes = draft_.of(*target).toUtf8().size();
        if (bytes > sendLimit)
            return tooLong(bytes);
        return std::nullopt;
    }
    // Reached when the lead runs but leadAccepts is false, because sending is switched off or not
    // advertised; the session's own reason is explained.
    return u"Sending is unavailable on %1. %2"_s.arg(
        target->host.name, LeadDelivery::explain(metadataText(session, u"sendUnavailableReason"_s)));
}

// The checks follow the order of canSendTo where both have them. The special velka-main conditions
// have no sentence here, so canSendTo can refuse such a session while this returns nothing.
std::optional<QString> LeadConversationSender::foreignSendUnavailableReason(const LeadTargetResolution& resolved) const
{
    if (resolved.missing())
        return u"That conversation is not running. Start it, or attach one this computer is already reporting."_s;
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return u"More than one conversation matches. Choose a computer before sending."_s;
    if (!LeadConversationText::key(*target))
        return u"This conversation has no identity to send to yet."_s;
    if (const auto& error = runtime_.persistenceError())
        return *error;
    if (target->stale)
        return u"Waiting for this computer's next report before sending. If it stays stale, choose Verify this "
               u"connection in Settings."_s;
    if (!MainTurn::sendAction(target->session))
        return u"Sending is not offered for this conversation right now."_s;
    if (blockingForeignTurnTo(*target))
        return u"An earlier message has an unknown outcome. It is never sent again on its own."_s;
    const qsizetype bytes = draft_.of(*target).toUtf8().size();
    if (bytes > sendLimit)
        return tooLong(bytes);
    return std::nullopt;
}

// ---- Sending -------------------------------------------------------------------------------

QString LeadConversationSender::deliveryStatus(const LeadDelivery& delivery)
{
    return deliveryLabel(delivery.state) + u". "_s + delivery.state.detail();
}

// A shown delivery is looked up again at each call, so a receipt that has changed since then shows
// its new label. The stored text serves when the record is not among the present target's
// deliveries.
std::optional<QString> LeadConversationSender::status() const
{
    if (statusDelivery_) {
        for (const LeadDelivery& delivery : deliveries())
            if (delivery.id() == *statusDelivery_)
                return deliveryStatus(delivery);
    }
    return status_;
}

// Keeps the text as well as the id: the id lets status() follow the saved record, and the text
// remains if that record can no longer be found. A result from an earlier epoch is dropped.
void LeadConversationSender::showDelivery(const QUuid& ticket, const LeadDelivery& delivery)
{
    if (site_.sendEpoch() != ticket)
        return;
    status_ = deliveryStatus(delivery);
    statusDelivery_ = delivery.id();
    site_.sendChanged();
}

// The ticket and the status are both set before the site is told, so a listener that reads
// sending() and status() on that signal sees them agree.
void LeadConversationSender::begin(const QUuid& ticket, QString status)
{
    ticket_ = ticket;
    setStatus(std::move(status));
    site_.sendChanged();
}

// Clears only its own ticket. A submission that outlives a rebinding must not free a newer send
// that has put its ticket here since.
void LeadConversationSender::end(const QUuid& ticket)
{
    if (ticket_ == ticket) {
        ticket_.reset();
        site_.sendChanged();
    }
}

// An error without a description still gives the owner a full sentence, which also says that the
// draft is kept.
QString LeadConversationSender::failureStatus(const QString& description)
{
    return description.isEmpty() ? couldNotSend : description;
}

// Ends a submission after success and failure alike. The sender stays busy until the conversation
// has been read again, so the next message cannot start before that read is over.
QCoro::Task<> LeadConversationSender::finish(QUuid ticket)
{
    // The conversation read again shows what the computer made of the message.
    if (site_.sendEpoch() == ticket) {
        // The sender may be destroyed while the read is under way, and then not even end() may
        // touch its members.
        const QPointer self(this);
        co_await site_.readAfterSend();
        if (!self)
            co_return;
    }
    end(ticket);
}

void LeadConversationSender::setStatusIfCurrent(const QUuid& ticket, const QString& status)
{
    if (site_.sendEpoch() != ticket)
        return;
    setStatus(status);
    site_.sendChanged();
}

// Returns without a word when the gate refuses, since sendUnavailableReason supplies the
// explanation. Other providers branch off after the gate, so canSendTo has been applied to them
// too.
QCoro::Task<> LeadConversationSender::send()
{
    const LeadTargetResolution resolved = site_.bindForSend();
    const LeadTarget* found = resolved.resolved();
    if (!found || !canSendTo(*found))
        co_return;
    const LeadTarget target = *found;
    if (target.session.identity.provider != "ravlin-lead"_L1) {
        co_await sendAdvertisedTurn(target);
        co_return;
    }

    // Epoch, scope and text are taken before the wait. By the time the answer comes, the owner may
    // have moved to another conversation or edited the draft, and the result must be matched with
    // what was really sent.
    const QUuid ticket = site_.sendEpoch();
    const QString scope = LeadConversationDraft::scopeOf(target);
    const QString text = draft_.in(scope);
    begin(ticket, u"Sending\u2026"_s);

    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    // A failure here gives an error description instead of a saved operation; the draft is then
    // left alone, and only the status line changes.
    const auto saved = co_await runtime.submitLeadMessage(target.host, target.session.identity, text);
    if (!self)
        co_return;
    if (saved) {
        const LeadDelivery delivery(*saved);
        showDelivery(ticket, delivery);
        // The computer has the message: its draft goes, wherever the owner is now, unless edited since.
        if (taken(delivery.state))
            draft_.clearIfUnchanged(scope, text);
    } else {
        setStatusIfCurrent(ticket, failureStatus(saved.error().description()));
    }
    // Both outcomes must reach this. Without it the ticket would stay, and canSendTo would go on
    // refusing for the rest of the epoch.
    co_await finish(ticket);
}

// For sessions that are not leads: the action is the one the session advertises, not a fixed name.
// The action and key are tested again because the action's value is needed below and neither step
// works without them.
QCoro::Task<> LeadConversationSender::sendAdvertisedTurn(LeadTarget target)
{
    const auto action = MainTurn::sendAction(target.session);
    if (!action || !LeadConversationText::key(target))
        co_return;
    // A chosen main conversation goes through the owner turn or not at all; it never falls back to
    // the plain submission below. No ticket is taken on the refusing path, so there is nothing to
    // finish.
    if (site_.mainChosen()) {
        if (ownerTurn_) {
            co_await ownerTurn_->sendMainOwnerTurn(target, *action);
            co_return;
        }
        setStatus(u"This computer can't take messages for the assistant right now. Your draft is unchanged."_s);
        site_.sendChanged();
        co_return;
    }

    const QUuid ticket = site_.sendEpoch();
    const QString scope = LeadConversationDraft::scopeOf(target);
    const QString text = draft_.in(scope);
    begin(ticket, u"Sending\u2026"_s);

    RuntimeStore::Submission submission;
    submission.host = target.host;
    submission.target = target.session.identity;
    submission.action = *action;
    // The turn id comes from the report the gate was applied to, so the request names the turn the
    // owner was answering; it may be absent for providers the gate does not require it of.
    submission.expectedTurnID = target.session.turnId;
    submission.payload = JSONValue::objectOf({{u"text"_s, JSONValue(text)}});
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self)
        co_return;
    if (saved) {
        // Unlike in send(), both the status and the clearing of the draft depend on the epoch, so
        // after a rebinding the old conversation's draft is kept.
        if (site_.sendEpoch() == ticket) {
            const auto& receipt = saved->receipt;
            // Stricter than for a lead message: an accepted turn does not yet count as delivered
            // and its draft stays, whereas taken() lets an accepted lead message clear it.
            if (!receipt || receipt->state == RuntimeOperationState::accepted ||
                receipt->state == RuntimeOperationState::uncertain) {
                setStatus(u"The outcome is not confirmed. Your draft is unchanged, and it is not sent again on "
                              u"its own."_s);
            } else if (receipt->acknowledged()) {
                setStatus(u"Sent. The conversation will show it after this computer reports it."_s);
                draft_.clearIfUnchanged(scope, text);
            } else if (receipt->reason) {
                // Any other state is a refusal. A reason is explained when the receipt carries
                // one, and the general sentence stands in for it otherwise.
                setStatus(u"Not sent. "_s + LeadDelivery::explain(receipt->reason));
            } else {
                setStatus(u"Not sent. Your draft is unchanged."_s);
            }
            site_.sendChanged();
        }
    } else {
        setStatusIfCurrent(ticket, failureStatus(saved.error().description()));
    }
    co_await finish(ticket);
}

// Asks the store to settle one saved operation with its computer, without submitting the text
// again here. It does nothing during a send, whose status line it would otherwise replace.
QCoro::Task<> LeadConversationSender::checkDelivery(QString operationID)
{
    const LeadTargetResolution resolved = site_.sendResolution();
    const LeadTarget* found = resolved.resolved();
    if (!found || sending())
        co_return;
    const Host host = found->host;
    const QUuid ticket = site_.sendEpoch();
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    co_await runtime.reconcile(operationID, host);
    // The existence test comes first, as the epoch is read through a member. After a rebinding the
    // answer is not shown, because it concerns a conversation no longer on view.
    if (!self || site_.sendEpoch() != ticket)
        co_return;
    // The list is read again after the wait, so the delivery carries the reconciled receipt. An id
    // that is not a lead message of this target matches nothing, and the status stays as it was.
    for (const LeadDelivery& delivery : deliveries())
        if (delivery.id() == operationID) {
            showDelivery(ticket, delivery);
            break;
        }
}

} // namespace pelorin
