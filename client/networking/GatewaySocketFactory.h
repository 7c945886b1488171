#pragma once

#include "base/Expected.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/GatewaySocketTask.h"
#include "client/networking/TransportError.h"

#include <memory>

namespace pelorin {

class MacGatewayTransport;

// How one computer's live socket makes its connection. Only the transport hub makes one; it
// keeps the hub's outcome as GatewayDataTransport does.
class GatewaySocketFactory {
public:
    Expected<GatewaySocketTask, TransportError> operator()(const GatewayRequest& request) const;

private:
    friend class MacGatewayTransportHub;
    using Kept = Expected<std::shared_ptr<MacGatewayTransport>, TransportError>;
    explicit GatewaySocketFactory(Kept kept);

    std::shared_ptr<const Kept> kept_;
};

} // namespace pelorin
