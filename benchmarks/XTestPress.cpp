/*
 * Injects key chords and clicks into an X server over one xcb connection and returns the clock
 * reading taken just before the timed press. The connection and keyboard table are set up once
 * when opening, and both input calls then rely on them. Each call looks up what it needs first,
 * queues the preparatory events, waits for the server to handle them, reads the clock, and flushes
 * the press at once.
 */
#include "benchmarks/XTestPress.h"

#include "desktop/testing/DeskFirstPaint.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace pelorin {

std::unique_ptr<XTestPress> XTestPress::open(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<XTestPress> press(new XTestPress(connection));
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 2), nullptr);
    // An empty table is how the constructor reports a failed mapping request. Returning null
    // destroys press, which closes the connection.
    if (!version || press->keysyms_.empty()) {
        std::free(version);
        return nullptr;
    }
    std::free(version);
    return press;
}

XTestPress::XTestPress(xcb_connection_t* connection) : connection_(connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    firstKeycode_ = setup->min_keycode;
    const std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, firstKeycode_, count), nullptr);
    if (!mapping)
        return;
    keysymsPerKeycode_ = mapping->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    // One flat table, a fixed-size row per keycode: keycodes 8 to 255 with 7 keysyms each give 248
    // * 7 = 1736 entries.
    keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
    std::free(mapping);
}

XTestPress::~XTestPress()
{
    xcb_disconnect(connection_);
}

std::optional<std::uint8_t> XTestPress::keycodeOf(std::uint32_t keysym) const
{
    // The key's own symbol, unshifted, as the desk's shortcuts name it.
    for (std::size_t at = 0; keysymsPerKeycode_ && at < keysyms_.size(); at += keysymsPerKeycode_) {
        if (keysyms_[at] == keysym)
            return std::uint8_t(firstKeycode_ + at / keysymsPerKeycode_);
    }
    return std::nullopt;
}

void XTestPress::fake(std::uint8_t type, std::uint8_t detail, std::int16_t rootX, std::int16_t rootY)
{
    // Only queued here; it leaves with a flush or when a reply is awaited.
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, rootX, rootY, 0);
}

void XTestPress::settle()
{
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::optional<std::int64_t> XTestPress::chord(const std::vector<std::uint32_t>& modifierKeysyms, std::uint32_t keysym)
{
    std::vector<std::uint8_t> modifiers;
    // Every keysym is resolved before anything is pressed, so a missing one leaves no modifier
    // held down.
    for (std::uint32_t modifier : modifierKeysyms) {
        const std::optional<std::uint8_t> code = keycodeOf(modifier);
        if (!code)
            return std::nullopt;
        modifiers.push_back(*code);
    }
    const std::optional<std::uint8_t> key = keycodeOf(keysym);
    if (!key)
        return std::nullopt;
    for (std::uint8_t modifier : modifiers)
        fake(XCB_KEY_PRESS, modifier);
    settle();
    const std::int64_t pressed = DeskFirstPaint::monotonicNanoseconds();
    fake(XCB_KEY_PRESS, *key);
    // Sends the press now, rather than with the releases at the next round trip.
    xcb_flush(connection_);
    fake(XCB_KEY_RELEASE, *key);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        fake(XCB_KEY_RELEASE, *modifier);
    settle();
    return pressed;
}

std::optional<std::int64_t> XTestPress::click(std::uint32_t window, int x, int y)
{
    xcb_translate_coordinates_reply_t* onRoot = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, std::int16_t(x), std::int16_t(y)), nullptr);
    if (!onRoot)
        return std::nullopt;
    // Detail 0 makes the motion absolute, in root coordinates.
    fake(XCB_MOTION_NOTIFY, 0, onRoot->dst_x, onRoot->dst_y);
    std::free(onRoot);
    settle();
    const std::int64_t pressed = DeskFirstPaint::monotonicNanoseconds();
    fake(XCB_BUTTON_PRESS, 1);
    xcb_flush(connection_);
    fake(XCB_BUTTON_RELEASE, 1);
    settle();
    return pressed;
}

} // namespace pelorin
