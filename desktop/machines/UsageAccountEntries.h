#pragma once

#include "client/models/DashboardCapacityResponse.h"
#include "client/models/ProviderCatalog.h"
#include "client/store/DashboardStore.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One row of the accounts section: a provider account of the computer, merged from the provider
// catalogue, the Codex and Zorevu account lists and the capacity reading.
struct UsageAccountEntry {
    // The account key, unique within one list except where the catalogue repeats itself.
    QString id;
    QString label;
    // As the sources give it ("codex", "zorevu", ...).
    QString provider;
    // Only for catalogue accounts.
    std::optional<QString> funding;
    std::optional<QString> login;
    // The catalogue's last sign-in check, epoch milliseconds.
    std::optional<double> loginAt;
    std::optional<ProviderAccount::Quota> quota;
    std::optional<DashboardCapacityAccount> capacity;

    bool operator==(const UsageAccountEntry&) const = default;
};

namespace UsageAccountEntries {

// The UTF-8 byte count of `provider`, ":", `provider`, the byte count of `account`, ":", `account`;
// the counts keep different pairs apart.
QString key(const QString& provider, const QString& account);

// The catalogue's funding and sign-in words, matched exactly.
QString fundingLabel(const QString& funding);
QString loginLabel(const QString& status);

// The reading's accounts: the catalogue's, then the Codex, Zorevu and capacity-only accounts not
// listed yet; sorted stably by provider, then label, in code-point order.
std::vector<UsageAccountEntry> entries(const DashboardStore::Snapshot& snapshot);

} // namespace UsageAccountEntries

} // namespace pelorin
