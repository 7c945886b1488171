#include "client/models/ProviderCatalog.h"

#include <set>

namespace pelorin {

namespace {

// Texts that differ only in how a character is composed are the same text.
QString composedCatalogText(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool sameCatalogText(const QString& a, const QString& b)
{
    return a == b || composedCatalogText(a) == composedCatalogText(b);
}

template <class Items>
bool catalogIdsAreUnique(const Items& items)
{
    std::set<QString> ids;
    for (const auto& item : items) {
        if (!ids.insert(composedCatalogText(item.id)).second)
            return false;
    }
    return true;
}

} // namespace

std::optional<RuntimeClientError> ProviderCatalogResponse::validate(const std::optional<QString>& hostID) const
{
    const bool fit = protocolVersion == 1 && hostID && sameCatalogText(hostId, *hostID) &&
                     sameCatalogText(launcher.hostId, hostId) &&
                     launcher.provider == QLatin1String("acp-launcher") && !launcher.generation.isEmpty() &&
                     catalogIdsAreUnique(accounts) && catalogIdsAreUnique(catalog);
    if (fit)
        return std::nullopt;
    return RuntimeClientError::wrongIdentity();
}

} // namespace pelorin
