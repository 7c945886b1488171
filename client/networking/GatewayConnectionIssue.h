#pragma once

#include "client/networking/RavlinAPIError.h"
#include "client/networking/TransportError.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pelorin {

// What to offer the owner beside a failed gateway call.
enum class GatewayRecoveryAction { checkConnection, editAddress, pairComputer };

// What the owner is told about any failed gateway call: a kind, a short title, one plain sentence,
// optional technical details and the recovery to offer. Only the message reaches the owner as
// the description of every RavlinAPIError. The texts live in one table here.
struct GatewayConnectionIssue {
    enum class Kind {
        addressNotFound,
        computerUnreachable,
        offline,
        timedOut,
        secureConnection,
        invalidAddress,
        unusableIdentifier,
        authentication,
        accessDenied,
        rateLimited,
        serverResponse,
        serviceNotRunning,
        invalidResponse,
        healthCheckRejected,
        cancelled,
        demoReadOnly,
        unknown,
    };

    Kind kind = Kind::unknown;
    QString title;
    QString message;
    std::optional<QString> technicalDetails;
    GatewayRecoveryAction recoveryAction = GatewayRecoveryAction::checkConnection;

    // Title, message and action of the kind, with the given details.
    static GatewayConnectionIssue of(Kind kind, std::optional<QString> technicalDetails = std::nullopt);
    static GatewayConnectionIssue of(const RavlinAPIError& error);
    static GatewayConnectionIssue of(const TransportError& error);

    // Whether an HTTP error body came from the gateway service itself: a JSON object of at most
    // 65,536 bytes.
    static bool isServiceAnswer(QByteArrayView body);

    bool operator==(const GatewayConnectionIssue&) const = default;
};

} // namespace pelorin
