/*
 * Builds one gallery entry that pictures the composer in six fixed states, with no store behind
 * it. A picture's function starts from composerFacts, overrides the fields that make its state,
 * and hands the result to composerPicture. That runs the facts through
 * ConversationComposerState::make, so symbols, titles and the counter are derived here and not
 * typed in by hand.
 */
#include "desktop/conversation/views/ConversationComposerGallery.h"

#include "desktop/conversation/views/ConversationComposer.h"

namespace pelorin::gallery {
namespace {

constexpr int composerWidth = 560;

ConversationComposerFacts composerFacts(const char* draft, bool canSend)
{
    return sampleComposerFacts(QString::fromUtf8(draft), canSend);
}

// The widget is returned without a parent, so whoever asks for the picture has to take ownership
// of it.
QWidget* composerPicture(const ConversationComposerFacts& facts)
{
    auto* composer = new ConversationComposer;
    composer->setState(ConversationComposerState::make(facts));
    return composer;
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
               // make copies the gate flags without deriving one from another, so sending alone
               // would change the button title but leave the editor typable.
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
               // 32800 ASCII letters are 32800 UTF-8 bytes, 32 over messageLimit, so the counter
               // reads "32800 of 32768 bytes" in the danger colour.
               facts.draft = QString(32800, u'x');
               facts.sendStatus = QStringLiteral("This message is too long to send.");
               return composerPicture(facts);
           },
           composerWidth},
          {QStringLiteral("deliveriesAndRequests"),
           [] {
               ConversationComposerFacts facts = composerFacts("", false);
               facts.openDeliveries = {
                   sampleDelivery(QStringLiteral("6f1c2a9e-4b7d-4c1a-9a51-3d0e8b2f7c10"), {S::Uncertain{}}),
                   sampleDelivery(QStringLiteral("7a2d3b0f-5c8e-4d2b-8b62-4e1f9c3a8d21"), {S::Queued{}})};
               // The three requests reach the three symbols: REQ-1 gets "pause.circle", REQ-2
               // "checkmark.circle" and REQ-3 "tray". REQ-3 has no receipt, so it offers no check.
               facts.ownerRequests = {
                   sampleOwnerRequest(QStringLiteral("REQ-1"), St::accepted, QStringLiteral("uncertain"),
                                      QStringLiteral("predecessor_custody_unverified"), QStringLiteral("owner_setting")),
                   sampleOwnerRequest(QStringLiteral("REQ-2"), St::accepted, QStringLiteral("canonical-task-linked")),
                   sampleOwnerRequest(QStringLiteral("REQ-3"), St::saved)};
               // A row offers recovery only if this flag and the entry itself both allow it.
               facts.canAllowRecovery = true;
               facts.sendStatus = QStringLiteral("Outcome unknown. Check status before sending again.");
               return composerPicture(facts);
           },
           composerWidth}}});
    return entries;
}

} // namespace pelorin::gallery
