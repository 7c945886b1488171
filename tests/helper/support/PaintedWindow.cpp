// A window for desktop tests: placed where asked without decorations, painted in four solid
// quadrants (red, green, blue, white from the top left, clockwise), named and classed as asked.
// Prints its window number once mapped and runs until the server goes away. Prints a line for each
// button press and release ("press|release <button> <x> <y>"), each motion with a button held
// ("drag <x> <y>") and each key press ("key <keysym> <state>") it receives.
//   PaintedWindow <x> <y> <width> <height> <title> <class> [transient-for window]
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Interns the name on the server and waits for the answer. The 0 passed for only_if_exists makes
// the server create an atom it does not know yet, so XCB_ATOM_NONE comes back only when the
// request itself got no reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return out;
}

// Fills the window from four rectangles of equal size, each starting at 0 or at the half. The size
// is the full length less the rounded-down half, so odd sizes leave no gap: with a width of 101,
// halfW is 50 and each rectangle is 51 wide, covering columns 0 to 50 and 50 to 100. The later
// rectangle wins the shared column.
void paint(xcb_connection_t* c, xcb_window_t window, std::uint16_t width, std::uint16_t height)
{
    // Stored row by row, not clockwise: indices 2 and 3 are bottom left and bottom right, which
    // puts white before blue. The values go to the server as raw pixels, so they rely on a visual
    // with eight bits per channel and red highest.
    static constexpr std::uint32_t colours[4] = {0xff0000, 0x00ff00, 0xffffff, 0x0000ff};
    const auto halfW = static_cast<std::int16_t>(width / 2);
    const auto halfH = static_cast<std::int16_t>(height / 2);
    for (int i = 0; i < 4; ++i) {
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const std::uint32_t value = colours[i];
        xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &value);
        const auto x = static_cast<std::int16_t>(i % 2 == 0 ? 0 : halfW);
        const auto y = static_cast<std::int16_t>(i < 2 ? 0 : halfH);
        const xcb_rectangle_t rect{
            x, y, static_cast<std::uint16_t>(width - halfW), static_cast<std::uint16_t>(height - halfH)};
        xcb_poly_fill_rectangle(c, window, gc, 1, &rect);
        xcb_free_gc(c, gc);
    }
    xcb_flush(c);
}

// The keysym the press types now: the key's shifted column with shift held, if it has one.
std::uint32_t keysymOf(xcb_connection_t* c, xcb_keycode_t code, std::uint16_t state)
{
    // Asks for one keycode at every press, so a keyboard map changed while the program runs is
    // honoured.
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr);
    if (reply == nullptr)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    std::uint32_t out = reply->keysyms_per_keycode > 0 ? syms[0] : 0;
    // A shifted column that is absent or 0 (no symbol) falls back to the plain one, so such a key
    // still reports something with shift held.
    if ((state & XCB_MOD_MASK_SHIFT) != 0 && reply->keysyms_per_keycode > 1 && syms[1] != 0)
        out = syms[1];
    std::free(reply);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Six arguments are required, and argc also counts the program name. The seventh, the owner
    // window, is looked at further down.
    if (argc < 7)
        return 64;
    const auto x = static_cast<std::int16_t>(std::atoi(argv[1]));
    const auto y = static_cast<std::int16_t>(std::atoi(argv[2]));
    const auto width = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const auto height = static_cast<std::uint16_t>(std::atoi(argv[4]));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0)
        return 69;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // The values must stand in the order of their mask bits, background pixel before event mask,
    // or the server would read one as the other.
    const std::uint32_t values[2] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY
        | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION
        | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    const std::string title = argv[5];
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        static_cast<std::uint32_t>(title.size()), title.data());
    // WM_CLASS holds two strings, instance and class, each ended by a zero byte; both get the same
    // name here. "demo" becomes "demo\0demo\0", and the size sent is 10 because both terminators
    // count.
    const std::string wmClass = std::string(argv[6]) + '\0' + argv[6] + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    // Placed by the program and the size it asked for, without decorations.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition, USSize
    // A negative position wraps to a large unsigned number here and reads back as the same
    // negative number when taken as a signed 32-bit value.
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = width;
    hints[4] = height;
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // The leading 2 says that the third word, the decorations, is the one to heed; its 0 asks for
    // none.
    const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
    const xcb_atom_t motifHints = atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motifHints, motifHints, 32, 5, motif);
    if (argc > 7) {
        // Read as decimal, the form in which this program prints its own number, so one window's
        // output can serve as another's owner.
        const auto owner = static_cast<xcb_window_t>(std::strtoul(argv[7], nullptr, 10));
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
        const xcb_atom_t dialog = atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dialog);
    }
    // Mapping comes after every property is set, so a window manager finds the hints, class and
    // owner in place when it first handles the window.
    xcb_map_window(c, window);
    xcb_flush(c);
    // Flushed at once, because output to a pipe is otherwise held back and a starter waiting for
    // this line would hang. The number follows the sending of the map request; whether a window
    // manager has taken the window on is a separate question.
    std::printf("%u\n", window);
    std::fflush(stdout);

    // The wait returns null when the connection breaks, which is how the server's end also ends
    // the program.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client. Dropping it lets a configure notice
        // sent by a window manager count like one from the server.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE)
            paint(c, window, width, height);
        else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            paint(c, window, configure->width, configure->height);
        } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
            // Press and release events share one layout, so a single cast serves both.
            const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
            std::printf("%s %u %d %d\n", type == XCB_BUTTON_PRESS ? "press" : "release", button->detail,
                button->event_x, button->event_y);
        } else if (type == XCB_MOTION_NOTIFY) {
            const auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            std::printf("drag %d %d\n", motion->event_x, motion->event_y);
        } else if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            std::printf("key %u %u\n", keysymOf(c, key->detail, key->state), key->state);
        }
        std::fflush(stdout);
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
