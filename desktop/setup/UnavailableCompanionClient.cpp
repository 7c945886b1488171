/*
 * Answers each companion request with the same failure, using one shared coroutine that differs
 * only in its result type. The overrides drop their arguments and hand back that coroutine's task,
 * so callers await it and handle the failure just as they would with a client that does real work.
 */
#include "desktop/setup/UnavailableCompanionClient.h"

namespace pelorin {

namespace {

// The co_return makes this a coroutine even though it awaits nothing, so the failure arrives
// inside a task. T only selects the answer type and no T is ever constructed.
template <class T>
QCoro::Task<CompanionClient::Answer<T>> unreachable()
{
    co_return Unexpected{CompanionFailure::unavailable};
}

} // namespace

// A plain function, not a coroutine: it passes on the task made by unreachable. The token is
// unnamed because there is no work to cancel, so even a cancelled call answers unavailable.
QCoro::Task<CompanionClient::Answer<CompanionInspection>> UnavailableCompanionClient::inspect(CancellationToken)
{
    return unreachable<CompanionInspection>();
}

QCoro::Task<CompanionClient::Answer<CompanionOwnerConnection>> UnavailableCompanionClient::authorize(
    CompanionOwnerRequest, CancellationToken)
{
    return unreachable<CompanionOwnerConnection>();
}

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> UnavailableCompanionClient::inspectGatewayLaunch(
    CancellationToken)
{
    return unreachable<CompanionLaunchStatus>();
}

// Both the request and the flag are ignored, so resuming a launch fails in the same way as
// starting one.
QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> UnavailableCompanionClient::launch(CompanionLaunchRequest,
                                                                                             bool, CancellationToken)
{
    return unreachable<CompanionLaunchStatus>();
}

QCoro::Task<CompanionClient::Answer<CompanionInitializationStatus>> UnavailableCompanionClient::initializeGateway(
    CompanionInitializationRequest, CancellationToken)
{
    return unreachable<CompanionInitializationStatus>();
}

QCoro::Task<CompanionClient::Answer<CompanionRetirementStatus>> UnavailableCompanionClient::retireGatewayLaunch(
    CompanionRetirementRequest, CancellationToken)
{
    return unreachable<CompanionRetirementStatus>();
}

QCoro::Task<CompanionClient::Answer<CompanionStopStatus>> UnavailableCompanionClient::stopGatewayLaunch(
    CompanionStopRequest, CancellationToken)
{
    return unreachable<CompanionStopStatus>();
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> UnavailableCompanionClient::inspectGatewayTransfer(
    CancellationToken)
{
    return unreachable<CompanionTransferStatus>();
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> UnavailableCompanionClient::performGatewayTransfer(
    CompanionTransferRequest, CancellationToken)
{
    return unreachable<CompanionTransferStatus>();
}

QCoro::Task<CompanionClient::Answer<CompanionRotationStatus>> UnavailableCompanionClient::rotateOwnerCredential(
    CompanionRotationRequest, CancellationToken)
{
    return unreachable<CompanionRotationStatus>();
}

} // namespace pelorin
