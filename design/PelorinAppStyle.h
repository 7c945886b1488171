#pragma once

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace pelorin {

// The desk's style: Fusion, except that a menu button never takes the mouse wheel. The turn goes on
// to the page the menu sits in, so scrolling a settings page over a column of menus scrolls it and
// cannot change a setting unseen; and that check boxes and radio buttons are outlined so that they
// are seen on a dark card. Header-only, so that every test program's main can install it without
// linking the design library.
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

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override
    {
        if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || !option) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Fusion outlines the indicator a shade darker than the window colour, which vanishes on
        // the dark canvas. The outline here lies a quarter of the way from the secondary text to the
        // separator, which stands out from every card in both schemes; Fusion darkens what it is
        // given.
        const QColor separator = option->palette.color(QPalette::Mid);
        const QColor secondary = option->palette.color(QPalette::PlaceholderText);
        const auto mix = [](int text, int line) { return (3 * text + line) / 4; };
        const QColor outline(mix(secondary.red(), separator.red()), mix(secondary.green(), separator.green()),
                             mix(secondary.blue(), separator.blue()));
        const auto draw = [&](auto copy) {
            copy.palette.setColor(QPalette::Window, outline.lighter(140));
            QProxyStyle::drawPrimitive(element, &copy, painter, widget);
        };
        // Copied whole: Fusion reads the button's own fields.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
            draw(QStyleOptionButton(*button));
        else if (option->type == QStyleOption::SO_Default)
            draw(QStyleOption(*option));
        else
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Makes it the application's style (the application owns it).
    static void install() { QApplication::setStyle(new PelorinAppStyle); }
};

} // namespace pelorin
