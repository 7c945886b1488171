#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <functional>

namespace pelorin {

// Test tooling: calls back once, with the CLOCK_MONOTONIC time in nanoseconds, when `window` has
// been painted for the first time and the picture handed to the display server (the turn of the
// loop after the first paint event of the window or of a widget in it). Header-only, so that the
// start-up benchmark's plain Qt Widgets program measures its window exactly as the desk's.
class DeskFirstPaint : public QObject {
public:
    using Painted = std::function<void(qint64 monotonicNanoseconds)>;

    DeskFirstPaint(QWidget* window, Painted painted)
        : QObject(window), window_(window), painted_(std::move(painted))
    {
        qApp->installEventFilter(this);
    }

    static qint64 monotonicNanoseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || seen_ || !watched->isWidgetType() || !window_ ||
            static_cast<QWidget*>(watched)->window() != window_)
            return false;
        seen_ = true;
        qApp->removeEventFilter(this);
        // The paint event runs inside the repaint, which flushes the picture before the loop turns.
        QTimer::singleShot(0, this, [this] { painted_(monotonicNanoseconds()); });
        return false;
    }

private:
    QPointer<QWidget> window_;
    Painted painted_;
    bool seen_ = false;
};

} // namespace pelorin
