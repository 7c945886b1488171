#include "design/WindowRoom.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace pelorin {

namespace {

// A title bar and thin borders, for a window whose frame the window manager has not told yet.
constexpr QMargins assumedFrame{4, 40, 4, 4};

QMargins frameOf(const QWidget& window)
{
    // The window's own frame once it is mapped; before that, the frame of the window it opens over
    // or of any shown window of the desk, which the same window manager draws.
    const auto known = [](const QWidget* widget) -> QMargins {
        const QWindow* handle = widget ? widget->windowHandle() : nullptr;
        return handle && widget->isVisible() ? handle->frameMargins() : QMargins();
    };
    if (const QMargins own = known(&window); !own.isNull())
        return own;
    if (const QWidget* parent = window.parentWidget(); parent)
        if (const QMargins over = known(parent->window()); !over.isNull())
            return over;
    for (const QWidget* shown : QApplication::topLevelWidgets())
        if (const QMargins other = known(shown); !other.isNull())
            return other;
    return assumedFrame;
}

struct Room {
    QRect available;  // the screen's, frame included
    QMargins frame;
    QSize inside() const
    {
        return (available.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
            .expandedTo(QSize(1, 1));
    }
};

std::optional<Room> roomFor(const QWidget& window)
{
    const QWidget* over = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = over ? over->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return Room{screen->availableGeometry(), frameOf(window)};
}

} // namespace

QSize WindowRoom::of(const QWidget& window)
{
    const std::optional<Room> room = roomFor(window);
    return room ? room->inside() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WindowRoom::fit(QWidget& window)
{
    const std::optional<Room> room = roomFor(window);
    if (!room)
        return;
    const QSize inside = room->inside();
    if (window.minimumWidth() > inside.width() || window.minimumHeight() > inside.height())
        window.setMinimumSize(window.minimumSize().boundedTo(inside));
    if (window.width() > inside.width() || window.height() > inside.height())
        window.resize(window.size().boundedTo(inside));
    // A window placed over a larger one may start past the screen's edge. A window's position is
    // that of its frame once Qt knows the frame; before, it is that of its content.
    if (window.testAttribute(Qt::WA_Moved) || window.isVisible()) {
        const QWindow* handle = window.windowHandle();
        const QPoint content = handle && !handle->frameMargins().isNull()
                                   ? QPoint()
                                   : QPoint(room->frame.left(), room->frame.top());
        const QRect& area = room->available;
        const QSize framed = window.size() + QSize(room->frame.left() + room->frame.right(),
                                                   room->frame.top() + room->frame.bottom());
        const QPoint from = window.pos() - content;
        const QPoint at(
            std::clamp(from.x(), area.left(), std::max(area.left(), area.right() + 1 - framed.width())),
            std::clamp(from.y(), area.top(), std::max(area.top(), area.bottom() + 1 - framed.height())));
        if (at != from)
            window.move(at + content);
    }
}

void WindowRoom::centreOver(QWidget& window, const QWidget& over)
{
    QRect wanted(QPoint(), window.frameGeometry().size());
    wanted.moveCenter(over.frameGeometry().center());
    window.move(wanted.topLeft());
    fit(window);
}

} // namespace pelorin
