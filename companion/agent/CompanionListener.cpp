#include "companion/agent/CompanionListener.h"

namespace pelorin {

class CompanionListener::Tasks {};
struct CompanionListener::Served {};

CompanionListener::CompanionListener(LocalGatewayState state, Parts parts)
    : state_(std::move(state)), parts_(std::move(parts))
{
}

CompanionListener::~CompanionListener() = default;

CompanionListener::Claim CompanionListener::claim(std::optional<std::uint32_t>) { return Claim::failed; }
void CompanionListener::run() {}
void CompanionListener::stop() {}

} // namespace pelorin
