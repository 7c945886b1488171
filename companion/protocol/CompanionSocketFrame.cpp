#include "companion/protocol/CompanionSocketFrame.h"

namespace pelorin {

bool companionMethodTakesDocument(CompanionMethod method)
{
    return method != CompanionMethod::inspect && method != CompanionMethod::inspectGatewayLaunch
           && method != CompanionMethod::inspectGatewayTransfer;
}

} // namespace pelorin
