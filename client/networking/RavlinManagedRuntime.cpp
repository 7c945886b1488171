/*
 * Forwards the reads of a managed runtime to the gateway client and gives back tasks that fail
 * with GatewayFailure. No result is cached, so each call asks the client again.
 */
#include "client/networking/RavlinManagedRuntime.h"

namespace pelorin {

namespace {

template <class T>
QCoro::Task<Expected<T, GatewayFailure>> managedFailureKept(QCoro::Task<Expected<T, RavlinAPIError>> call)
{
    // Named: gcc may destroy a temporary of an awaited expression twice.
    auto reply = co_await std::move(call);
    // The error is converted here, so a caller handles GatewayFailure and does not see
    // RavlinAPIError.
    if (!reply)
        co_return Unexpected{reply.error().toGatewayFailure()};
    co_return std::move(reply).value();
}

} // namespace

RavlinManagedRuntime::RavlinManagedRuntime(RavlinAPI api) : api_(std::move(api)) {}

auto RavlinManagedRuntime::managedOptions(CancellationToken cancel) -> Reply<ManagedLaunchOptions>
{
    return managedFailureKept(api_.managedOptions<ManagedLaunchOptions>(std::move(cancel)));
}

auto RavlinManagedRuntime::managedHistory(RuntimeIdentity target, std::optional<qint64> before,
                                          CancellationToken cancel) -> Reply<ManagedHistoryPage>
{
    // An empty before is passed on as it is; the target is moved, so it must not be read after
    // this call.
    return managedFailureKept(api_.managedHistory<ManagedHistoryPage>(std::move(target), before, std::move(cancel)));
}

auto RavlinManagedRuntime::managedApproval(RuntimeIdentity target, QString id, CancellationToken cancel)
    -> Reply<ManagedApprovalDetails>
{
    return managedFailureKept(
        api_.managedApproval<ManagedApprovalDetails>(std::move(target), std::move(id), std::move(cancel)));
}

} // namespace pelorin
