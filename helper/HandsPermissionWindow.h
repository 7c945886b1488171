#pragma once

// The onboarding's window: the only part of the helper that uses Qt, linked into the program alone.

#include "helper/HandsPermissionOnboarding.h"

#include <string>

namespace pelorin {

// The facilities of the display named by DISPLAY, on a connection of their own.
X11Permissions checkDisplayPermissions();
// The status alert, modal, with its three buttons; needs a QApplication.
HandsPermissionOnboarding::Choice presentPermissionAlert(const std::string& message, const std::string& informative);
// Shows the helper's folder selected in the file manager; the folder's parent opened when no
// file manager answers on the session bus.
void revealHelperFolder();

} // namespace pelorin
