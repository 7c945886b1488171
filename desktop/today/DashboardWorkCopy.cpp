/*
 * Finds a project's display name by scanning the list for its slug, so an unknown slug is shown
 * unchanged.
 */
#include "desktop/today/DashboardWorkCopy.h"

namespace pelorin::DashboardWorkCopy {

QString projectName(const QString& projectId, const std::vector<ManagedLaunchOptions::Project>& projects)
{
    for (const ManagedLaunchOptions::Project& project : projects) {
        if (project.slug == projectId) {
            return project.name;
        }
    }
    return projectId;
}

} // namespace pelorin::DashboardWorkCopy
