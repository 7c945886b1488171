/*
 * Turns the store's conversation data into the plain values the composer draws.
 * ConversationComposerFacts::of reads the store once into a copy, and
 * ConversationComposerState::make maps that copy without touching the store again. This split lets
 * fixed facts stand in for a store, and the resulting states can be compared with ==.
 */
#include "desktop/conversation/views/ConversationComposerState.h"

#include "desktop/conversation/LeadConversationStore.h"

namespace pelorin {

QString ConversationOwnerRequestRowState::symbolOf(const OwnerOutboxEntry& entry)
{
    const auto& receipt = entry.receipt;
    // The reason is optional, and an absent one compares unequal to the text, so an uncertain
    // receipt without a reason falls through to "tray". An entry that is not accepted does the
    // same, whatever its receipt says.
    if (entry.state == OwnerOutboxEntry::State::accepted && receipt && receipt->tracking == u"uncertain"
        && receipt->reason == QStringLiteral("predecessor_custody_unverified"))
        return QStringLiteral("pause.circle");
    if (receipt && receipt->tracking == u"canonical-task-linked")
        return QStringLiteral("checkmark.circle");
    return QStringLiteral("tray");
}

ConversationOwnerRequestRowState ConversationOwnerRequestRowState::make(const OwnerOutboxEntry& entry,
                                                                        bool canAllowRecovery, bool allowingRecovery)
{
    ConversationOwnerRequestRowState row;
    row.id = entry.request.clientRequestId;
    row.symbol = symbolOf(entry);
    row.title = entry.title();
    row.detail = entry.detail();
    row.detailUnlimited = entry.heldAfterRestart();
    row.offersRecovery = entry.offersRecoverySetting() && canAllowRecovery;
    // While a recovery is being asked for, the offer stays in the row but is disabled, so the row
    // does not change shape.
    row.recoveryEnabled = row.offersRecovery && !allowingRecovery;
    row.offersCheck = entry.receipt.has_value();
    return row;
}

ConversationComposerFacts ConversationComposerFacts::of(const LeadConversationStore& store)
{
    ConversationComposerFacts facts;
    facts.openDeliveries = store.sender().openDeliveries();
    facts.ownerRequests = store.ownerRequests();
    facts.sendUnavailableReason = store.sender().sendUnavailableReason();
    facts.draft = store.draft();
    facts.canType = store.canType();
    facts.canSend = store.sender().canSend();
    facts.sending = store.sender().sending();
    // Both the label and the help text come from this one presentation, so they cannot describe
    // different moments.
    const MainConversationPresentation presentation = store.presentation();
    facts.composerLabel = presentation.composerLabel;
    facts.sendHelp = presentation.sendHelp;
    facts.sendStatus = store.sender().status();
    facts.canAllowRecovery = store.canAllowRecovery();
    facts.allowingRecovery = store.allowingRecovery();
    return facts;
}

std::optional<QString> ConversationComposerState::counterOf(const QString& draft)
{
    // The size is counted in UTF-8 bytes, not characters: "é" is one QChar but adds two bytes.
    const qsizetype bytes = draft.toUtf8().size();
    // Exactly 30720 bytes still shows nothing; 30721 gives "30721 of 32768 bytes".
    if (bytes <= counterThreshold)
        return std::nullopt;
    return QString::asprintf("%lld of %lld bytes", static_cast<long long>(bytes), static_cast<long long>(messageLimit));
}

PelorinColorRole ConversationComposerState::counterColorOf(const QString& draft)
{
    // A draft of exactly 32768 bytes still fits and keeps the secondary colour; 32769 turns it to
    // danger.
    return draft.toUtf8().size() > messageLimit ? PelorinColorRole::danger : PelorinColorRole::textSecondary;
}

ConversationComposerState ConversationComposerState::make(const ConversationComposerFacts& facts)
{
    ConversationComposerState state;
    // The one sending flag goes to every delivery row, next to the delivery's own data. Rows keep
    // the order of the facts.
    for (const LeadDelivery& delivery : facts.openDeliveries)
        state.deliveries.push_back(ConversationDeliveryRowState::make(delivery, facts.sending));
    for (const OwnerOutboxEntry& entry : facts.ownerRequests)
        state.ownerRequests.push_back(
            ConversationOwnerRequestRowState::make(entry, facts.canAllowRecovery, facts.allowingRecovery));
    state.notice = facts.sendUnavailableReason;
    state.draft = facts.draft;
    state.canType = facts.canType;
    state.canSend = facts.canSend;
    state.sending = facts.sending;
    state.sendTitle = facts.sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send");
    state.composerLabel = facts.composerLabel;
    state.sendHelp = facts.sendHelp;
    state.counter = counterOf(facts.draft);
    state.counterColor = counterColorOf(facts.draft);
    state.sendStatus = facts.sendStatus;
    return state;
}

} // namespace pelorin
