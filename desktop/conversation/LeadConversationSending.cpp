/*
 * Sends the composer's draft to the bound conversation and turns the answer into one status line.
 * send() binds, checks the gate and splits by provider: one goes through submitLeadMessage, the
 * rest through sendAdvertisedTurn, which submits the session's own action or hands over to
 * sendMainOwnerTurn. The epoch read at the start is the send's ticket, and an outcome is shown
 * only while epoch_ still equals it. Each direct submission runs beginSend, the awaited call, then
 * finishSend, in that order.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The visitor has one overload per state and no catch-all, so a state added to the variant without
// a label here does not compile.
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

// Decides whether a draft may be cleared. Uncertain, Rejected and Unconfirmed give false, so after
// those the owner keeps the text.
bool taken(const LeadDeliveryState& state)
{
    return std::holds_alternative<LeadDeliveryState::Accepted>(state.value) ||
           std::holds_alternative<LeadDeliveryState::Queued>(state.value) ||
           std::holds_alternative<LeadDeliveryState::Acknowledged>(state.value);
}

const QString couldNotSend = u"This message could not be sent. Your draft is unchanged."_s;

} // namespace

// The label and the state's own detail form one line: Queued with the detail "X" reads "Queued.
// X".
QString LeadConversationStore::deliveryStatus(const LeadDelivery& delivery)
{
    return deliveryLabel(delivery.state) + u". "_s + delivery.state.detail();
}

void LeadConversationStore::beginSend(const QUuid& ticket)
{
    sendingTicket_ = ticket;
    sendStatus_ = u"Sending\u2026"_s;
    publish();
}

void LeadConversationStore::endSend(const QUuid& ticket)
{
    // A send that ends late must not clear the mark of a newer one, so the ticket is compared
    // before the reset.
    if (sendingTicket_ == ticket) {
        sendingTicket_.reset();
        publish();
    }
}

QString LeadConversationStore::failureStatus(const QString& description)
{
    return description.isEmpty() ? couldNotSend : description;
}

// Takes the ticket by value, because the coroutine still needs it after the refresh suspends. If
// the conversation was rebound meanwhile, the refresh is skipped but the send is still ended;
// otherwise sendingTicket_ would stay set.
QCoro::Task<> LeadConversationStore::finishSend(QUuid ticket)
{
    // The conversation read again shows what the computer made of the message.
    if (epoch_ == ticket) {
        // The store can be destroyed while the refresh is suspended, so no member may be touched
        // afterwards until self is checked.
        const QPointer self(this);
        co_await refreshLatest(true);
        if (!self)
            co_return;
    }
    endSend(ticket);
}

void LeadConversationStore::setStatusIfCurrent(const QUuid& ticket, const QString& status)
{
    if (epoch_ != ticket)
        return;
    sendStatus_ = status;
    publish();
}

QCoro::Task<> LeadConversationStore::send()
{
    // Binding comes before the gate and before epoch_ is read, so the check, the target and the
    // ticket all belong to the same binding.
    bind();
    if (!canSend())
        co_return;
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* found = resolved.resolved();
    if (!found)
        co_return;
    // Copied out of the resolution, so the send keeps addressing this target even if the owner
    // selects another one during the await.
    const LeadTarget target = *found;
    if (target.session.identity.provider != "ravlin-lead"_L1) {
        co_await sendAdvertisedTurn(target);
        co_return;
    }

    const QUuid ticket = epoch_;
    const QString scope = LeadConversationText::draftScope(target.host, target.session.identity.nativeId);
    // The text is captured once and compared with the draft after the await, which is how an edit
    // made in the meantime is noticed.
    const QString text = runtime_.draft(scope);
    beginSend(ticket);

    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submitLeadMessage(target.host, target.session.identity, text);
    if (!self)
        co_return;
    if (saved) {
        const LeadDelivery delivery(*saved);
        setStatusIfCurrent(ticket, deliveryStatus(delivery));
        // The computer has the message: its draft goes, wherever the owner is now, unless edited since.
        if (taken(delivery.state) && runtime_.draft(scope) == text)
            runtime_.setDraft(QString(), scope);
    } else {
        setStatusIfCurrent(ticket, failureStatus(saved.error().description()));
    }
    co_await finishSend(ticket);
}

// Submits the action that MainTurn::sendAction finds for this session. Without an action it
// returns silently, with no status and no send begun. With a main agent chosen, the message goes
// through the owner outbox or not at all; it never falls through to the plain submission below.
QCoro::Task<> LeadConversationStore::sendAdvertisedTurn(LeadTarget target)
{
    const auto action = MainTurn::sendAction(target.session);
    if (!action || !key())
        co_return;
    if (mainChoice_) {
        if (ownerOutbox_ && makeOwnerRequestAPI_) {
            co_await sendMainOwnerTurn(target, *action);
            co_return;
        }
        sendStatus_ = u"This computer can't take messages for the assistant right now. Your draft is unchanged."_s;
        publish();
        co_return;
    }

    const QUuid ticket = epoch_;
    const QString scope = LeadConversationText::draftScope(target.host, target.session.identity.nativeId);
    const QString text = runtime_.draft(scope);
    beginSend(ticket);

    RuntimeStore::Submission submission;
    submission.host = target.host;
    submission.target = target.session.identity;
    submission.action = *action;
    // The turn id and the action come from the same copy of the session, so the request describes
    // one observed state.
    submission.expectedTurnID = target.session.turnId;
    submission.payload = JSONValue::objectOf({{u"text"_s, JSONValue(text)}});
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self)
        co_return;
    if (saved) {
        if (epoch_ == ticket) {
            const auto& receipt = saved->receipt;
            // Accepted counts as unconfirmed here, unlike in taken() for lead messages: the draft
            // is cleared only on an acknowledged receipt. A missing receipt is tested first, since
            // the branches after it dereference the receipt.
            if (!receipt || receipt->state == RuntimeOperationState::accepted ||
                receipt->state == RuntimeOperationState::uncertain) {
                sendStatus_ = u"The outcome is not confirmed. Your draft is unchanged, and it is not sent again on "
                              u"its own."_s;
            } else if (receipt->acknowledged()) {
                sendStatus_ = u"Sent. The conversation will show it after this computer reports it."_s;
                if (runtime_.draft(scope) == text)
                    runtime_.setDraft(QString(), scope);
            } else if (receipt->reason) {
                sendStatus_ = u"Not sent. "_s + LeadDelivery::explain(receipt->reason);
            } else {
                sendStatus_ = u"Not sent. Your draft is unchanged."_s;
            }
            publish();
        }
    } else {
        setStatusIfCurrent(ticket, failureStatus(saved.error().description()));
    }
    co_await finishSend(ticket);
}

// Does nothing while a send is under way, so it cannot overwrite that send's status. The result of
// reconcile is not used; the new state is read from deliveries() afterwards, and if no delivery
// has this id the status line stays as it was.
QCoro::Task<> LeadConversationStore::checkDelivery(QString operationID)
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* found = resolved.resolved();
    if (!found || sending())
        co_return;
    const Host host = found->host;
    const QUuid ticket = epoch_;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    co_await runtime.reconcile(operationID, host);
    if (!self || epoch_ != ticket)
        co_return;
    for (const LeadDelivery& delivery : deliveries())
        if (delivery.id() == operationID) {
            sendStatus_ = deliveryStatus(delivery);
            publish();
            break;
        }
}

} // namespace pelorin
