#include "desktop/conversation/LeadConversationStore.h"

#include "base/FaultPoints.h"
#include "client/networking/MainOwnerRequestSubmitting.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainOwnerClassification.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Seconds between 1970 and 2001, the outbox's epoch.
constexpr double outboxEpochOffset = 978'307'200.0;

constexpr auto pointAnswered = "owner-turn.answered";

} // namespace

QCoro::Task<> LeadConversationStore::sendMainOwnerTurn(LeadTarget target, QString action)
{
    const QUuid ticket = epoch_;
    const QString draftScope = LeadConversationText::draftScope(target.host, target.session.identity.nativeId);
    const QString scope = LeadConversationText::ownerRequestScope(draftScope);
    const QString text = runtime_.draft(draftScope);
    OwnerOutbox& outbox = *ownerOutbox_;
    sendingTicket_ = ticket;
    sendStatus_ = u"Saving request\u2026"_s;
    publish();

    const QPointer self(this);
    const auto failed = [&](const QString& description) -> QCoro::Task<> {
        setStatusIfCurrent(ticket, description.isEmpty()
                                       ? u"The outcome on the assistant's side is unconfirmed. Your draft is "
                                         u"unchanged."_s
                                       : description);
        if (epoch_ == ticket)
            co_await refreshLatest(true);
    };

    const std::shared_ptr<MainOwnerRequestSubmitting> requests =
        makeOwnerRequestAPI_ ? makeOwnerRequestAPI_(target.host) : nullptr;
    if (!requests) {
        sendStatus_ = u"The computer can't take messages for the assistant right now. Your draft is unchanged."_s;
        endSend(ticket);
        publish();
        co_return;
    }

    // The same words not yet settled go out under the id they were saved with; the saved requests
    // are read first, so a press right after a start never stages them twice.
    std::optional<QString> id;
    outbox.load(scope);
    const auto saved = outbox.entries(scope);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        if (LeadConversationText::same(it->request.text, text) && !it->settled()) {
            id = it->request.clientRequestId;
            break;
        }
    if (!id) {
        Expected<OwnerComposition, OwnerOutboxError> composition = Unexpected{OwnerOutboxError::storage};
        if (!stepSurvived([&] {
                composition = outbox.composition(scope, OwnerComposerKind::chat, text);
                if (composition && !LeadConversationText::same(composition->text, text))
                    composition = outbox.editComposition(scope, OwnerComposerKind::chat, text);
            }))
            co_return;
        if (!composition) {
            co_await failed(ownerOutboxErrorDescription(composition.error()));
            if (self)
                endSend(ticket);
            co_return;
        }
        Expected<QString, OwnerOutboxError> staged = Unexpected{OwnerOutboxError::storage};
        if (!stepSurvived([&] { staged = outbox.stage(scope, text, {}, std::nullopt, composition->id); }))
            co_return;
        if (!staged) {
            co_await failed(ownerOutboxErrorDescription(staged.error()));
            if (self)
                endSend(ticket);
            co_return;
        }
        id = *staged;
    }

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
        for (const OwnerOutboxEntry& entry : outbox.entries(scope))
            if (entry.request.clientRequestId == *id)
                updateNeeded = entry.state == OwnerOutboxEntry::State::updateRequired;
        setStatusIfCurrent(ticket, updateNeeded
                                       ? u"Request saved locally; the computer needs an update before it can take "
                                         u"it. Once it is updated, send the same words again; the computer keeps "
                                         u"them as one request."_s
                                       : u"Request saved locally; the computer's receipt is unconfirmed. Send the "
                                         u"same words again to retry; the computer keeps them as one request."_s);
        endSend(ticket);
        co_return;
    }
    if (epoch_ != ticket) {
        endSend(ticket);
        co_return;
    }
    OwnerOutboxEntry shown;
    shown.request = OwnerSubmitRequest{*id, text, {}, std::nullopt};
    shown.createdAt = double(now_().toMSecsSinceEpoch()) / 1000.0 - outboxEpochOffset;
    shown.state = OwnerOutboxEntry::State::accepted;
    shown.receipt = receipt;
    sendStatus_ = shown.title() + u". Sending to the assistant\u2026"_s;
    publish();

    RuntimeStore::Submission submission;
    submission.host = target.host;
    submission.target = target.session.identity;
    submission.action = action;
    submission.expectedTurnID = target.session.turnId;
    submission.payload = JSONValue::objectOf(
        {{u"text"_s, JSONValue(MainOwnerClassification::prompt(receipt->id, text, receipt->projectId,
                                                               receipt->message.attachmentPaths.value_or(
                                                                   std::vector<QString>{})))}});
    submission.operationID = receipt->id.toLower();
    RuntimeStore& runtime = runtime_;
    const auto turn = co_await runtime.submit(std::move(submission));
    if (!self || !faultPointPassed(pointAnswered))
        co_return;
    if (!turn) {
        co_await failed(turn.error().description());
        if (self)
            endSend(ticket);
        co_return;
    }
    if (epoch_ != ticket) {
        endSend(ticket);
        co_return;
    }
    const auto& runtimeReceipt = turn->receipt;
    if (!runtimeReceipt || runtimeReceipt->state == RuntimeOperationState::accepted ||
        runtimeReceipt->state == RuntimeOperationState::uncertain) {
        sendStatus_ = u"Saved on this computer; the assistant's outcome is not confirmed. Check the message's status "
                      u"above."_s;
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
                endSend(ticket);
            co_return;
        }
        if (handedOn) {
            if (runtime_.draft(draftScope) == text)
                runtime_.setDraft(QString(), draftScope);
            sendStatus_ = u"Saved on this computer and sent to the assistant. It hasn't been picked up yet."_s;
        } else if (runtimeReceipt->reason) {
            sendStatus_ =
                u"Request saved. Main did not accept the turn: "_s + LeadDelivery::explain(runtimeReceipt->reason);
        } else {
            sendStatus_ = u"Request saved; main did not accept the turn."_s;
        }
    }
    publish();
    co_await refreshLatest(true);
    if (self)
        endSend(ticket);
}

} // namespace pelorin
