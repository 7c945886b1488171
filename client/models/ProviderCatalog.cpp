#include "client/models/ProviderCatalog.h"

#include <set>

namespace pelorin {

namespace {

// Texts that differ only in how a character is composed are the same text.
QString composed(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool sameText(const QString& a, const QString& b) { return a == b || composed(a) == composed(b); }

template <class Items>
bool idsAreUnique(const Items& items)
{
    std::set<QString> ids;
    for (const auto& item : items) {
        if (!ids.insert(composed(item.id)).second)
            return false;
    }
    return true;
}

} // namespace

std::optional<RuntimeClientError> ProviderCatalogResponse::validate(const std::optional<QString>& hostID) const
{
    const bool fit = protocolVersion == 1 && hostID && sameText(hostId, *hostID) && sameText(launcher.hostId, hostId) &&
                     launcher.provider == QLatin1String("acp-launcher") && !launcher.generation.isEmpty() &&
                     idsAreUnique(accounts) && idsAreUnique(catalog);
    if (fit)
        return std::nullopt;
    return RuntimeClientError::wrongIdentity();
}

} // namespace pelorin
