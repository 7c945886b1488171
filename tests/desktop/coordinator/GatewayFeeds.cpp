/*
 * Turns each refresh into one request per computer on a fixed path, through the shared
 * GatewayClients. The work is done by everyComputer, which drops the answers and adds one to the
 * shared failures counter for each error.
 */
#include "tests/desktop/coordinator/GatewayFeeds.h"

#include "client/models/JSONValue.h"

namespace pelorin::test {

namespace {

// Every computer's request at once, then each answer in turn.
template <class T>
QCoro::Task<> everyComputer(GatewayClients clients, std::vector<Host> hosts, QString path, CancellationToken token)
{
    std::vector<QCoro::Task<Expected<T, RavlinAPIError>>> replies;
    for (const Host& host : hosts)
        replies.push_back(clients.api(host).template get<T>(path, {}, true, token));
    // The requests are already under way, since a QCoro task runs from its creation, so awaiting
    // in host order holds none of them back. A failure is counted and the loop goes on.
    for (auto& reply : replies) {
        const auto answer = co_await reply;
        if (!answer)
            ++*clients.failures;
    }
}

} // namespace

QCoro::Task<> GatewayRuntimeFeed::refresh(std::vector<Host> hosts, CancellationToken token)
{
    return everyComputer<JSONValue>(clients_, std::move(hosts), QStringLiteral("runtime/status"), std::move(token));
}

QCoro::Task<> GatewayInventoryFeed::refreshHealth(std::vector<Host> hosts, CancellationToken token)
{
    return everyComputer<JSONValue>(clients_, std::move(hosts), QStringLiteral("healthz"), std::move(token));
}

QCoro::Task<> GatewayInventoryFeed::refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token)
{
    const GatewayClients clients = clients_;
    // Both reads start before either is awaited, so they overlap. An unwanted one is an empty
    // Task, and the same flag keeps it from being awaited.
    auto sessions = feeds.sessions ? everyComputer<JSONValue>(clients, hosts, QStringLiteral("sessions/inventory"), token)
                                   : QCoro::Task<>();
    auto agents =
        feeds.agents ? everyComputer<JSONValue>(clients, hosts, QStringLiteral("agents"), token) : QCoro::Task<>();
    if (feeds.sessions)
        co_await sessions;
    if (feeds.agents)
        co_await agents;
}

QCoro::Task<> GatewayQuestionFeed::refresh(std::vector<Host> hosts, CancellationToken token)
{
    return everyComputer<JSONValue>(clients_, std::move(hosts), QStringLiteral("attention"), std::move(token));
}

} // namespace pelorin::test
