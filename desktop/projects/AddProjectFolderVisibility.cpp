/*
 * Sorts the connection by the first test that matches, so a computer elsewhere outranks a failed
 * read, and a failed read outranks any access answer still held; only passing every test offers
 * the button.
 */
#include "desktop/projects/AddProjectFolderVisibility.h"

namespace pelorin {

AddProjectFolderVisibility makeAddProjectFolderVisibility(bool isLocal, const std::optional<DeviceAccessReceipt>& access,
                                                          bool failed)
{
    if (!isLocal)
        return AddProjectFolderVisibility::remote;
    if (failed)
        return AddProjectFolderVisibility::unavailable;
    if (!access)
        return AddProjectFolderVisibility::checking;
    // Exactly "owner": another letter case is not the owner.
    if (access->access != QLatin1StringView("owner") || access->device)
        return AddProjectFolderVisibility::deviceConnection;
    return AddProjectFolderVisibility::allowed;
}

} // namespace pelorin
