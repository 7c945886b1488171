/*
 * Tests a time against the shared bounds; isfinite() drops NaN and the infinities, and an absent
 * time is refused before it is dereferenced.
 */
#include "client/models/DashboardOverview.h"

#include <cmath>

namespace pelorin {

bool dashboardTimeIsValid(double milliseconds)
{
    return std::isfinite(milliseconds) && milliseconds > dashboardEarliestTime && milliseconds < dashboardLatestTime;
}

bool dashboardTimeIsValid(const std::optional<double>& milliseconds)
{
    return milliseconds && dashboardTimeIsValid(*milliseconds);
}

} // namespace pelorin
