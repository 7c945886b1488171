#pragma once

#include "desktop/accounts/CodexIdentityServing.h"

#include "client/networking/GatewayRequest.h"
#include "client/networking/RavlinAPI.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace pelorin {

// The Codex identity client of one computer, through the request core and the computer's
// transport from the hub. Every request has a 60 s limit, never uses a cached answer and carries
// the computer's bearer token. A reply body is capped before its status is read (1 MiB for the
// driver's runtime options, 16 KiB for everything else); over the cap, whatever the status, it
// is `transport`. The client holds no state, never retries and words nothing: the store does.
//
// A plain value; copies may run side by side.
class CodexIdentityAPI final : public CodexIdentityServing {
public:
    static constexpr qint64 maximumReplyBytes = 16 * 1024;
    static constexpr qint64 maximumOptionsBytes = 1024 * 1024;
    static constexpr std::chrono::seconds timeLimit{60};

    // `core` carries the computer and its transport from the hub.
    CodexIdentityAPI(RavlinAPI core, QString token);

    const Host& host() const { return core_.host(); }
    const QString& token() const { return token_; }

    CodexIdentityResult<CodexIdentityStatus> identity(QString accountID) override;
    CodexIdentityResult<CodexIdentityEnrollment> enroll(QString accountID,
                                                        std::optional<QString> expectedRevision) override;
    CodexIdentityResult<CodexIdentityStatus> clear(QString accountID, QString expectedRevision) override;
    CodexIdentityResult<DeviceAccessReceipt> deviceAccess() override;
    CodexIdentityResult<RuntimeStatus> runtimeStatus() override;
    CodexIdentityResult<DriverRuntimeOptions> runtimeOptions() override;

    // "driver/codex-identity/<id>" with the id as exactly one segment; none for an id that cannot
    // be one ("", ".", ".."), which would otherwise name another route.
    static std::optional<QString> accountPath(QStringView accountID);

    // The largest reply body read for `path`.
    static qint64 replyCap(const QString& path);

    // The request sent for `path` under "/v1/", or `unavailable` when none may be sent: the sample
    // computer, a token that is empty or would break its header, an unusable address.
    static Expected<GatewayRequest, CodexIdentityFailure> compose(const Host& host, const QString& token,
                                                                  const QString& path, const QByteArray& method,
                                                                  const std::optional<QByteArray>& body);

    // What a non-success status means; the body's "code" only tells 409s apart.
    static CodexIdentityFailure refusal(int status, const QByteArray& body);

    // Exactly 32 characters of 0-9 and a-f.
    static bool validRevision(const QString& revision);

private:
    RavlinAPI core_;
    QString token_;
};

} // namespace pelorin
