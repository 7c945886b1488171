#include "client/networking/TransportError.h"

namespace pelorin {

QString description(MacGatewayTransportHubFailure failure)
{
    switch (failure) {
    case MacGatewayTransportHubFailure::localVerificationRequired:
        return QStringLiteral("Verify this computer through Pelorin Desk setup before connecting to its background "
                              "service.");
    case MacGatewayTransportHubFailure::secureAddressRequired:
        break;
    }
    return QStringLiteral("Use this computer\u2019s HTTPS address to connect securely.");
}

bool noUsableAnswer(const TransportError& error)
{
    if (const auto* url = std::get_if<UrlError>(&error))
        return url->code == UrlErrorCode::dataLengthExceedsMaximum || url->code == UrlErrorCode::badServerResponse;
    if (const auto* refusal = std::get_if<MacGatewayTransportFailure>(&error))
        return *refusal == MacGatewayTransportFailure::invalidResponse;
    return false;
}

} // namespace pelorin
