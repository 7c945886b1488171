#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/GatewayResponse.h"
#include "client/networking/MacGatewayTransport.h"
#include "client/networking/TransportError.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLocalEndpoint.h"
#include "companion/protocol/CompanionOwnerConnection.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <variant>

namespace pelorin {

// Checks an owner connection that the companion handed over against the running gateway itself
// before the desk uses it: over a one-off transport that trusts only the handed-over certificate,
// and with the handed-over token, the gateway must say that the caller is its owner, that its
// runtime is ready, and that it serves exactly the endpoint the companion described. Stores
// nothing and changes nothing.
class LocalConnectionVerifier {
public:
    // One transport for one check; `invalidate` ends it.
    struct Transport {
        std::function<QCoro::Task<Expected<GatewayResponse, TransportError>>(GatewayRequest, CancellationToken)> data;
        std::function<void()> invalidate;
    };
    using MakeTransport =
        std::function<Expected<Transport, MacGatewayTransportFailure>(const MacGatewayTransport::Policy&)>;

    // A companion code ("gatewayUnverified" for any answer that does not agree), or the
    // transport's own failure, cancellation included.
    using Error = std::variant<CompanionFailure, MacGatewayTransportFailure, TransportError>;

    static constexpr std::chrono::seconds requestTimeout{15};
    static constexpr qsizetype bodyLimit = 65536;

    // Real pinned transports on this clock, which must outlive the verifier.
    explicit LocalConnectionVerifier(MonotonicClock& clock);
    explicit LocalConnectionVerifier(MakeTransport makeTransport);

    // The endpoint the gateway reported, equal in every field to the connection's.
    QCoro::Task<Expected<CompanionLocalEndpoint, Error>> verify(CompanionOwnerConnection connection,
                                                                CancellationToken token = {}) const;

private:
    MakeTransport makeTransport_;
};

} // namespace pelorin
