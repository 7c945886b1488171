/*
 * Sets up a private X desktop and offers the queries tests need to follow it. The constructor
 * starts the window manager on the Xvfb display and returns after trying to prove, within a time
 * limit, that it really manages windows. Queries read the root window's properties afresh each
 * time, and waitFor() repeats such a query as events arrive. Programs started here get their
 * variables from environment(), which points them at this display and at the desk's own home.
 */
#include "tests/helper/support/X11TestDesk.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <cstring>

namespace pelorin::testing {

X11TestDesk::X11TestDesk()
{
    // Without a server the connection stays null and no window manager starts, so check running()
    // before using the queries.
    if (!xvfb_.running())
        return;
    connection_ = xcb_connect(xvfb_.display().c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Selected before the window manager starts, so its property changes on the root window wake
    // waitFor() early.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    Launch launch;
    launch.program = "/usr/bin/openbox";
    launch.args = {"--sm-disable"};
    launch.env = environment();
    launch.pipeStdin = false;
    windowManager_ = std::make_unique<ToolProcess>(launch);
    // The window manager names itself on the root window early in its start; it manages windows
    // once it has published its stacking list.
    waitFor([this] {
        return hasProperty(root_, "_NET_SUPPORTING_WM_CHECK") && hasProperty(root_, "_NET_CLIENT_LIST_STACKING");
    });
    // It publishes those before it takes over the screen's windows: a window mapped in between
    // is never managed. A window of our own, mapped again until it is managed and then gone,
    // proves it has taken over.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const xcb_window_t probe = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, probe);
        xcb_flush(connection_);
        bool taken = false;
        // Up to 25 looks with 20 ms sleeps give each probe about half a second. One that was
        // missed is destroyed and a fresh one mapped, until the 20 seconds are up.
        for (int i = 0; i < 25 && !(taken = managed(probe)); ++i)
            poll(nullptr, 0, 20);
        xcb_destroy_window(connection_, probe);
        xcb_flush(connection_);
        if (taken) {
            // Waits for the probe to leave the list too, so a test does not find it among its own
            // windows.
            waitFor([&] { return !managed(probe); });
            break;
        }
    }
}

bool X11TestDesk::managed(xcb_window_t window) const
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_,
        xcb_get_property(connection_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr);
    bool found = false;
    if (reply != nullptr && reply->type == XCB_ATOM_WINDOW) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        // The length is in bytes and each window number takes four: 12 bytes are three windows. A
        // missing property has a different type and so counts as not managed.
        const int count = xcb_get_property_value_length(reply) / 4;
        found = std::find(windows, windows + count, window) != windows + count;
    }
    std::free(reply);
    return found;
}

X11TestDesk::~X11TestDesk()
{
    // The window manager is let go while the connection is still open. The server outlasts both,
    // since xvfb_ is a member and is destroyed after this body.
    windowManager_.reset();
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

std::vector<std::string> X11TestDesk::environment() const
{
    std::vector<std::string> env;
    for (std::string& entry : xvfb_.environment()) {
        // The inherited HOME has to go before the desk's own is added, or the list would carry
        // two.
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_"))
            env.push_back(std::move(entry));
    }
    env.push_back("HOME=" + home_.path());
    return env;
}

xcb_atom_t X11TestDesk::atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return out;
}

bool X11TestDesk::hasProperty(xcb_window_t window, const char* name) const
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    // A property that does not exist is answered with type none rather than an error. One that
    // exists but is empty still counts as present.
    const bool present = reply != nullptr && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return present;
}

xcb_window_t X11TestDesk::activeWindow() const
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t active = XCB_WINDOW_NONE;
    // Type and length are checked before copying, so an absent or empty property gives
    // XCB_WINDOW_NONE.
    if (reply != nullptr && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&active, xcb_get_property_value(reply), sizeof active);
    std::free(reply);
    return active;
}

bool X11TestDesk::waitFor(const std::function<bool()>& done) const
{
    // A loaded machine may take its time; nothing passes by waiting longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        // The queue is emptied before sleeping because the queries in done() may already have
        // pulled events off the socket, where poll would no longer see them. The events are
        // discarded, so a check must ask for state and not look for events.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
        // One last check at the deadline catches a change that came during the final sleep.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    return true;
}

// The window number stays 0 if no line arrives. The number alone does not mean the window is
// managed yet; wait for managed() where that matters. The result owns the process, so keep it for
// as long as the window is needed.
X11TestDesk::Painted X11TestDesk::paint(int x, int y, int width, int height, const std::string& title,
                                        const std::string& wmClass) const
{
    Launch launch;
    launch.program = PAINTED_WINDOW_PATH;
    launch.args = {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height), title, wmClass};
    launch.env = environment();
    launch.pipeStdin = false;
    Painted painted;
    painted.process = std::make_unique<ToolProcess>(launch);
    if (const auto line = read_line(painted.process->out()))
        painted.window = static_cast<std::uint32_t>(std::stoul(*line));
    return painted;
}

} // namespace pelorin::testing
