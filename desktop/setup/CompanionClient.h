#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionOwnerConnection.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/CompanionStop.h"
#include "companion/protocol/CompanionTransfer.h"

#include <QCoroTask>

#include <optional>
#include <string>

namespace pelorin {

// The desk's client of the companion agent: one operation per companion request. Each call is one
// exchange, never repeated by the client; every refusal is a companion code. A request that fails
// its own checks is "invalidRequest" and is not sent; a reply that does not answer its own request
// is "responseUnconfirmed", and the caller of a changing request then learns the outcome by
// inspecting again.
//
// A cancelled call answers "responseUnconfirmed" at once; one cancelled before its request left
// sends nothing, and a reply that arrives after the cancellation is dropped.
class CompanionClient {
public:
    template <class T>
    using Answer = Expected<T, CompanionFailure>;

    // Whether the last call reached the companion agent, so that an "unavailable" was its own
    // answer; and, when nobody answered because the agent this desk started ended before it
    // served, the one sentence that agent wrote about why.
    struct Reach {
        bool reached = true;
        std::optional<std::string> exitReason;

        bool operator==(const Reach&) const = default;
    };

    virtual ~CompanionClient() = default;

    // A client of an end in this process always reaches it.
    virtual Reach lastReach() const { return {}; }

    // This computer's gateway host id and credential revision.
    virtual QCoro::Task<Answer<CompanionInspection>> inspect(CancellationToken cancel = {}) = 0;
    // The owner connection that answers exactly this request.
    virtual QCoro::Task<Answer<CompanionOwnerConnection>> authorize(CompanionOwnerRequest request,
                                                                    CancellationToken cancel = {}) = 0;
    // The one launch of this computer's gateway as the companion sees it.
    virtual QCoro::Task<Answer<CompanionLaunchStatus>> inspectGatewayLaunch(CancellationToken cancel = {}) = 0;
    // Starts (or, with `resume`, resumes) the launch the request names; the status answers it.
    virtual QCoro::Task<Answer<CompanionLaunchStatus>> launch(CompanionLaunchRequest request, bool resume,
                                                              CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<Answer<CompanionInitializationStatus>> initializeGateway(
        CompanionInitializationRequest request, CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<Answer<CompanionRetirementStatus>> retireGatewayLaunch(CompanionRetirementRequest request,
                                                                               CancellationToken cancel = {}) = 0;
    // Sent through the retirement call, which answers a stop document with a stop reply.
    virtual QCoro::Task<Answer<CompanionStopStatus>> stopGatewayLaunch(CompanionStopRequest request,
                                                                       CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<Answer<CompanionTransferStatus>> inspectGatewayTransfer(CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<Answer<CompanionTransferStatus>> performGatewayTransfer(CompanionTransferRequest request,
                                                                                CancellationToken cancel = {}) = 0;
    // The new revision of this rotation.
    virtual QCoro::Task<Answer<CompanionRotationStatus>> rotateOwnerCredential(CompanionRotationRequest request,
                                                                               CancellationToken cancel = {}) = 0;
};

} // namespace pelorin
