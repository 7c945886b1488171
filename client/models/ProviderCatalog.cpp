/*
 * Accepts or refuses a decoded provider catalogue as a whole, without changing it.
 */
#include "client/models/ProviderCatalog.h"

#include "client/models/CharacterText.h"

#include <QSet>

namespace pelorin {

namespace {

// Linear in the list: ids in a hash set, compared by their composed form.
template <class Items>
bool catalogIdsAreUnique(const Items& items)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(items.size()));
    for (const auto& item : items)
        ids.insert(canonicalText(item.id));
    // A repeated id leaves the set smaller than the list: three entries of which two share a
    // composed form give 2 against 3. An empty list passes.
    return std::size_t(ids.size()) == items.size();
}

} // namespace

std::optional<RuntimeClientError> ProviderCatalogResponse::validate(const std::optional<QString>& hostID) const
{
    // The test of hostID must stay ahead of *hostID, which has nothing to give when no host was
    // passed.
    const bool fit = protocolVersion == 1 && hostID && sameCanonicalText(hostId, *hostID) &&
                     sameCanonicalText(launcher.hostId, hostId) &&
                     sameCanonicalText(launcher.provider, QStringLiteral("acp-launcher")) &&
                     !launcher.generation.isEmpty() && catalogIdsAreUnique(accounts) &&
                     catalogIdsAreUnique(catalog);
    if (fit)
        return std::nullopt;
    return RuntimeClientError::wrongIdentity();
}

} // namespace pelorin
