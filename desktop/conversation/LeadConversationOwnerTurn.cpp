/*
 * Takes the owner's draft through three steps in fixed order: save it in the outbox under an id,
 * get the computer's receipt for that id, then submit one turn to the main session under the
 * receipt's id. A repeated press resumes from whatever the outbox already holds instead of
 * starting a second request. The sender can be destroyed, or bound to another conversation, during
 * an await, so the code checks a QPointer before touching it and reports outcomes against the
 * epoch taken at the start. The draft is cleared only once the turn is acknowledged and the outbox
 * has recorded that.
 */
#include "desktop/conversation/LeadConversationOwnerTurn.h"

#include "base/FaultPoints.h"
#include "client/networking/MainOwnerRequestSubmitting.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationDraft.h"
#include "desktop/conversation/LeadConversationSender.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainOwnerClassification.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Seconds between 1970 and 2001, the outbox's epoch.
constexpr double outboxEpochOffset = 978'307'200.0;

// Checked after the outbox send and after the runtime submit; if it does not pass, the turn
// returns there without setting a status or ending the sender's ticket.
constexpr auto pointAnswered = "owner-turn.answered";

} // namespace

// The factory may be empty, which sendMainOwnerTurn answers with a status. The clock may not:
// now_() is called unchecked, and an empty std::function throws.
LeadConversationOwnerTurn::LeadConversationOwnerTurn(LeadConversationSender& sender, RuntimeStore& runtime,
                                                     LeadConversationDraft& draft, OwnerOutbox& outbox,
                                                     MakeOwnerRequestAPI makeOwnerRequestAPI, Clock now)
    : sender_(sender),
      runtime_(runtime),
      draft_(draft),
      outbox_(outbox),
      makeOwnerRequestAPI_(std::move(makeOwnerRequestAPI)),
      now_(std::move(now))
{
}

