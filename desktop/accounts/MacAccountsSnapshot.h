#pragma once

#include "client/models/CodexAccounts.h"
#include "client/models/Host.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/UsageSnapshot.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One accepted accounts reading of a computer. A feed whose read failed is absent; usage that was
// missing or refused is absent with a note saying so. `disconnectedAt` set means the computer
// could not be reached since `observedAt`: the reading is stale and otherwise unchanged.
struct MacAccountsSnapshot {
    Host host;
    QString runtimeHostID;  // the gateway's own host id, never compared with `host.id`
    QString access;         // "owner" or "device"
    std::optional<ProviderCatalogResponse> providers;
    std::optional<std::vector<CodexAccount>> codex;
    std::optional<std::vector<ManagedLaunchOptions::Account>> zorevu;
    std::optional<FuelSnapshot> fuel;
    std::optional<QString> fuelNote;
    std::optional<QDateTime> disconnectedAt;
    QDateTime observedAt;

    bool operator==(const MacAccountsSnapshot&) const = default;
};

} // namespace pelorin
