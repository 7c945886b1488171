#pragma once

#include <QSize>

class QWidget;

namespace pelorin {

// The room a window of the desk may take: its screen's available area less the frame the window
// manager draws around it, in the window's own (logical) pixels. At 1.5× or 2× a size given in
// points can be larger than the whole screen.
class WindowRoom {
public:
    // The room for `window` on the screen it opens on.
    static QSize of(const QWidget& window);
    // `window` resized to at most the room, its minimum lowered to the room where it is larger,
    // so that every edge of it can be reached.
    static void fit(QWidget& window);
    // `window` centred over `over` and fitted to the room. The position is the window's own, so the
    // window manager keeps it rather than placing the window by its own rule (a screen corner).
    static void centreOver(QWidget& window, const QWidget& over);
    // `wanted`, at most the room.
    static QSize bounded(const QWidget& window, QSize wanted) { return wanted.boundedTo(of(window)); }
};

} // namespace pelorin
