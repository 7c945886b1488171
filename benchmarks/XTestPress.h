#pragma once

// A benchmark's own presses and clicks on an X display, sent through XTest. A switch is timed from
// the moment the press that makes it reaches the server: an xdotool process of its own took about
// 15 ms from its start to a chord's last key (its start, then a pause before each key).

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace pelorin {

class XTestPress {
public:
    // None when the display or its XTest extension cannot be reached.
    static std::unique_ptr<XTestPress> open(const QString& display);
    ~XTestPress();
    XTestPress(const XTestPress&) = delete;
    XTestPress& operator=(const XTestPress&) = delete;

    // Holds the modifiers down, then presses the key: the monotonic moment just before the key went
    // down, once the server has taken the modifiers. Every key is let go before it returns. None when
    // a key has no keycode on this display.
    std::optional<std::int64_t> chord(const std::vector<std::uint32_t>& modifierKeysyms, std::uint32_t keysym);
    // Moves the pointer to a point of a window, then clicks the first button: the moment just before
    // the button went down.
    std::optional<std::int64_t> click(std::uint32_t window, int x, int y);

private:
    explicit XTestPress(xcb_connection_t* connection);
    std::optional<std::uint8_t> keycodeOf(std::uint32_t keysym) const;
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t rootX = 0, std::int16_t rootY = 0);
    // A round trip: the server has handled every request sent before it.
    void settle();

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::uint8_t firstKeycode_ = 0;
    std::uint8_t keysymsPerKeycode_ = 0;
    std::vector<std::uint32_t> keysyms_;
};

} // namespace pelorin
