/*
 * Gives a button a spoken value by storing it in a dynamic property. The property is also the mark
 * by which the factory picks its buttons: one without it keeps Qt's usual interface, so the value
 * should be set before anything asks for the button's interface.
 */
#include "desktop/questions/views/QuestionQueueAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace pelorin {
namespace {

constexpr const char* valueProperty = "pelorinAccessibleValue";

class QuestionSheetButton : public QAccessibleWidget {
public:
    explicit QuestionSheetButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return widget()->property(valueProperty).toString();
        // An explicit accessible name goes first; without one the button's own text is its name.
        // The cast relies on the factory taking only QAbstractButtons.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QAbstractButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* sheetButtonFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button || !button->property(valueProperty).isValid())
        return nullptr;
    return new QuestionSheetButton(button);
}

void installOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(sheetButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void setAccessibleValue(QAbstractButton* button, const QString& value)
{
    installOnce();
    button->setProperty(valueProperty, value);
    // Sent after the property is set, so a reader that asks in reply gets the new value.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(button, value);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace pelorin
