#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/GatewayResponse.h"
#include "client/networking/TransportError.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelorin {

class MacGatewayTransport;

// The request function of one computer's gateway client. Only the transport hub makes one, so no
// client can reach a gateway past the hub's https check, pinning and redirect refusal. It keeps
// what the hub decided when it was made: the computer's transport, or the refusal, which every
// call then returns unchanged. Copies share that outcome.
class GatewayDataTransport {
public:
    QCoro::Task<Expected<GatewayResponse, TransportError>> operator()(GatewayRequest request,
                                                                      CancellationToken cancel = {}) const;

private:
    friend class MacGatewayTransportHub;
    using Kept = Expected<std::shared_ptr<MacGatewayTransport>, TransportError>;
    explicit GatewayDataTransport(Kept kept);

    std::shared_ptr<const Kept> kept_;
};

} // namespace pelorin
