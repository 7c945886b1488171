#pragma once

#include "client/models/SavedRuntimeOperation.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// What is known of one message to the lead, read from its saved "lead.send" operation's receipt.
// Queued is not delivered, and an unknown outcome is never retried.
struct LeadDeliveryState {
    struct Uncertain {
        std::optional<QString> reason;
        bool operator==(const Uncertain&) const = default;
    };
    struct Rejected {
        std::optional<QString> reason;
        bool operator==(const Rejected&) const = default;
    };
    struct Unconfirmed {
        bool operator==(const Unconfirmed&) const = default;
    };
    struct Accepted {
        bool operator==(const Accepted&) const = default;
    };
    struct Queued {
        bool operator==(const Queued&) const = default;
    };
    struct Acknowledged {
        bool operator==(const Acknowledged&) const = default;
    };

    std::variant<Uncertain, Rejected, Unconfirmed, Accepted, Queued, Acknowledged> value;

    // The sentence shown under the delivery: exactly what is known, and that nothing is retried.
    QString detail() const;

    bool operator==(const LeadDeliveryState&) const = default;
};

struct LeadDelivery {
    SavedRuntimeOperation operation;
    LeadDeliveryState state;
    QString text;  // the payload's "text", empty when it holds none

    explicit LeadDelivery(SavedRuntimeOperation operation);

    QString id() const { return operation.request.id; }
    // Names the message inside a sentence, right after the word "message": the start of its
    // cleaned text in quotes, else the time its receipt was last updated, else that it had no text.
    QString shortName(const QLocale& locale = QLocale::system()) const;

    // The owner's sentence for a receipt's reason code, compared exactly.
    static QString explain(const std::optional<QString>& reason);

    bool operator==(const LeadDelivery&) const = default;
};

} // namespace pelorin
