#pragma once

#include "client/models/DeviceAccessRecords.h"

#include <optional>

namespace pelorin {

// What the add-project-folder control offers, from what is known about the connection.
enum class AddProjectFolderVisibility {
    remote,            // the computer is not this one
    checking,          // this computer; the access answer has not arrived
    unavailable,       // this computer; the access read failed
    deviceConnection,  // this computer, but the connection is not the owner's own
    allowed,           // this computer and the owner's own connection: the button is offered
};

AddProjectFolderVisibility makeAddProjectFolderVisibility(bool isLocal, const std::optional<DeviceAccessReceipt>& access,
                                                          bool failed);

} // namespace pelorin
