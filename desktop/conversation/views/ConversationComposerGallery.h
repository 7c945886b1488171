#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/conversation/views/ConversationComposerState.h"

namespace pelorin::gallery {

// The composer in its main states: empty, a draft ready to send, sending, the gate closed with its
// reason, a draft over the limit, and open deliveries above saved owner requests, one held after a
// restart. Each picture is made from fixed values.
std::vector<GalleryEntry> conversationComposerGallery();

// The sample composer the gallery draws and the composer's tests check, so both show the same
// thing. Header-only: the tests do not build the gallery.

// A typable composer over this draft, with the store's label and help texts.
inline ConversationComposerFacts sampleComposerFacts(QString draft, bool canSend)
{
    ConversationComposerFacts facts;
    facts.draft = std::move(draft);
    facts.canType = true;
    facts.canSend = canSend;
    facts.composerLabel = QStringLiteral("Message the lead");
    facts.sendHelp = QStringLiteral("Send to the lead");
    return facts;
}

// A sent lead message in this state.
inline LeadDelivery sampleDelivery(const QString& operationId, LeadDeliveryState state)
{
    SavedRuntimeOperation operation;
    operation.request.id = operationId;
    LeadDelivery delivery(operation);
    delivery.state = std::move(state);
    delivery.text = QStringLiteral("Please check the nightly build on the studio computer.");
    return delivery;
}

// A saved owner request; with `tracking`, the computer's receipt for it (its reason and what a
// recovery would require, when given).
inline OwnerOutboxEntry sampleOwnerRequest(const QString& id, OwnerOutboxEntry::State state,
                                           std::optional<QString> tracking = std::nullopt,
                                           std::optional<QString> reason = std::nullopt,
                                           std::optional<QString> recoveryRequires = std::nullopt)
{
    OwnerOutboxEntry entry;
    entry.request.clientRequestId = id;
    entry.request.text = QStringLiteral("Ship the nightly build");
    entry.state = state;
    if (tracking) {
        OwnerRequestReceipt receipt;
        receipt.clientRequestId = id;
        receipt.tracking = std::move(*tracking);
        receipt.reason = std::move(reason);
        receipt.taskId = QStringLiteral("T-12");
        receipt.projectId = QStringLiteral("studio-site");
        receipt.taskTitle = QStringLiteral("Nightly build notes");
        if (recoveryRequires) {
            OwnerRequestReceipt::Recovery recovery;
            recovery.requires_ = std::move(*recoveryRequires);
            receipt.recovery = recovery;
        }
        entry.receipt = std::move(receipt);
    }
    return entry;
}

} // namespace pelorin::gallery
