#pragma once

#include "companion/protocol/CompanionServiceProtocol.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "desktop/setup/CompanionClient.h"

#include <functional>
#include <memory>
#include <string>

namespace pelorin {

// The desk's client over any end of the companion service: it writes each request with the
// protocol's own writer and reads it back before anything leaves, hands the bytes to one exchange,
// and reads the reply with the protocol's reader and checks it against the request it answers.
class CompanionServiceClient final : public CompanionClient {
public:
    using Exchanged = Expected<std::string, CompanionFailure>;
    // One call: the method, its document (empty for the inspections) and the caller's
    // cancellation in; the reply's document, or why there is none, out. The first outcome of the
    // call fixes it; an exchange never sends twice.
    using Exchange = std::function<QCoro::Task<Exchanged>(CompanionMethod method, std::string document,
                                                          CancellationToken cancel)>;

    // Over an end of the service in this process (tests, fakes): the first reply of a call is its
    // outcome, later ones are dropped, and the caller resumes on the main loop either way.
    explicit CompanionServiceClient(std::shared_ptr<CompanionServiceProtocol> service);
    // `reach` tells what the exchange's last call found; unset: always reached.
    explicit CompanionServiceClient(Exchange exchange, std::function<Reach()> reach = {});

    Reach lastReach() const override { return reach_ ? reach_() : Reach{}; }

    // The exchange over an end of the service in this process.
    static Exchange inProcess(std::shared_ptr<CompanionServiceProtocol> service);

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
    // One call of the launch wire: nothing leaves once the caller has cancelled, a request that
    // could not be written never leaves, and a reply that comes after the cancellation is not read.
    // Callers name the document first: g++ 12 destroys a temporary inside a co_await twice.
    QCoro::Task<Exchanged> call(CompanionMethod method, Exchanged document, CancellationToken cancel);

    Exchange exchange_;
    std::function<Reach()> reach_;
};

} // namespace pelorin
