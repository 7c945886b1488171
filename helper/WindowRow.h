#pragma once

#include "helper/Rect.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// A window as the platform's accessibility side names it: on X11 the client window itself.
using AccessibilityElement = std::uint32_t;

// One entry of the on-screen window list, front to back.
struct WindowRow {
    std::uint32_t id = 0;
    pid_t pid = 0;
    Rect bounds;
    std::int64_t layer = 0;  // 0 is the layer of ordinary application windows
    std::string title;
    double alpha = 1.0;

    bool operator==(const WindowRow&) const = default;
};

// A program that owns managed windows, as the catalogue lists it.
struct RunningApplication {
    pid_t pid = 0;
    std::optional<std::string> bundleId;
    std::optional<std::string> name;
    bool regular = true;
    bool active = false;

    bool operator==(const RunningApplication&) const = default;
};

// One active display in points, which are pixels on X11.
struct DisplayInfo {
    std::uint32_t id = 0;
    Rect bounds;
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    std::optional<std::string> name;

    bool operator==(const DisplayInfo&) const = default;
};

} // namespace pelorin
