#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/models/LeadActivity.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/TransportError.h"
#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pelorin {

// One read of a computer's lead activity feed (GET lead/activity), after the cursor of the
// previous page or, without one, from the current tail. A plain value made for one read: it keeps
// nothing, caches nothing and retries nothing; each read sends at most one request, through the
// request core within the feed's reply cap and time limit.
class LeadActivityAPI {
public:
    using ReadError = LeadActivityReadError;
    // The feed's own refusal; a transport failure as it came (userAuthenticationRequired and badURL
    // when nothing was sent); or a page that did not decode.
    using Failure = std::variant<ReadError, TransportError, DecodeError>;

    static constexpr int pageSize = 100;
    static constexpr qint64 maximumReplyBytes = 2 * 1024 * 1024;
    static constexpr std::chrono::seconds timeLimit{60};

    // The transport comes from the hub (MacGatewayTransportHub::dataTransport). `secrets` must not
    // be null.
    LeadActivityAPI(Host host, std::shared_ptr<SecretStore> secrets, GatewayDataTransport transport);

    QCoro::Task<Expected<LeadActivityPage, Failure>> read(std::optional<QString> after,
                                                          CancellationToken cancel = {}) const;

    // The request a read sends for this token, or why none may be sent: the sample computer, an
    // empty or unusable token, or an address that fails validation or does not parse give
    // userAuthenticationRequired; a query that cannot be added gives badURL.
    static Expected<GatewayRequest, UrlError> compose(const Host& host, const QString& token,
                                                      const std::optional<QString>& after);

    // What the conversation store is told: every failure but the feed's refusal of the cursor is
    // `unavailable`.
    static ReadError storeError(const Failure& failure);

private:
    Host host_;
    std::shared_ptr<SecretStore> secrets_;
    GatewayDataTransport transport_;
};

// What a read of one computer's feed goes through, as the desk has it at the moment of the read.
struct LeadActivitySource {
    std::shared_ptr<SecretStore> secrets;
    GatewayDataTransport transport;
};

// The conversation store's reader of a computer's feed after a cursor. Main thread.
using LeadActivityReader =
    std::function<QCoro::Task<Expected<LeadActivityPage, LeadActivityReadError>>(Host, std::optional<QString>)>;

// A reader that asks `source` on every call, and builds a LeadActivityAPI from what it gives; a
// source that gives nothing (the desk behind it is gone) makes the read `unavailable` with nothing
// sent. Every failure reaches the store as LeadActivityAPI::storeError tells it.
LeadActivityReader leadActivityReader(std::function<std::optional<LeadActivitySource>(const Host&)> source);

} // namespace pelorin
