#pragma once

#include "client/models/LeadTarget.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace pelorin {

class LeadConversationDraft;
class LeadConversationSender;
class MainOwnerRequestSubmitting;
class OwnerOutbox;
class RuntimeStore;

// The owner's message to a chosen main agent: saved in the owner outbox as one request, taken by
// the computer under that request's id, and only then handed to the main session as one turn.
class LeadConversationOwnerTurn {
public:
    using Clock = std::function<QDateTime()>;
    using MakeOwnerRequestAPI = std::function<std::shared_ptr<MainOwnerRequestSubmitting>(const Host&)>;

    // The sender owns this and is all it knows of the conversation; the rest must outlive it.
    LeadConversationOwnerTurn(LeadConversationSender& sender, RuntimeStore& runtime, LeadConversationDraft& draft,
                              OwnerOutbox& outbox, MakeOwnerRequestAPI makeOwnerRequestAPI, Clock now);

    // Sends the target's draft with `action`; the outcome is the sender's status line.
    QCoro::Task<> sendMainOwnerTurn(LeadTarget target, QString action);

private:
    LeadConversationSender& sender_;
    RuntimeStore& runtime_;
    LeadConversationDraft& draft_;
    OwnerOutbox& outbox_;
    MakeOwnerRequestAPI makeOwnerRequestAPI_;
    Clock now_;
};

} // namespace pelorin
