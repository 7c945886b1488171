#pragma once

#include "client/models/LeadDelivery.h"
#include "design/PelorinColors.h"

#include <QString>

namespace pelorin {

// What a delivery row says of one message sent to the lead: the state's short name, a one-line
// excerpt of the text, the state's explanation, and the operation id support can find it by.
struct ConversationDeliveryPresentation {
    QString title;
    QString preview;
    QString detail;
    QString referenceTitle;
    QString reference;

    ConversationDeliveryPresentation() = default;
    explicit ConversationDeliveryPresentation(const LeadDelivery& delivery);

    // The cleaned text on one line, cut to 72 user-perceived characters and "…".
    static QString previewOf(const QString& text);
    static constexpr qsizetype previewCharacters = 72;

    bool operator==(const ConversationDeliveryPresentation&) const = default;
};

// One delivery row as drawn. A delivered message collapses to a quiet line; the states whose
// outcome is unknown or refused offer "Check status", which only re-reads the receipt.
struct ConversationDeliveryRowState {
    QString operationID;
    ConversationDeliveryPresentation presentation;
    bool compact = false;  // delivered: one line, no card
    QString symbol;
    PelorinColorRole tint = PelorinColorRole::textSecondary;
    bool offersCheck = false;
    bool checkEnabled = false;  // not while any send is in flight
    QString accessibleName;  // "Delivery: <title>. <detail>"
    QString compactText;  // "Delivered" or "Delivered: <preview>"

    static ConversationDeliveryRowState make(const LeadDelivery& delivery, bool sending);

    bool operator==(const ConversationDeliveryRowState&) const = default;
};

} // namespace pelorin
