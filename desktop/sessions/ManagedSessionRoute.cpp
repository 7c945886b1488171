#include "desktop/sessions/ManagedSessionRoute.h"

namespace pelorin {

// Stand-in until the rule lands.
std::optional<ManagedSessionRoute> ManagedSessionRoute::resolve(const UnifiedSession&, const std::vector<Host>&)
{
    return std::nullopt;
}

} // namespace pelorin
