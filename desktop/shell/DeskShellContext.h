#pragma once

#include "client/core/async/Clock.h"

namespace pelorin {

class Announcer;
class DeskScreens;
class DesktopServices;

// What a desk window's shell is built with besides the coordinator. Everything must outlive the
// windows.
struct DeskShellContext {
    DeskScreens& screens;
    DesktopServices& services;
    WallClock& wall;
    // Where the window's announcements go; none: the window's own accessibility element.
    Announcer* announcer = nullptr;
};

} // namespace pelorin
