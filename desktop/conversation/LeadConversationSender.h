#pragma once

#include "client/models/LeadDelivery.h"
#include "client/models/LeadTarget.h"
#include "client/models/SavedRuntimeOperation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class LeadConversationDraft;
class LeadConversationOwnerTurn;
class MainOwnerRequestSubmitting;
class OwnerOutbox;
class RuntimeStore;

// What the sending reads of the conversation it sends in, and what it tells that conversation.
class LeadConversationSendSite {
public:
    virtual ~LeadConversationSendSite() = default;
    // Binds to the owner's choice as it stands now, as a press of Send does, and resolves it.
    virtual LeadTargetResolution bindForSend() = 0;
    virtual LeadTargetResolution sendResolution() const = 0;
    // Another one at each rebinding: an outcome is shown only in the conversation it was sent in.
    virtual const QUuid& sendEpoch() const = 0;
    virtual bool mainChosen() const = 0;
    virtual bool computerChosen() const = 0;
    virtual bool assistantCanRun() const = 0;
    // Reads the conversation again, so it shows what the computer made of a message.
    virtual QCoro::Task<> readAfterSend() = 0;
    virtual void sendChanged() = 0;
};

// The composer's way to the computer: the gate that says whether the draft may go now and why
// not, the one send under way, its status line, and the lead's delivered messages.
class LeadConversationSender final : public QObject {
public:
    using Clock = std::function<QDateTime()>;
    using MakeOwnerRequestAPI = std::function<std::shared_ptr<MainOwnerRequestSubmitting>(const Host&)>;

    // All but `ownerOutbox` must outlive this; without an outbox or an owner-request client a
    // main agent takes no messages. Does no input or output.
    LeadConversationSender(LeadConversationSendSite& site, RuntimeStore& runtime, LeadConversationDraft& draft,
                           OwnerOutbox* ownerOutbox, MakeOwnerRequestAPI makeOwnerRequestAPI, Clock now);
    ~LeadConversationSender() override;

    // ---- Gate ------------------------------------------------------------------------------
    bool sending() const;
    bool canSend() const;
    std::optional<QString> sendUnavailableReason() const;
    // The lead's saved messages to the bound conversation, oldest first.
    std::vector<LeadDelivery> deliveries() const;
    // Every one not yet acknowledged, and the last three acknowledged.
    std::vector<LeadDelivery> openDeliveries() const;
    std::optional<LeadDelivery> blockingDelivery() const;

    // ---- Sending ---------------------------------------------------------------------------
    // Sends the draft once, as the gate allows; the outcome is the status line.
    QCoro::Task<> send();
    // Reads one sent lead message's outcome again by its id; never sends.
    QCoro::Task<> checkDelivery(QString operationID);
    const std::optional<QUuid>& ticket() const { return ticket_; }
    // The conversation's epoch, as a send's ticket; whether the conversation is still that one.
    const QUuid& epoch() const { return site_.sendEpoch(); }
    bool current(const QUuid& ticket) const { return site_.sendEpoch() == ticket; }
    // The conversation changed, or is read again after a send.
    void changed() { site_.sendChanged(); }
    QCoro::Task<> readAgain() { return site_.readAfterSend(); }
    // The send of `ticket` began, showing `status`; it ended.
    void begin(const QUuid& ticket, QString status);
    void end(const QUuid& ticket);

    // ---- Status line -----------------------------------------------------------------------
    // A line about a sent message follows that message's state, so it never tells less than the
    // message's card.
    std::optional<QString> status() const;
    void setStatus(std::optional<QString> status)
    {
        status_ = std::move(status);
        statusDelivery_.reset();
    }
    // Shown only while the conversation is still the one of `ticket`.
    void setStatusIfCurrent(const QUuid& ticket, const QString& status);
    static QString failureStatus(const QString& description);

private:
    bool canSendTo(const LeadTarget& target) const;
    QCoro::Task<> sendAdvertisedTurn(LeadTarget target);
    // Reads the conversation again if it is still the one sent to, then ends the send.
    QCoro::Task<> finish(QUuid ticket);
    static QString deliveryStatus(const LeadDelivery& delivery);
    // The line about `delivery`, while the conversation is still the one of `ticket`.
    void showDelivery(const QUuid& ticket, const LeadDelivery& delivery);
    std::optional<LeadDelivery> blockingDeliveryTo(const LeadTarget& target) const;
    std::optional<SavedRuntimeOperation> blockingForeignTurnTo(const LeadTarget& target) const;
    std::optional<QString> foreignSendUnavailableReason(const LeadTargetResolution& resolved) const;

    LeadConversationSendSite& site_;
    RuntimeStore& runtime_;
    LeadConversationDraft& draft_;
    std::unique_ptr<LeadConversationOwnerTurn> ownerTurn_;
    std::optional<QUuid> ticket_;
    std::optional<QString> status_;
    // The sent message the line is about, by its operation id.
    std::optional<QString> statusDelivery_;
};

} // namespace pelorin
