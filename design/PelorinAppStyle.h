#pragma once

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QProxyStyle>
#include <QStyleFactory>

namespace pelorin {

// The desk's style: Fusion, except that a menu button never takes the mouse wheel. The turn goes on
// to the page the menu sits in, so scrolling a settings page over a column of menus scrolls it and
// cannot change a setting unseen. Header-only, so that every test program's main can install it
// without linking the design library.
class PelorinAppStyle : public QProxyStyle {
public:
    PelorinAppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QComboBox*>(widget))
            widget->installEventFilter(this);
    }

    void unpolish(QWidget* widget) override
    {
        if (qobject_cast<QComboBox*>(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Left unaccepted, the application hands the turn on to the menu's parent.
        if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) {
            event->ignore();
            return true;
        }
        return QProxyStyle::eventFilter(watched, event);
    }

    // Makes it the application's style (the application owns it).
    static void install() { QApplication::setStyle(new PelorinAppStyle); }
};

} // namespace pelorin
