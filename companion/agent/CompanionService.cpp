#include "companion/agent/CompanionService.h"

namespace pelorin {

int runCompanionService(const LocalGatewayState& state)
{
    (void)state;
    return 1;
}

int runCompanionService(const LocalGatewayState& state, CompanionListener::Parts parts)
{
    (void)state;
    (void)parts;
    return 1;
}

} // namespace pelorin
