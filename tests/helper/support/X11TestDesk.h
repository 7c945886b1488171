#pragma once

#include "tests/helper/support/XvfbServer.h"
#include "tests/tools/support/TempDir.h"
#include "tests/tools/support/ToolProcess.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::testing {

// A desktop of the test's own: an Xvfb with a window manager that manages windows, a home folder
// for the programs started on it, and a client connection that hears the root window's property
// and child changes. Windows come from a small program that paints them.
class X11TestDesk {
public:
    struct Painted {
        std::unique_ptr<ToolProcess> process;
        std::uint32_t window = 0;  // none when the program never reported one
    };

    X11TestDesk();
    ~X11TestDesk();
    X11TestDesk(const X11TestDesk&) = delete;
    X11TestDesk& operator=(const X11TestDesk&) = delete;

    bool running() const { return xvfb_.running(); }
    const XvfbServer& xvfb() const { return xvfb_; }
    const std::string& home() const { return home_.path(); }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // The server's environment with the desk's own home and no XDG folders of the caller's.
    std::vector<std::string> environment() const;
    xcb_atom_t atom(const char* name) const;
    bool hasProperty(xcb_window_t window, const char* name) const;
    // The window manager lists the window among the ones it manages.
    bool managed(xcb_window_t window) const;
    // The window the window manager names active, or none.
    xcb_window_t activeWindow() const;
    // Checks again after every event of the root window, and at least every 50 ms for what the
    // root window does not announce, until the check holds; the bound only ends a test whose
    // change never comes.
    bool waitFor(const std::function<bool()>& done) const;
    // Starts the painting program with one window at the place given, and reads its number.
    Painted paint(int x, int y, int width, int height, const std::string& title, const std::string& wmClass) const;

private:
    XvfbServer xvfb_;
    TempDir home_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::unique_ptr<ToolProcess> windowManager_;
};

} // namespace pelorin::testing
