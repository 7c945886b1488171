#pragma once

#include <xcb/xcb.h>

namespace pelorin {

// What this X display lets the helper use. X11 asks no consent, so each is a plain check of a
// working facility, and none asks the owner anything.
struct X11Permissions {
    bool screenRecording = false;  // a root GetImage works
    bool accessibility = false;  // the connection itself
    bool inputMonitoring = false;  // XInput 2.2 raw events are offered

    static X11Permissions check(xcb_connection_t* connection);
};

} // namespace pelorin
