#pragma once

#include "client/core/async/Clock.h"
#include "client/models/LeadTarget.h"
#include "client/store/OwnerOutboxDocument.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class LeadConversationSender;
class MainOwnerRequestSubmitting;
class OwnerOutbox;
class RuntimeStore;

// What the owner requests read of the conversation they belong to, and what they tell it.
class LeadConversationRequestSite {
public:
    virtual ~LeadConversationRequestSite() = default;
    virtual LeadTargetResolution requestResolution() const = 0;
    // Where the conversation's owner requests are kept in the outbox.
    virtual std::optional<QString> requestScope() const = 0;
    // Another one at each rebinding: an answer is shown only in the conversation it was asked in.
    virtual const QUuid& requestEpoch() const = 0;
    // What spaces the passes, so a wall clock set back holds nothing up.
    virtual MonotonicClock::time_point requestNow() const = 0;
    virtual void requestsChanged() = 0;
};

// The main conversation's saved owner requests: the ten newest listed, the owner's check of one,
// and the two passes at the start of a latest-history refresh, one over the held requests and one
// over the computer's owner-request queue. Outcomes are the sender's status line.
class LeadConversationRequests final : public QObject {
public:
    using MakeOwnerRequestAPI = std::function<std::shared_ptr<MainOwnerRequestSubmitting>(const Host&)>;

    // All but `ownerOutbox` must outlive this; `ownerOutbox` and `makeOwnerRequestAPI` may be none.
    // Does no input or output.
    LeadConversationRequests(LeadConversationRequestSite& site, RuntimeStore& runtime, LeadConversationSender& sender,
                             OwnerOutbox* ownerOutbox, MakeOwnerRequestAPI makeOwnerRequestAPI);
    ~LeadConversationRequests() override;

    // The ten newest saved owner requests of this conversation, newest first.
    std::vector<OwnerOutboxEntry> ownerRequests() const;
    // The owner's check of one saved request, by its client request id: reads its receipt again
    // (or asks the computer to settle a forwarded, held one); never posts the request again.
    QCoro::Task<> checkOwnerRequest(QString id);

    // A pass over held requests and one over the computer's owner-request queue, for `scope` of
    // `target`, under the epoch `ticket`; each runs at most once per 6 s for one scope.
    QCoro::Task<> reconcileOwnerRequests(LeadTarget target, QString scope, QUuid ticket);
    QCoro::Task<> enqueueCapturedRequests(LeadTarget target, QString scope, QUuid ticket);
    // The next pass over held requests runs at once, not after the usual spacing.
    void checkHeldRequestsNext() { ownerDecisionCheck_.reset(); }

private:
    struct OwnerPassCheck {
        QString scope;
        MonotonicClock::time_point at;
    };
    // Whether a pass of the kind may run now for the scope, after one of that scope or of another;
    // one that may counts as made from now.
    enum class OwnerPass { notDue, sameScope, newScope };
    OwnerPass ownerPassDue(std::optional<OwnerPassCheck>& check, const QString& scope);
    QCoro::Task<> settleHeldDecision(std::shared_ptr<MainOwnerRequestSubmitting> requests, QString scope,
                                     OwnerOutboxEntry entry, QUuid ticket);

    LeadConversationRequestSite& site_;
    RuntimeStore& runtime_;
    LeadConversationSender& sender_;
    OwnerOutbox* ownerOutbox_ = nullptr;
    MakeOwnerRequestAPI makeOwnerRequestAPI_;
    std::optional<OwnerPassCheck> ownerDecisionCheck_;
    qint64 ownerDecisionOffset_ = 0;
    std::optional<OwnerPassCheck> ownerQueueCheck_;
    // Where the next pass over a conversation's queue begins, by scope: a pass that outlives a
    // rebind moves on in its own computer's sequence, never in another's.
    std::map<QString, qint64> ownerQueueCursors_;
};

} // namespace pelorin
