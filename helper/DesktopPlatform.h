#pragma once

#include "helper/Rect.h"
#include "helper/WindowRow.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// Everything the desktop model reads of the display server and the windows' owners, and the few
// requests activation makes of it. A query that fails answers nothing rather than guessing.
class DesktopPlatform {
public:
    virtual ~DesktopPlatform() = default;

    // Whether the console session is usable.
    virtual bool unlocked() = 0;

    struct Displays {
        std::vector<DisplayInfo> active;
        std::uint32_t main = 0;
    };
    // Nothing when the displays cannot be enumerated.
    virtual std::optional<Displays> displays() = 0;
    // Owners of managed windows, in the server's order.
    virtual std::vector<RunningApplication> applications() = 0;
    // The on-screen windows front to back; nothing when the list cannot be read.
    virtual std::optional<std::vector<WindowRow>> windows() = 0;
    virtual bool isTerminated(pid_t pid) = 0;

    // Accessibility side: an element is a client window.
    virtual bool accessibilityTrusted() = 0;
    // The windows an application lists; nothing when they cannot be read.
    virtual std::optional<std::vector<AccessibilityElement>> applicationWindows(pid_t pid) = 0;
    virtual std::optional<AccessibilityElement> focusedWindow(pid_t pid) = 0;
    virtual std::optional<pid_t> focusedApplication() = 0;
    virtual std::optional<pid_t> elementPid(AccessibilityElement element) = 0;
    virtual std::optional<Rect> elementFrame(AccessibilityElement element) = 0;
    virtual std::optional<AccessibilityElement> elementAtPoint(float x, float y) = 0;
    virtual std::optional<AccessibilityElement> elementWindow(AccessibilityElement element) = 0;
    virtual std::optional<std::string> elementRole(AccessibilityElement element) = 0;
    virtual std::optional<AccessibilityElement> elementParent(AccessibilityElement element) = 0;

    // Asks for the window's application to come to the front; false when the request is refused.
    virtual bool activate(pid_t pid, AccessibilityElement window) = 0;
    // Raises the window; 0 or the error value in the accessibility error numbering.
    virtual std::int32_t raise(AccessibilityElement window) = 0;
    struct ActionNames {
        std::optional<std::int32_t> error;
        std::optional<std::vector<std::string>> names;
    };
    virtual ActionNames actionNames(AccessibilityElement window) = 0;
};

} // namespace pelorin
