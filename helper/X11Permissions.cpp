#include "helper/X11Permissions.h"

#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

namespace pelorin {

X11Permissions X11Permissions::check(xcb_connection_t* connection)
{
    X11Permissions out;
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
        return out;
    out.accessibility = true;
    if (const xcb_setup_t* setup = xcb_get_setup(connection)) {
        const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
        if (screen.rem > 0) {
            const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.data->root, 0, 0, 1, 1,
                ~0u);
            const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
                xcb_get_image_reply(connection, cookie, nullptr), &std::free);
            out.screenRecording = image != nullptr;
        }
    }
    const auto cookie = xcb_input_xi_query_version(connection, 2, 2);
    const std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(connection, cookie, nullptr), &std::free);
    out.inputMonitoring = version != nullptr
        && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
    return out;
}

} // namespace pelorin