// Both arguments are taken by value because the coroutine goes on using them after its awaits,
// when the caller's own objects may be gone.
QCoro::Task<> LeadConversationOwnerTurn::sendMainOwnerTurn(LeadTarget target, QString action)
{
    const QUuid ticket = sender_.epoch();
    const QString draftScope = LeadConversationDraft::scopeOf(target);
    const QString scope = LeadConversationText::ownerRequestScope(draftScope);
    // Fixed for the whole turn: the same words are matched, staged, sent and finally given to
    // clearIfUnchanged, so what the owner types during an await is not mistaken for what was sent.
    const QString text = draft_.in(draftScope);
    OwnerOutbox& outbox = outbox_;
    sender_.begin(ticket, u"Saving request\u2026"_s);

    // The sender owns this turn, so while it lives the turn does too.
    const QPointer<LeadConversationSender> self(&sender_);
    // Must be awaited in place, since its captures and the description live in the calling frame.
    // It does not end the ticket: readAgain() can outlast the sender, so each caller checks self
    // first and then ends it.
    const auto failed = [&](const QString& description) -> QCoro::Task<> {
        sender_.setStatusIfCurrent(ticket, description.isEmpty()
                                               ? u"The outcome on the assistant's side is unconfirmed. Your draft "
                                                 u"is unchanged."_s
                                               : description);
        if (sender_.current(ticket))
            co_await sender_.readAgain();
    };

    const std::shared_ptr<MainOwnerRequestSubmitting> requests =
        makeOwnerRequestAPI_ ? makeOwnerRequestAPI_(target.host) : nullptr;
    // An unset factory and one that returns null end alike, before anything is staged. No await
    // has happened since the ticket was taken, so the status needs no check against it.
    if (!requests) {
        sender_.setStatus(u"The computer can't take messages for the assistant right now. Your draft is unchanged."_s);
        sender_.end(ticket);
        sender_.changed();
        co_return;
    }

    // The same words not yet settled go out under the id they were saved with; the saved requests
    // are read first, so a press right after a start never stages them twice.
    std::optional<QString> id;
    outbox.load(scope);
    const auto saved = outbox.entries(scope);
    // Goes from the last entry back, so of two unsettled entries with the same words the later one
    // is reused. Settled entries are passed over: repeating words whose request is finished makes
    // a new request.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        if (LeadConversationText::same(it->request.text, text) && !it->settled()) {
            id = it->request.clientRequestId;
            break;
        }
    if (!id) {
        Expected<OwnerComposition, OwnerOutboxError> composition = Unexpected{OwnerOutboxError::storage};
        if (!stepSurvived([&] {
                // The scope's composition may still hold other words than the draft; it is then
                // edited to match, so that the text staged below and the composition it names
                // agree.
                composition = outbox.composition(scope, OwnerComposerKind::chat, text);
                if (composition && !LeadConversationText::same(composition->text, text))
                    composition = outbox.editComposition(scope, OwnerComposerKind::chat, text);
            }))
            co_return;
        if (!composition) {
            co_await failed(ownerOutboxErrorDescription(composition.error()));
            if (self)
                sender_.end(ticket);
            co_return;
        }
        Expected<QString, OwnerOutboxError> staged = Unexpected{OwnerOutboxError::storage};
        if (!stepSurvived([&] { staged = outbox.stage(scope, text, {}, std::nullopt, composition->id); }))
            co_return;
        if (!staged) {
            co_await failed(ownerOutboxErrorDescription(staged.error()));
            if (self)
                sender_.end(ticket);
            co_return;
        }
        id = *staged;
    }

    // An earlier press may already have obtained the receipt, for instance when the runtime's
    // outcome stayed uncertain. Then the send is skipped and only the turn is submitted again.
    std::optional<OwnerRequestReceipt> receipt;
    for (const OwnerOutboxEntry& entry : outbox.entries(scope))
        if (entry.request.clientRequestId == *id) {
            receipt = entry.receipt;
            break;
        }
    if (!receipt) {
        // Named, not a temporary of the await: gcc may destroy such a temporary twice.
        OwnerDispatch dispatch = ownerDispatchThrough(requests);
        receipt = co_await outbox.send(scope, *id, std::move(dispatch));
        if (!self || !faultPointPassed(pointAnswered))
            co_return;
    }
    if (!receipt) {
        // A computer without the route (404) cannot take the words again until it is updated.
        bool updateNeeded = false;
        // The send returns just a receipt or nothing, so the reason for a missing one is read from
        // the state left on the entry.
        for (const OwnerOutboxEntry& entry : outbox.entries(scope))
            if (entry.request.clientRequestId == *id)
                updateNeeded = entry.state == OwnerOutboxEntry::State::updateRequired;
        sender_.setStatusIfCurrent(ticket, updateNeeded
                                               ? u"Request saved locally; the computer needs an update before it "
                                                 u"can take it. Once it is updated, send the same words again; the "
                                                 u"computer keeps them as one request."_s
                                               : u"Request saved locally; the computer's receipt is unconfirmed. "
                                                 u"Send the same words again to retry; the computer keeps them as "
                                                 u"one request."_s);
        sender_.end(ticket);
        co_return;
    }
    // The conversation changed while the computer answered, so no turn is submitted to the main
    // session the owner has left.
    if (!sender_.current(ticket)) {
        sender_.end(ticket);
        co_return;
    }
    // Built only to get its title for the status line and never stored. The clock's milliseconds
    // become seconds since 2001: 978307260000 gives 978307260.0 - 978307200.0 = 60.0.
    OwnerOutboxEntry shown;
    shown.request = OwnerSubmitRequest{*id, text, {}, std::nullopt};
    shown.createdAt = double(now_().toMSecsSinceEpoch()) / 1000.0 - outboxEpochOffset;
    shown.state = OwnerOutboxEntry::State::accepted;
    shown.receipt = receipt;
    sender_.setStatus(shown.title() + u". Sending to the assistant\u2026"_s);
    sender_.changed();

    RuntimeStore::Submission submission;
    submission.host = target.host;
    submission.target = target.session.identity;
    submission.action = action;
    submission.expectedTurnID = target.session.turnId;
    submission.payload = JSONValue::objectOf(
        {{u"text"_s, JSONValue(MainOwnerClassification::prompt(receipt->id, text, receipt->projectId,
                                                               receipt->message.attachmentPaths.value_or(
                                                                   std::vector<QString>{})))}});
    // Derived from the receipt, so a repeated press submits under the same operation id.
    // reconcileOwnerRequests lower-cases the receipt's id in the same way to find this operation
    // again.
    submission.operationID = receipt->id.toLower();
    RuntimeStore& runtime = runtime_;
    const auto turn = co_await runtime.submit(std::move(submission));
    if (!self || !faultPointPassed(pointAnswered))
        co_return;
    // The entry is marked neither forwarded nor refused here, and the draft stays.
    if (!turn) {
        co_await failed(turn.error().description());
        if (self)
            sender_.end(ticket);
        co_return;
    }
    if (!sender_.current(ticket)) {
        sender_.end(ticket);
        co_return;
    }
    // With no receipt, or one merely accepted or uncertain, nothing is marked and the draft is
    // kept, so the same words can still resume this request.
    const auto& runtimeReceipt = turn->receipt;
    if (!runtimeReceipt || runtimeReceipt->state == RuntimeOperationState::accepted ||
        runtimeReceipt->state == RuntimeOperationState::uncertain) {
        sender_.setStatus(u"Saved on this computer; the assistant's outcome is not confirmed. Check the message's "
                          u"status above."_s);
    } else {
        // Applied or refused, the turn's outcome is final and kept on the request: handed on, or
        // settled so that it makes room in the outbox.
        const bool handedOn = runtimeReceipt->acknowledged();
        std::optional<OwnerOutboxError> failure;
        if (!stepSurvived([&] {
                failure = handedOn ? outbox.markForwarded(scope, *id) : outbox.markTurnRefused(scope, *id);
            }))
            co_return;
        if (failure) {
            co_await failed(ownerOutboxErrorDescription(*failure));
            if (self)
                sender_.end(ticket);
            co_return;
        }
        // Reached only after the outbox recorded the outcome. A refused turn leaves the words in
        // the draft.
        if (handedOn) {
            draft_.clearIfUnchanged(draftScope, text);
            sender_.setStatus(u"Saved on this computer and sent to the assistant. It hasn't been picked up yet."_s);
        } else if (runtimeReceipt->reason) {
            sender_.setStatus(u"Request saved. Main did not accept the turn: "_s +
                              LeadDelivery::explain(runtimeReceipt->reason));
        } else {
            sender_.setStatus(u"Request saved; main did not accept the turn."_s);
        }
    }
    sender_.changed();
    co_await sender_.readAgain();
    // readAgain() suspends, so the sender may be gone by now; the ticket is ended last, after the
    // new state has been read.
    if (self)
        sender_.end(ticket);
}

} // namespace pelorin
