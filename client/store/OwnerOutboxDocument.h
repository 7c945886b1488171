#pragma once

#include "client/core/Codec.h"
#include "client/core/Enumeration.h"
#include "client/models/OwnerRequest.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

enum class OwnerComposerKind { command, chat };

constexpr auto enumCases(OwnerComposerKind)
{
    using K = OwnerComposerKind;
    return std::to_array<EnumCase<K>>({{K::command, "command"}, {K::chat, "chat"}});
}

// One composer draft; its id becomes the client request id of the request staged from it.
struct OwnerComposition {
    QString id;  // a UUID text, new whenever the text changes
    QString text;

    bool operator==(const OwnerComposition&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("id", &OwnerComposition::id),
                          field::required("text", &OwnerComposition::text)};
    }
};

// One saved owner request.
struct OwnerOutboxEntry {
    enum class State { saved, unconfirmed, updateRequired, accepted };

    OwnerSubmitRequest request;
    double createdAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    State state = State::saved;
    std::optional<OwnerRequestReceipt> receipt;  // exactly when accepted
    std::optional<bool> forwarded;
    std::optional<bool> turnRefused;  // the main session finally refused its turn

    // Accepted, and handed on to the main agent or finally refused by it: nothing more waits on it.
    bool settled() const;
    // The row the conversation shows for it.
    QString title() const;
    std::optional<QString> detail() const;
    // Accepted, and the gateway holds new work until a project session is known to have ended.
    bool heldAfterRestart() const;
    bool offersRecoverySetting() const;

    bool operator==(const OwnerOutboxEntry&) const = default;
    static auto fields();
};

constexpr auto enumCases(OwnerOutboxEntry::State)
{
    using S = OwnerOutboxEntry::State;
    return std::to_array<EnumCase<S>>({{S::saved, "saved"},
                                       {S::unconfirmed, "unconfirmed"},
                                       {S::updateRequired, "updateRequired"},
                                       {S::accepted, "accepted"}});
}

inline auto OwnerOutboxEntry::fields()
{
    using E = OwnerOutboxEntry;
    return std::tuple{field::required("request", &E::request),
                      field::required("createdAt", &E::createdAt),
                      field::required("state", &E::state, codec::knownOnly<State>),
                      field::optional("receipt", &E::receipt),
                      field::optional("forwarded", &E::forwarded),
                      field::optional("turnRefused", &E::turnRefused)};
}

// The content of one scope's file.
struct OwnerOutboxDocument {
    static constexpr qint64 currentVersion = 1;
    static constexpr std::size_t maximumEntries = 100;

    qint64 version = currentVersion;
    QString scope;
    std::vector<OwnerOutboxEntry> entries;  // oldest first
    std::map<QString, OwnerComposition> compositions;  // by composer kind's raw value

    static OwnerOutboxDocument empty(const QString& scope);

    // Nothing when a document read for `scope` may be used as it is; storage otherwise. A
    // refused document is never repaired.
    std::optional<OwnerOutboxError> acceptance(const QString& scope) const;

    // Index of the entry with this client request id, compared as Unicode text.
    std::optional<std::size_t> indexOf(const QString& clientRequestId) const;

    bool operator==(const OwnerOutboxDocument&) const = default;
    static auto fields()
    {
        using D = OwnerOutboxDocument;
        return std::tuple{field::required("version", &D::version),
                          field::required("scope", &D::scope),
                          field::required("entries", &D::entries),
                          field::required("compositions", &D::compositions)};
    }
};

} // namespace pelorin
