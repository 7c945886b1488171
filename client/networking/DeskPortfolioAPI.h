#pragma once

#include "client/networking/DeskPortfolioReading.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/RavlinAPI.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace pelorin {

// The ledger client of one computer, through the request core and the computer's transport from
// the hub. Every request has a 15 s limit and a 1 MiB reply cap, must be answered from the origin
// it was sent to, and carries the bearer token read when it is sent, checked before it goes into a
// header. A GET answered 503 "desk_unconfigured" or 404 "brackwell_not_installed" has a case of its
// own; every other refusal, and every refusal of a POST, is `http` with its status.
//
// A plain value with no mutable state, made per use by the factory.
class DeskPortfolioAPI : public DeskPortfolioReading {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr qsizetype maximumTokenLength = 4096;
    static constexpr std::chrono::seconds timeLimit{15};

    // The computer's token as the desk knows it when a request is sent; none when nothing is saved.
    using TokenSource = std::function<std::optional<QString>()>;

    // `core` carries the computer and its transport from the hub.
    DeskPortfolioAPI(RavlinAPI core, TokenSource token);

    const Host& host() const { return core_.host(); }

    DeskPortfolioResult<WorkBoard> work(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString projectId, std::optional<QString> taskId,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray body,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray body,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString projectId, std::optional<qint64> before,
                                                                 CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString projectId, qint64 before,
                                                                      CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString projectId, DeskProjectMemoryWrite write,
                                                                     CancellationToken cancel = {}) const override;

    // A token that may go into the header: 1 to 4,096 visible ASCII characters, not already
    // beginning with the scheme word "Bearer ".
    static bool headerSafe(const std::optional<QString>& token);

    // "projects/<id>/memory", every character of the id but ASCII letters, digits and "-._~"
    // percent-encoded as UTF-8; none for an empty id.
    static std::optional<QString> memoryPath(const QString& projectId);

    // The request sent for `path` (under "/v1/", query included), or why none may be sent.
    static Expected<GatewayRequest, DeskPortfolioClientError> compose(const Host& host,
                                                                      const std::optional<QString>& token,
                                                                      const QString& path, const QByteArray& method,
                                                                      const std::optional<QByteArray>& body);

    // Whether an answer from `answered` comes from the origin of `asked`: same scheme, host and
    // port, a missing port counting as 443 for https and 80 otherwise.
    static bool sameOrigin(const QString& asked, const QString& answered);

private:
    RavlinAPI core_;
    TokenSource token_;
};

} // namespace pelorin
