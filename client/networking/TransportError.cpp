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

} // namespace pelorin
