#include "client/models/ProviderCatalog.h"

#include "client/models/CharacterText.h"

#include <set>

namespace pelorin {

namespace {

template <class Items>
bool catalogIdsAreUnique(const Items& items)
{
    std::set<QString> ids;
    for (const auto& item : items) {
        if (!ids.insert(canonicalText(item.id)).second)
            return false;
    }
    return true;
}

} // namespace

std::optional<RuntimeClientError> ProviderCatalogResponse::validate(const std::optional<QString>& hostID) const
{
    const bool fit = protocolVersion == 1 && hostID && sameCanonicalText(hostId, *hostID) &&
                     sameCanonicalText(launcher.hostId, hostId) &&
                     launcher.provider == QLatin1String("acp-launcher") && !launcher.generation.isEmpty() &&
                     catalogIdsAreUnique(accounts) && catalogIdsAreUnique(catalog);
    if (fit)
        return std::nullopt;
    return RuntimeClientError::wrongIdentity();
}

} // namespace pelorin
