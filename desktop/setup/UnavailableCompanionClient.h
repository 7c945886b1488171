/*
 * Declares a companion client that can stand wherever a CompanionClient is expected, for a desk
 * that has to work without the agent. It adds no fields or constructor of its own, so its calls
 * share no state and may come in any order. Callers meet the ordinary failure path and need no
 * special case.
 */
#pragma once

#include "desktop/setup/CompanionClient.h"

namespace pelorin {

// The client of a desk that must not reach the companion agent (the offline sample): every call
// answers "unavailable" and sends nothing.
class UnavailableCompanionClient : public CompanionClient {
public:
    // C++ takes default arguments from the static type of the call, so a call through a
    // CompanionClient reference uses the base's default, not this one. Keep the two equal when
    // changing either.
    QCoro::Task<Answer<CompanionInspection>> inspect(CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionOwnerConnection>> authorize(CompanionOwnerRequest request,
                                                            CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionLaunchStatus>> inspectGatewayLaunch(CancellationToken cancel = {}) override;
    // The resume flag has no default here, so a caller using this type must choose it; only the
    // token may be left out.
    QCoro::Task<Answer<CompanionLaunchStatus>> launch(CompanionLaunchRequest request, bool resume,
                                                      CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionInitializationStatus>> initializeGateway(CompanionInitializationRequest request,
                                                                         CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionRetirementStatus>> retireGatewayLaunch(CompanionRetirementRequest request,
                                                                       CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionStopStatus>> stopGatewayLaunch(CompanionStopRequest request,
                                                               CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionTransferStatus>> inspectGatewayTransfer(CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionTransferStatus>> performGatewayTransfer(CompanionTransferRequest request,
                                                                        CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionRotationStatus>> rotateOwnerCredential(CompanionRotationRequest request,
                                                                       CancellationToken cancel = {}) override;
};

} // namespace pelorin
