#pragma once

#include "base/Expected.h"
#include "client/core/CodecError.h"
#include "client/core/async/Cancellation.h"
#include "client/devices/DevicePairingError.h"
#include "client/models/ComputeHost.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/networking/TransportError.h"

#include <QCoro/QCoroTask>

#include <variant>

namespace pelorin {

// Why an inventory read failed. The owner reads one sentence whatever the kind; the kinds exist
// so tests can tell the paths apart.
enum class ComputeInventoryError {
    unavailable,      // no request could be made, or the answer was not a plain success
    identityChanged,  // the read no longer belongs to what it was admitted for, or the receipt is unusable
    invalidResponse,  // the answer broke one of the inventory's rules
};

// Every failure a read can meet, passed on as it came.
using ComputeInventoryFailure = std::variant<ComputeInventoryError, DeviceAccessError, TransportError, DecodeError>;

// What the inventory store asks of one computer: who the connection is, and its compute hosts.
// Each call sends one request.
class ComputeInventoryServing {
public:
    template <class T>
    using Result = QCoro::Task<Expected<T, ComputeInventoryFailure>>;

    virtual ~ComputeInventoryServing() = default;

    // GET devices/self
    virtual Result<DeviceAccessReceipt> access(CancellationToken cancel = {}) = 0;
    // GET compute/hosts
    virtual Result<ComputeInventoryResponse> hosts(CancellationToken cancel = {}) = 0;
};

} // namespace pelorin
