#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/LeadTarget.h"
#include "client/models/LeadTranscript.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/store/OwnerOutboxDocument.h"
#include "desktop/conversation/MainOwnerClassification.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

class MainOwnerRequestSubmitting;
class OwnerOutbox;
class RuntimeStore;

// What the owner's evidence reads of the conversation whose messages it proves.
class LeadConversationEvidenceSite {
public:
    virtual ~LeadConversationEvidenceSite() = default;
    virtual LeadTargetResolution evidenceResolution() const = 0;
    // Where the conversation's owner requests are kept in the outbox.
    virtual std::optional<QString> evidenceScope() const = 0;
    // Another one at each rebinding: an answer is learnt only for the conversation it was asked for.
    virtual const QUuid& evidenceEpoch() const = 0;
};

// The owner's display evidence of a main conversation: which shown messages the saved owner turns
// prove the owner sent, which classification prompts and replies stay hidden without proof, and
// the receipts read back to prove them.
class LeadConversationEvidence final : public QObject {
public:
    using MakeOwnerRequestAPI = std::function<std::shared_ptr<MainOwnerRequestSubmitting>(const Host&)>;

    static constexpr std::size_t ownerPromptDigestLimit = 400;
    static constexpr int receiptReadsPerPass = 20;

    // All but `ownerOutbox` must outlive this; `ownerOutbox` and `makeOwnerRequestAPI` may be none.
    // Does no input or output.
    LeadConversationEvidence(LeadConversationEvidenceSite& site, RuntimeStore& runtime, OwnerOutbox* ownerOutbox,
                             MakeOwnerRequestAPI makeOwnerRequestAPI);
    ~LeadConversationEvidence() override;

    // Everything learnt is dropped with the binding.
    void rebind();
    // Forgets verified messages the transcript no longer holds.
    void keepOnly(const std::vector<LeadHistoryMessage>& messages);

    // Before a page of the main conversation is merged: reads back, one at a time and at most 20,
    // the receipts of prompts the page shows that nothing saved here proves yet, and remembers
    // each prompt a receipt proves by its digest. Stores nothing once the conversation changed.
    QCoro::Task<> hydrate(LeadHistoryResponse page, LeadTarget target, QUuid ticket, CancellationToken token);
    // The saved owner turn that proves this message was sent for an owner request, if any.
    std::optional<MainOwnerDisplayEvidence> ownerDisplayEvidence(const LeadHistoryMessage& message) const;
    // A classification prompt or reply without proof, to be hidden behind a notice.
    bool isUnverifiedOwnerClassification(const LeadHistoryMessage& message, const std::set<QString>& userTexts) const;
    // The message as the transcript shows it; marks it as the owner's verified words or not.
    LeadHistoryMessage ownerDisplayed(const LeadHistoryMessage& message, const std::set<QString>& userTexts);
    // Every message of a main conversation's page so, reading the saved turns and the outbox once;
    // other pages as they came.
    LeadHistoryResponse ownerDisplayedPage(const LeadHistoryResponse& page);
    const std::set<QString>& verifiedOwnerMessageIDs() const { return verifiedOwnerMessageIDs_; }

private:
    // A saved "turn.send" to the bound computer that carries a prompt text, as the decisions read it.
    struct SentPrompt {
        const SavedRuntimeOperation* op;
        const QString* prompt;
        const QString* turnID;  // of the receipt's result, when there is one
        bool reachedSession;    // a proven turn of exactly the bound session
        bool classification;    // begins as a classification prompt naming its own operation
        mutable std::optional<bool> outboxProof;  // a prompt and its reply ask once per page
    };
    // What one message's decision reads, taken once per page; the turns newest first.
    struct EvidenceSources {
        LeadTarget target;
        QList<SavedRuntimeOperation> operations;
        std::vector<SentPrompt> turns;
        std::optional<std::vector<OwnerOutboxEntry>> entries;  // none without a scope or an outbox
    };
    std::optional<EvidenceSources> evidenceSources() const;
    std::optional<MainOwnerDisplayEvidence> evidenceFrom(const LeadHistoryMessage& message,
                                                         const EvidenceSources& sources) const;
    bool unverifiedFrom(const LeadHistoryMessage& message, const std::set<QString>& userTexts,
                        const EvidenceSources& sources) const;
    LeadHistoryMessage displayedFrom(const LeadHistoryMessage& message, const std::set<QString>& userTexts,
                                     const std::optional<EvidenceSources>& sources);
    void rememberPromptDigest(const QString& operationID, const QString& digest);

    LeadConversationEvidenceSite& site_;
    RuntimeStore& runtime_;
    OwnerOutbox* ownerOutbox_ = nullptr;
    MakeOwnerRequestAPI makeOwnerRequestAPI_;
    std::set<QString> verifiedOwnerMessageIDs_;
    std::map<QString, QString> verifiedOwnerPromptDigests_;
    std::deque<QString> verifiedOwnerPromptOrder_;
};

} // namespace pelorin
