/*
 * Forwards each driver call to the gateway client and converts its error type on the way back. The
 * client's task goes into failureKept, which waits for it and yields either the same value or a
 * GatewayFailure.
 */
#include "client/networking/RavlinDriverRuntime.h"

namespace pelorin {

namespace {

// Taking the task by value keeps it alive in this frame until the reply arrives, after the
// forwarding method has returned.
template <class T>
QCoro::Task<Expected<T, GatewayFailure>> failureKept(QCoro::Task<Expected<T, RavlinAPIError>> call)
{
    // Named: gcc may destroy a temporary of an awaited expression twice.
    auto reply = co_await std::move(call);
    // Here the error is reduced to a description plus, for an HTTP answer, its status and body.
    if (!reply)
        co_return Unexpected{reply.error().toGatewayFailure()};
    co_return std::move(reply).value();
}

} // namespace

RavlinDriverRuntime::RavlinDriverRuntime(RavlinAPI api) : api_(std::move(api)) {}

auto RavlinDriverRuntime::driver(CancellationToken cancel) -> Reply<DriverStatus>
{
    return failureKept(api_.driver(std::move(cancel)));
}

auto RavlinDriverRuntime::driverRuntimeOptions(CancellationToken cancel) -> Reply<DriverRuntimeOptions>
{
    // The options have a fixed path and no query, so get is called directly. The watchdog read
    // works the same way.
    return failureKept(api_.get<DriverRuntimeOptions>(QStringLiteral("driver/runtime/options"), {}, true,
                                                      std::move(cancel)));
}

auto RavlinDriverRuntime::driverRuntimeRuns(CancellationToken cancel) -> Reply<DriverRuntimeRuns>
{
    return failureKept(api_.driverRuntimeRuns<DriverRuntimeRuns>(std::move(cancel)));
}

auto RavlinDriverRuntime::driverRuntimeWatchdog(CancellationToken cancel) -> Reply<DriverRuntimeWatchdog>
{
    return failureKept(api_.get<DriverRuntimeWatchdog>(QStringLiteral("driver/runtime/watchdog"), {}, true,
                                                       std::move(cancel)));
}

auto RavlinDriverRuntime::driverRuntimeOutput(QString id, CancellationToken cancel) -> Reply<DriverRuntimeOutput>
{
    // An id that cannot be one path segment comes back as a GatewayFailure like any other error.
    return failureKept(api_.driverRuntimeOutput<DriverRuntimeOutput>(std::move(id), std::move(cancel)));
}

auto RavlinDriverRuntime::driverCapacity(CancellationToken cancel) -> Reply<CapacityReport>
{
    return failureKept(api_.driverCapacity(std::move(cancel)));
}

auto RavlinDriverRuntime::setCrossGenerationRecovery(bool enabled, CancellationToken cancel) -> Reply<DriverConfig>
{
    return failureKept(api_.setCrossGenerationRecovery(enabled, std::move(cancel)));
}

} // namespace pelorin
