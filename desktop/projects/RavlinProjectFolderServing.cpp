/*
 * Adapts the gateway client to the project-folder interface: the factory builds one client per
 * call, and both requests pass the reply on or convert its error to a GatewayFailure.
 */
#include "desktop/projects/RavlinProjectFolderServing.h"

#include "client/networking/MacGatewayTransportHub.h"

namespace pelorin {

ProjectFolderServingFactory RavlinProjectFolderServing::factory(std::shared_ptr<SecretStore> secrets,
                                                                std::weak_ptr<MacGatewayTransportHub> transports)
{
    // The hub is held weakly, so a stored factory does not keep it alive. The result is null
    // without a hub or a secret store, and callers must check for that.
    return [secrets, transports](const Host& host) -> std::shared_ptr<ProjectFolderServing> {
        const auto hub = transports.lock();
        if (!hub || !secrets)
            return nullptr;
        return std::make_shared<RavlinProjectFolderServing>(RavlinAPI(host, secrets, hub->dataTransport(host)));
    };
}

QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> RavlinProjectFolderServing::access()
{
    // The coroutine works on its own copy, so it does not need this object to live until the reply
    // arrives.
    const RavlinAPI api = api_;
    // Every argument is a named local: g++ 12 mishandles temporaries built inside a co_await.
    const QString path = QStringLiteral("devices/self");
    const QList<QueryItem> query;
    const CancellationToken never;
    auto reply = co_await api.get<DeviceAccessReceipt>(path, query, true, never);
    if (!reply)
        co_return Unexpected(reply.error().toGatewayFailure());
    co_return std::move(*reply);
}

QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> RavlinProjectFolderServing::registerProject(
    QString path)
{
    const RavlinAPI api = api_;
    auto reply = co_await api.registerProject(std::move(path));
    if (!reply)
        co_return Unexpected(reply.error().toGatewayFailure());
    co_return std::move(*reply);
}

} // namespace pelorin
