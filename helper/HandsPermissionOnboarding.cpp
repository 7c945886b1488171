#include "helper/HandsPermissionOnboarding.h"

namespace pelorin {

HandsPermissionOnboarding::HandsPermissionOnboarding(Check check, Present present, Reveal reveal)
    : check_(std::move(check)), present_(std::move(present)), reveal_(std::move(reveal))
{
}

void HandsPermissionOnboarding::run()
{
    // X11 has no consent to ask for: the window only shows what the display offers, and "Check
    // again" reads it afresh.
    for (;;) {
        const X11Permissions permissions = check_();
        switch (present_(messageText, informativeText(permissions))) {
        case Choice::checkAgain:
            continue;
        case Choice::showHelper:
            reveal_();
            return;
        case Choice::done:
            return;
        }
        return;
    }
}

std::string HandsPermissionOnboarding::statusLines(const X11Permissions& permissions)
{
    const auto state = [](bool on) { return on ? "On" : "Off"; };
    return std::string(screenPermissionName) + ": " + state(permissions.screenRecording) + "\n"
        + "Accessibility: " + state(permissions.accessibility) + "\n"
        + "Input Monitoring: " + state(permissions.inputMonitoring);
}

std::string HandsPermissionOnboarding::informativeText(const X11Permissions& permissions)
{
    return statusLines(permissions)
        + "\n\nNothing needs to be granted on this computer: Quorrel Helper uses what the X server of this display "
          "offers. If a line reads Off, make sure the helper runs on your own display ("
        + screenPermissionName
        + " needs a readable screen, Input Monitoring needs XInput 2.2), then check again. Choose Show Helper in "
          "File Manager to see where Quorrel Helper is installed. Then choose Check permissions in Pelorin Desk; if "
          "a permission still reads as off there, choose Restart screen control.";
}

} // namespace pelorin
