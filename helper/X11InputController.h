#pragma once

#include "helper/ActivityTracker.h"
#include "helper/ApplicationActivation.h"
#include "helper/Desktop.h"
#include "helper/DesktopPlatform.h"
#include "helper/InputController.h"
#include "helper/X11Clipboard.h"
#include "helper/X11PostedInput.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// Posts pointer, wheel and key input with XTest, each event or pair only after the guards have
// proved the captured source, its application, the policy and the owner's quiet again. Each event
// is written down before it is posted (X11PostedInput), so that the tracker passes over it alone.
class X11InputController final : public InputController, public ActivationGuards {
public:
    using Sleep = std::function<void(std::chrono::duration<double>)>;
    // Wheel clicks are whole: each stands for this many pixels of a scroll, and any part of one
    // scrolls a whole click.
    static constexpr double pixelsPerWheelClick = 40;

    // The connection, desktop, tracker, platform and clipboard must outlive the controller.
    X11InputController(xcb_connection_t* connection, Desktop& desktop, ActivityTracker& tracker,
        DesktopPlatform& platform, X11Clipboard& clipboard, std::shared_ptr<X11PostedInput> posted,
        Sleep sleep = {});
    ~X11InputController() override;
    X11InputController(const X11InputController&) = delete;
    X11InputController& operator=(const X11InputController&) = delete;

    HandsResult<nlohmann::json> run(const std::string& operation, const Arguments& args) override;

    HandsResult<SourceRecord> checked(const Arguments& args) override;
    HandsResult<Done> allowed(const RunningApplication& app, const SourceRecord& record, const Arguments& args) override;
    HandsResult<Done> takeover(const Arguments& args) override;

private:
    struct Point {
        double x = 0;
        double y = 0;
    };
    struct KeyStroke {
        xcb_keycode_t code = 0;
        bool shifted = false;
    };

    HandsResult<SourceRecord> checked(const Arguments& args, std::optional<Point> point, bool foreground);
    // The request's x and y, once the guards pass for that point.
    HandsResult<Point> checkedPoint(const Arguments& args);
    HandsResult<nlohmann::json> move(const Arguments& args);
    HandsResult<nlohmann::json> click(const Arguments& args);
    HandsResult<nlohmann::json> scroll(const Arguments& args);
    HandsResult<nlohmann::json> drag(const Arguments& args);
    HandsResult<nlohmann::json> type(const Arguments& args);
    HandsResult<nlohmann::json> key(const Arguments& args);
    HandsResult<nlohmann::json> writeClipboard(const Arguments& args);

    bool fake(std::uint8_t type, std::uint8_t detail, Point at);
    bool stroke(const std::vector<std::uint32_t>& modifiers, std::uint32_t keysym);
    std::optional<KeyStroke> keyFor(std::uint32_t keysym);
    void readKeyboard();
    void releaseSpares();

    xcb_connection_t* connection_;
    std::shared_ptr<X11PostedInput> posted_;
    Desktop& desktop_;
    ActivityTracker& tracker_;
    DesktopPlatform& platform_;
    X11Clipboard& clipboard_;
    Sleep sleep_;
    xcb_window_t root_;
    xcb_keycode_t minKeycode_;
    std::uint8_t perKeycode_ = 0;
    std::vector<xcb_keysym_t> keymap_;
    std::vector<xcb_keycode_t> remapped_;  // spare keycodes lent to characters outside the keymap
};

} // namespace pelorin
