#include "client/store/RavlinRuntimeClient.h"

namespace pelorin {

RavlinRuntimeClient::RavlinRuntimeClient(RavlinAPI api) : api_(std::move(api)) {}

RuntimeStore::MakeAPI RavlinRuntimeClient::factory(MacGatewayTransportHub& hub, std::shared_ptr<SecretStore> secrets)
{
    Q_ASSERT(secrets);
    return [&hub, secrets = std::move(secrets)](const Host& host) -> std::shared_ptr<RuntimeServing> {
        return std::make_shared<RavlinRuntimeClient>(RavlinAPI(host, secrets, hub.dataTransport(host)));
    };
}

QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> RavlinRuntimeClient::runtimeStatus(CancellationToken cancel) const
{
    return api_.runtimeStatus(std::move(cancel));
}

QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> RavlinRuntimeClient::runtimeSessions(
    std::optional<QString> after, CancellationToken cancel) const
{
    return api_.runtimeSessions(std::move(after), std::move(cancel));
}

QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> RavlinRuntimeClient::runtimeEvents(
    qint64 after, CancellationToken cancel) const
{
    return api_.runtimeEvents(after, std::move(cancel));
}

QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinRuntimeClient::runtimeReceipt(
    QString id, CancellationToken cancel) const
{
    return api_.runtimeReceipt(std::move(id), std::move(cancel));
}

QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinRuntimeClient::runtimeSubmit(
    RuntimeOperation operation, CancellationToken cancel) const
{
    return api_.runtimeSubmit(std::move(operation), std::move(cancel));
}

} // namespace pelorin
