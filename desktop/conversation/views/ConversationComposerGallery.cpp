#include "desktop/conversation/views/ConversationComposerGallery.h"

#include "desktop/conversation/views/ConversationComposerView.h"

namespace pelorin::gallery {
namespace {

constexpr int composerWidth = 560;

ConversationComposerFacts composerFacts(const char* draft, bool canSend)
{
    ConversationComposerFacts facts;
    facts.draft = QString::fromUtf8(draft);
    facts.canType = true;
    facts.canSend = canSend;
    facts.composerLabel = QStringLiteral("Message to the lead");
    facts.sendHelp = QStringLiteral("Send to the lead");
    return facts;
}

QWidget* composerPicture(const ConversationComposerFacts& facts)
{
    auto* composer = new ConversationComposer;
    composer->setState(ConversationComposerState::make(facts));
    return composer;
}

OwnerOutboxEntry galleryRequest(const char* id, OwnerOutboxEntry::State state, std::optional<QString> tracking,
                                std::optional<QString> reason = std::nullopt,
                                std::optional<QString> recoveryRequires = std::nullopt)
{
    OwnerOutboxEntry entry;
    entry.request.clientRequestId = QString::fromLatin1(id);
    entry.request.text = QStringLiteral("Ship the release notes");
    entry.state = state;
    if (tracking) {
        OwnerRequestReceipt receipt;
        receipt.clientRequestId = entry.request.clientRequestId;
        receipt.tracking = *tracking;
        receipt.reason = std::move(reason);
        receipt.taskId = QStringLiteral("T-214");
        receipt.projectId = QStringLiteral("studio-site");
        receipt.taskTitle = QStringLiteral("Release notes for 4.2");
        if (recoveryRequires) {
            OwnerRequestReceipt::Recovery recovery;
            recovery.requires_ = *recoveryRequires;
            receipt.recovery = recovery;
        }
        entry.receipt = std::move(receipt);
    }
    return entry;
}

LeadDelivery galleryDelivery(const char* id, LeadDeliveryState state)
{
    SavedRuntimeOperation operation;
    operation.request.id = QString::fromLatin1(id);
    LeadDelivery delivery(operation);
    delivery.state = std::move(state);
    delivery.text = QStringLiteral("Please check the nightly build on the studio computer.");
    return delivery;
}

} // namespace

std::vector<GalleryEntry> conversationComposerGallery()
{
    using S = LeadDeliveryState;
    using St = OwnerOutboxEntry::State;
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {QStringLiteral("ConversationComposer"),
         {{QStringLiteral("empty"), [] { return composerPicture(composerFacts("", false)); }, composerWidth},
          {QStringLiteral("ready"),
           [] { return composerPicture(composerFacts("Which tests failed on the nightly build?", true)); },
           composerWidth},
          {QStringLiteral("sending"),
           [] {
               ConversationComposerFacts facts = composerFacts("Which tests failed on the nightly build?", false);
               facts.canType = false;
               facts.sending = true;
               return composerPicture(facts);
           },
           composerWidth},
          {QStringLiteral("unavailable"),
           [] {
               ConversationComposerFacts facts = composerFacts("Which tests failed?", false);
               facts.canType = false;
               facts.sendUnavailableReason = QStringLiteral("The lead isn't running on this computer.");
               return composerPicture(facts);
           },
           composerWidth},
          {QStringLiteral("overLimit"),
           [] {
               ConversationComposerFacts facts = composerFacts("", false);
               facts.draft = QString(32800, u'x');
               facts.sendStatus = QStringLiteral("This message is too long to send.");
               return composerPicture(facts);
           },
           composerWidth},
          {QStringLiteral("deliveriesAndRequests"),
           [] {
               ConversationComposerFacts facts = composerFacts("", false);
               facts.openDeliveries = {galleryDelivery("6f1c2a9e-4b7d-4c1a-9a51-3d0e8b2f7c10", {S::Uncertain{}}),
                                       galleryDelivery("7a2d3b0f-5c8e-4d2b-8b62-4e1f9c3a8d21", {S::Queued{}})};
               facts.ownerRequests = {
                   galleryRequest("REQ-1", St::accepted, QStringLiteral("uncertain"),
                                  QStringLiteral("predecessor_custody_unverified"), QStringLiteral("owner_setting")),
                   galleryRequest("REQ-2", St::accepted, QStringLiteral("canonical-task-linked")),
                   galleryRequest("REQ-3", St::saved, std::nullopt)};
               facts.canAllowRecovery = true;
               facts.sendStatus = QStringLiteral("Outcome unknown. Check status before sending again.");
               return composerPicture(facts);
           },
           composerWidth}}});
    return entries;
}

} // namespace pelorin::gallery
