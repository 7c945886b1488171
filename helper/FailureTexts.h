#pragma once

// The owner's sentences of the helper's failures that name the computer's own settings, written
// for Linux: X11 asks no consent, so each says what the helper could not use and how to retry.
namespace pelorin::failure_texts {

inline constexpr const char* screenCaptureDenied =
    "Quorrel Helper cannot read the screen of this display; check that the X server allows it. If it does, "
    "choose Restart screen control in Pelorin Desk";
inline constexpr const char* inputMonitoringUnavailable =
    "Input monitoring is unavailable; Quorrel Helper needs XInput 2.2 on this display. If the X server offers it, "
    "choose Restart screen control in Pelorin Desk";
inline constexpr const char* accessibilityDenied =
    "Quorrel Helper has no connection to this display; check that it can open the display, then try again";
inline constexpr const char* inputMonitoringDenied =
    "Quorrel Helper needs XInput 2.2 on this display, then reclaim control. If the X server offers it, choose "
    "Restart screen control in Pelorin Desk";
inline constexpr const char* captureStopped =
    "Screen capture stopped; check that Quorrel Helper can read the screen of this display and retry";
inline constexpr const char* desktopLocked = "Unlock the computer and log into its active console session";
inline constexpr const char* activationRefused = "The window manager refused application activation";

inline constexpr const char* diagnosticsInstructions =
    "In Pelorin Desk, choose Allow screen control to see what Quorrel Helper can use. On Linux nothing is granted: "
    "screen capture needs an X server that lets Quorrel Helper read the screen, accessibility a connection to the "
    "display, and input monitoring XInput 2.2. If one of them still reads as off, choose Restart screen control "
    "in Pelorin Desk. Diagnostics never request permission.";

} // namespace pelorin::failure_texts
