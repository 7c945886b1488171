#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace pelorin::test {

// How many times the widgets it watches were painted since it began watching them.
class PaintCount : public QObject {
public:
    PaintCount() = default;
    explicit PaintCount(QWidget* widget) { watch(widget); }
    void watch(QWidget* widget) { widget->installEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace pelorin::test
