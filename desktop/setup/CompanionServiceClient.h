#pragma once

#include "companion/protocol/CompanionServiceProtocol.h"
#include "desktop/setup/CompanionClient.h"

#include <memory>

namespace pelorin {

// The desk's client over any end of the companion service: it writes each request with the
// protocol's own writer, and reads each reply with the protocol's reader and checks it against
// the request it answers. The first reply of a call fixes its outcome; later ones are dropped.
// Replies may come inside the call or later; the caller resumes on the main loop either way.
class CompanionServiceClient final : public CompanionClient {
public:
    explicit CompanionServiceClient(std::shared_ptr<CompanionServiceProtocol> service);

    QCoro::Task<Answer<CompanionInspection>> inspect(CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionOwnerConnection>> authorize(CompanionOwnerRequest request,
                                                            CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionLaunchStatus>> inspectGatewayLaunch(CancellationToken cancel = {}) override;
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

private:
    std::shared_ptr<CompanionServiceProtocol> service_;
};

} // namespace pelorin
