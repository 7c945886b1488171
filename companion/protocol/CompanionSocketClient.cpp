#include "companion/protocol/CompanionSocketClient.h"

namespace pelorin {

Expected<CompanionSocketClient, CompanionSocketClient::Failure> CompanionSocketClient::connect(
    const std::filesystem::path&)
{
    return Unexpected{Failure::unreachable};
}

} // namespace pelorin
