#pragma once

#include "desktop/accounts/MacAccountsServing.h"

#include "client/networking/GatewayRequest.h"
#include "client/networking/RavlinAPI.h"

#include <QString>

#include <chrono>

namespace pelorin {

// The accounts feed client of one computer, through the request core and the computer's
// transport from the hub. Every read is a GET with the computer's bearer token, a 60 s limit and
// no cached answer. Only a 2xx reply of at most 1 MiB is decoded; any other answer, and one that
// is no HTTP reply, is `unavailable`. Transport failures and decoding failures come back as they
// came. The client keeps nothing between calls, never retries and words nothing: the store does.
//
// A plain value; copies may run side by side.
class MacAccountsAPI final : public MacAccountsServing {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds timeLimit{60};

    // `core` carries the computer and its transport from the hub; `token` is the computer's saved
    // token, empty when there is none.
    MacAccountsAPI(RavlinAPI core, QString token);

    const Host& host() const { return core_.host(); }
    const QString& token() const { return token_; }

    MacAccountsResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const override;
    MacAccountsResult<RuntimeStatus> runtimeStatus(CancellationToken cancel = {}) const override;
    MacAccountsResult<ProviderCatalogResponse> providers(CancellationToken cancel = {}) const override;
    MacAccountsResult<CodexAccountsResponse> codexAccounts(CancellationToken cancel = {}) const override;
    MacAccountsResult<ManagedLaunchOptions> managedOptions(CancellationToken cancel = {}) const override;
    MacAccountsResult<FuelSnapshot> fuel(CancellationToken cancel = {}) const override;

    // The GET sent for `path` under "/v1/", or `unavailable` when none may be sent: the sample
    // computer, a token that is empty or would break its header, an unusable address.
    static Expected<GatewayRequest, MacAccountsError> compose(const Host& host, const QString& token,
                                                              const QString& path);

private:
    RavlinAPI core_;
    QString token_;
};

} // namespace pelorin
