#pragma once

#include "base/Expected.h"
#include "client/core/CodecError.h"
#include "client/core/async/Cancellation.h"
#include "client/models/CodexAccounts.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/RuntimeStatus.h"
#include "client/models/UsageSnapshot.h"
#include "client/networking/TransportError.h"

#include <QCoro/QCoroTask>

#include <variant>

namespace pelorin {

// Why an accounts read gave nothing. Neither case carries text: the accounts store words them.
enum class MacAccountsError {
    unavailable,      // nothing was sent, or the answer was no usable reply (the client)
    identityChanged,  // the reading cannot be trusted for this connection (the store)
};

// Every way one accounts read can fail: the errors above, a transport failure as it came
// (cancellation included), or a 2xx body that is not the expected record.
using MacAccountsFailure = std::variant<MacAccountsError, TransportError, DecodeError>;

template <class T>
using MacAccountsResult = QCoro::Task<Expected<T, MacAccountsFailure>>;

// The six feeds of one computer that the accounts screen reads, each a GET under "/v1/". Main
// thread; calls may run side by side; nothing is cached or retried.
class MacAccountsServing {
public:
    virtual ~MacAccountsServing() = default;

    // devices/self
    virtual MacAccountsResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const = 0;
    // runtime/status
    virtual MacAccountsResult<RuntimeStatus> runtimeStatus(CancellationToken cancel = {}) const = 0;
    // providers
    virtual MacAccountsResult<ProviderCatalogResponse> providers(CancellationToken cancel = {}) const = 0;
    // codex/accounts
    virtual MacAccountsResult<CodexAccountsResponse> codexAccounts(CancellationToken cancel = {}) const = 0;
    // runtime/managed/options
    virtual MacAccountsResult<ManagedLaunchOptions> managedOptions(CancellationToken cancel = {}) const = 0;
    // usage/snapshot
    virtual MacAccountsResult<FuelSnapshot> fuel(CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
