#pragma once

#include "client/models/ManagedLaunchOptions.h"

#include <QString>

#include <vector>

namespace pelorin {

// How the dashboard names a piece of recent work's project.
namespace DashboardWorkCopy {

// The name of the first project whose slug is exactly `projectId`, else the identifier itself.
QString projectName(const QString& projectId, const std::vector<ManagedLaunchOptions::Project>& projects);

} // namespace DashboardWorkCopy
} // namespace pelorin
