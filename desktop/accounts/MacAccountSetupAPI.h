#pragma once

#include "client/networking/GatewayRequest.h"
#include "client/networking/RavlinAPI.h"
#include "desktop/accounts/MacAccountSetupServing.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace pelorin {

// The account-setup client of one computer's gateway, through the request core and the
// computer's transport from the hub. It sends each request once and never retries; it sends
// nothing to the sample computer, without a usable token, to an unusable address or for an
// identifier that cannot be one path segment (`unavailable`); an API key never leaves over an
// address that does not protect it (`insecureTransport`). Replies are capped at 1 MiB and
// requests at 60 s. Transport, decoder and encoder errors come back unchanged.
//
// A plain value with no mutable state; calls may run side by side. Nothing it is given, the key
// included, is logged.
class MacAccountSetupAPI : public MacAccountSetupServing {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds timeLimit{60};

    // `core` carries the computer and its transport from the hub.
    MacAccountSetupAPI(RavlinAPI core, QString token);

    const Host& host() const { return core_.host(); }
    const QString& token() const { return token_; }

    MacAccountSetupResult<AccountSetupOverview> overview() override;
    MacAccountSetupResult<AccountSetupReceiptResponse> receipt(QString operationId) override;
    MacAccountSetupResult<AccountSetupBeginResponse> begin(MacAccountSetupBeginRequest request) override;
    MacAccountSetupResult<AccountSetupReceiptResponse> cancel(QString operationId,
                                                              MacAccountSetupOperationIdentity identity) override;
    MacAccountSetupResult<AccountSetupReceiptResponse> reconcile(QString operationId,
                                                                 MacAccountSetupOperationIdentity identity) override;
    MacAccountSetupResult<MacAccountSetupFenceResult> fence(QString operationId, QString hostId) override;
    MacAccountSetupResult<AccountSetupAccountResponse> check(QString accountId) override;
    MacAccountSetupResult<AccountSetupReceiptResponse> disconnect(QString accountId,
                                                                  MacAccountSetupDisconnectRequest request) override;

    // Whether an address protects an API key: https to any host, or http to this computer's own
    // loopback ("localhost", "127.0.0.1", "::1") only.
    static bool confidential(const QString& address);

    // The request for `path` under "/v1/" without its body, or `unavailable` when none may be
    // sent: the sample computer, a token that is empty or would break its header, an unusable
    // address.
    static Expected<GatewayRequest, MacAccountSetupError> compose(const Host& host, const QString& token,
                                                                  const QString& path, const QByteArray& method);

    // What a reply outside 200 to 299 means, from its status and body.
    static MacAccountSetupError refusal(int status, QByteArrayView body);

private:
    RavlinAPI core_;
    QString token_;
};

} // namespace pelorin
