/*
 * Filters setup methods down to those that can be offered, and checks that a whole overview
 * belongs to the expected computer before use. The check stops at the first mismatch and reports
 * the same error for each.
 */
#include "client/models/AccountSetupOverview.h"

#include "client/models/CharacterText.h"

#include <QSet>

namespace pelorin {

std::vector<AccountSetupMethod> AccountSetupCapabilities::supportedMethods() const
{
    std::vector<AccountSetupMethod> supported;
    for (const AccountSetupMethod& method : methods) {
        if (method.status == QLatin1String("supported"))
            supported.push_back(method);
    }
    return supported;
}

std::optional<RuntimeClientError> AccountSetupOverview::validate(const std::optional<QString>& hostID) const
{
    const auto fits = [&] {
        if (protocolVersion != 1 || !hostID || !sameCanonicalText(hostId, *hostID))
            return false;
        // The limits are inclusive: 64 accounts pass, 65 do not. Testing them first also bounds
        // the set built below.
        if (accounts.size() > maximumAccounts || attempts.size() > maximumAttempts)
            return false;
        QSet<QString> ids;
        ids.reserve(qsizetype(accounts.size()));
        for (const ManagedProviderAccount& account : accounts)
            ids.insert(canonicalText(account.accountId));
        // Ids with the same canonical text collapse into one entry, so a smaller set means a
        // duplicate. No accounts at all passes, as 0 equals 0.
        if (std::size_t(ids.size()) != accounts.size())
            return false;
        for (const ManagedProviderAccount& account : accounts) {
            if (!sameCanonicalText(account.hostId, hostId) || !account.managed)
                return false;
        }
        for (const AccountSetupReceipt& attempt : attempts) {
            if (!sameCanonicalText(attempt.hostId, hostId))
                return false;
        }
        return true;
    };
    if (fits())
        return std::nullopt;
    return RuntimeClientError::wrongIdentity();
}

} // namespace pelorin
