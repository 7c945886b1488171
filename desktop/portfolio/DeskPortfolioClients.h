#pragma once

#include "client/networking/DeskPortfolioReading.h"

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

class MacGatewayTransportHub;
class SecretStore;

// What the Work place's one ledger-client factory is made from. Each call of the factory makes a
// new client: in fixture mode the sample ledger, else a DeskPortfolioAPI over the computer's
// transport from the hub (resolved at that call; a refusal of the hub fails every request of the
// client) and the token the desk knows for the computer when each request is sent.
struct DeskPortfolioClients {
    bool fixture = false;
    std::shared_ptr<MacGatewayTransportHub> hub;
    // The request core's secret store; the ledger's token comes from `knownToken`.
    std::shared_ptr<SecretStore> secrets;
    // HostStore::knownToken.
    std::function<std::optional<QString>(const QUuid&)> knownToken;
    // Dates the sample work board in fixture mode.
    std::function<QDateTime()> now;

    DeskPortfolioClientFactory factory() const;
};

} // namespace pelorin
