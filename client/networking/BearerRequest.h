#pragma once

#include "base/Expected.h"
#include "client/models/Host.h"
#include "client/networking/GatewayRequest.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace pelorin {

// Why no request may be sent to a computer.
enum class BearerRequestRefusal {
    // The built-in sample computer has no gateway.
    sampleComputer,
    // Empty, or with a control character that would end its header and start another.
    unusableToken,
    // The saved address, or the address of the path under it, is not one a request may go to.
    unusableAddress,
};

// The JSON request for `path` under "/v1/" of a computer's gateway, carrying its bearer token.
// `timeLimit` bounds both the silence and the whole exchange; `maximumReplyBytes` caps the reply.
Expected<GatewayRequest, BearerRequestRefusal> bearerRequest(const Host& host, const QString& token,
                                                             const QString& path, const QByteArray& method,
                                                             const std::optional<QByteArray>& body,
                                                             std::chrono::milliseconds timeLimit,
                                                             qint64 maximumReplyBytes);

} // namespace pelorin
