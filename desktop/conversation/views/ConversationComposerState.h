#pragma once

#include "client/models/LeadDelivery.h"
#include "client/store/OwnerOutboxDocument.h"
#include "design/PelorinColors.h"
#include "desktop/conversation/views/DeliveryRow.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class LeadConversationStore;

// One saved owner request as the composer lists it under the deliveries.
struct ConversationOwnerRequestRowState {
    QString id;  // the request's client request id
    QString symbol;
    QString title;
    std::optional<QString> detail;
    bool detailUnlimited = false;  // a held request explains itself in full
    bool offersRecovery = false;
    bool recoveryEnabled = false;  // not while the computer is asked already
    bool offersCheck = false;  // only a request with a receipt can be read again

    static ConversationOwnerRequestRowState make(const OwnerOutboxEntry& entry, bool canAllowRecovery,
                                                 bool allowingRecovery);
    // "pause.circle" for a project session held after a restart, "checkmark.circle" once linked
    // to a task, "tray" otherwise.
    static QString symbolOf(const OwnerOutboxEntry& entry);

    bool operator==(const ConversationOwnerRequestRowState&) const = default;
};

// What the composer is given by the store, read in one go.
struct ConversationComposerFacts {
    std::vector<LeadDelivery> openDeliveries;
    std::vector<OwnerOutboxEntry> ownerRequests;
    std::optional<QString> sendUnavailableReason;
    QString draft;
    bool canType = false;
    bool canSend = false;
    bool sending = false;
    QString composerLabel;
    QString sendHelp;
    std::optional<QString> sendStatus;
    bool canAllowRecovery = false;
    bool allowingRecovery = false;

    static ConversationComposerFacts of(const LeadConversationStore& store);
};

// The composer as drawn: the open deliveries and saved requests, why sending is not possible,
// the editor over the store's draft, the Send button, the hint with its byte counter, and the
// send status line. It decides nothing; the store's gate is shown as it is.
struct ConversationComposerState {
    static constexpr qsizetype messageLimit = 32768;  // UTF-8 bytes; the store enforces it
    static constexpr qsizetype counterThreshold = 30720;
    static inline const QString hint = QStringLiteral("Ctrl+Return to send");
    static inline const QString editorHint = QStringLiteral("Return starts a new line. Ctrl+Return sends.");

    std::vector<ConversationDeliveryRowState> deliveries;
    std::vector<ConversationOwnerRequestRowState> ownerRequests;
    std::optional<QString> notice;
    QString draft;
    bool canType = false;
    bool canSend = false;
    bool sending = false;
    QString sendTitle;  // "Send", or "Sending…" with the spinner
    QString composerLabel;
    QString sendHelp;
    std::optional<QString> counter;  // "<n> of 32768 bytes", only above the threshold
    PelorinColorRole counterColor = PelorinColorRole::textSecondary;
    std::optional<QString> sendStatus;

    static ConversationComposerState make(const ConversationComposerFacts& facts);
    // The counter of a draft: absent up to the threshold, then its UTF-8 size against the limit,
    // in the danger colour once over it.
    static std::optional<QString> counterOf(const QString& draft);
    static PelorinColorRole counterColorOf(const QString& draft);

    bool operator==(const ConversationComposerState&) const = default;
};

} // namespace pelorin
