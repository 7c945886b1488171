/*
 * Builds the function that makes ledger clients, choosing between sample and real ones once, when
 * factory() is called, not at each client.
 */
#include "desktop/portfolio/DeskPortfolioClients.h"

#include "client/networking/DeskPortfolioAPI.h"
#include "client/networking/DeskPortfolioFixtureAPI.h"
#include "client/networking/MacGatewayTransportHub.h"

namespace pelorin {

DeskPortfolioClientFactory DeskPortfolioClients::factory() const
{
    if (fixture) {
        return [now = now](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
            return std::make_shared<DeskPortfolioFixtureAPI>(now);
        };
    }
    // The captures are copies, so the returned function may outlive this struct and keeps the hub
    // and the secret store alive.
    return [hub = hub, secrets = secrets, knownToken = knownToken](const Host& host) -> std::shared_ptr<DeskPortfolioReading> {
        // The hub decides once, now; a refusal fails every request of this client.
        GatewayDataTransport transport = hub->dataTransport(host);
        DeskPortfolioAPI::TokenSource token = [knownToken, id = host.id]() -> std::optional<QString> {
            // Calling an empty std::function would throw, so an unset `knownToken` counts as no
            // token.
            return knownToken ? knownToken(id) : std::nullopt;
        };
        return std::make_shared<DeskPortfolioAPI>(RavlinAPI(host, secrets, std::move(transport)), std::move(token));
    };
}

} // namespace pelorin
