#include "client/store/OwnerOutboxDocument.h"

#include "client/models/UuidText.h"

#include <cmath>

namespace pelorin {

OwnerOutboxDocument OwnerOutboxDocument::empty(const QString& scope)
{
    OwnerOutboxDocument document;
    document.scope = scope;
    return document;
}

bool OwnerOutboxEntry::settled() const
{
    return state == State::accepted && (forwarded.value_or(false) || turnRefused.value_or(false));
}

std::optional<std::size_t> OwnerOutboxDocument::indexOf(const QString& clientRequestId) const
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (sameOwnerText(entries[i].request.clientRequestId, clientRequestId))
            return i;
    }
    return std::nullopt;
}

std::optional<OwnerOutboxError> OwnerOutboxDocument::acceptance(const QString& asked) const
{
    const auto refused = std::optional<OwnerOutboxError>(OwnerOutboxError::storage);
    if (version != currentVersion || !sameOwnerText(scope, asked) || entries.size() > maximumEntries)
        return refused;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (sameOwnerText(entries[i].request.clientRequestId, entries[j].request.clientRequestId))
                return refused;
        }
    }
    if (compositions.size() > 2)
        return refused;
    for (const auto& [kind, composition] : compositions) {
        if (!enumFromRaw<OwnerComposerKind>(kind) || !uuidFromText(composition.id)
            || composition.text.toUtf8().size() > OwnerSubmitRequest::maximumTextBytes)
            return refused;
    }
    for (const OwnerOutboxEntry& entry : entries) {
        if (entry.request.validate() || !std::isfinite(entry.createdAt))
            return refused;
        if (entry.receipt.has_value() != (entry.state == OwnerOutboxEntry::State::accepted))
            return refused;
        if (entry.receipt && entry.receipt->validate(entry.request))
            return refused;
    }
    return std::nullopt;
}

} // namespace pelorin
