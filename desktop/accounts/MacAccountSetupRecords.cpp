#include "desktop/accounts/MacAccountSetupRecords.h"

namespace pelorin {

GatewayRefusal GatewayRefusal::read(QByteArrayView body)
{
    // Not wholly a refusal: none of its values count.
    auto decoded = decodeJson<GatewayRefusal>(body);
    return decoded ? std::move(decoded).value() : GatewayRefusal{};
}

} // namespace pelorin
